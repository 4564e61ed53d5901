#include "brevix/app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brevix::app {
namespace {

namespace fs = std::filesystem;

// A rule folder of package "firm" whose one rule shares its bare name with
// a built-in rule, so that the bare name is ambiguous once it is loaded.
class RuleFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brevix-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "rules");
    std::ofstream(dir_ / "style.yaml") << "name: firm\nversion: \"1\"\ndescription: d\n";
    std::ofstream(dir_ / "rules" / "no-hedging.md")
        << "---\nid: no-hedging\nengine: phrase\nseverity: warning\nintent: style\n"
           "description: d\nmessage: m\npatterns:\n  - pattern: '\\bperhaps\\b'\n---\n";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

Settings file_layer(std::string origin) {
  Settings s;
  s.origin = std::move(origin);
  return s;
}

// Every place a rule name can be written is checked, and the error names
// that place as the user wrote it.
TEST(ResolveRules, UnknownNamesAreRefusedWhereTheyWereWritten) {
  struct Case {
    const char* name;
    Settings layer;
    std::string error;
  };
  Settings enable_flag;
  enable_flag.enable = std::vector<std::string>{"no-hedging", "no-such"};
  Settings threshold_flag;
  threshold_flag.thresholds = {{"no-such", 2}};
  Settings severity_file = file_layer("p/.brevix.yaml");
  severity_file.severity = {{"nope", core::Severity::Error}};
  Settings disable_editor = file_layer("settings");
  disable_editor.disable = std::vector<std::string>{"core/nope"};
  const Case cases[] = {
      {"enable flag", enable_flag, "--enable: unknown rule 'no-such' (list the rules with 'brevix rules')"},
      {"threshold flag", threshold_flag, "--threshold: unknown rule 'no-such' (list the rules with 'brevix rules')"},
      {"file severity", severity_file,
       "p/.brevix.yaml: severity: unknown rule 'nope' (list the rules with 'brevix rules')"},
      {"editor disable", disable_editor,
       "settings: disable: unknown rule 'core/nope' (list the rules with 'brevix rules')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rules = resolve_rules(std::span<const Settings>(&c.layer, 1));
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error(), c.error);
  }
}

TEST_F(RuleFolder, ABareNameTwoPackagesShareIsAmbiguousAndTheFullIdIsNot) {
  Settings flags;
  flags.rule_dirs = {dir_.string()};
  flags.disable = std::vector<std::string>{"no-hedging"};
  auto rules = resolve_rules(std::span<const Settings>(&flags, 1));
  ASSERT_FALSE(rules);
  EXPECT_EQ(rules.error(),
            "--disable: rule name 'no-hedging' is ambiguous (core/no-hedging, firm/no-hedging); write the full id");
  flags.disable = std::vector<std::string>{"firm/no-hedging"};
  rules = resolve_rules(std::span<const Settings>(&flags, 1));
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_TRUE(rules->set->resolve("firm/no-hedging"));
}

// The same folder named by the file and again by a flag (another path to
// it) is read once: read twice, its rules would clash with themselves.
TEST_F(RuleFolder, AFolderNamedTwiceIsReadOnce) {
  Settings file = file_layer("p/.brevix.yaml");
  file.rule_dirs = {dir_.string()};
  Settings flags;
  flags.rule_dirs = {(dir_ / "rules" / "..").string()};
  const Settings layers[] = {file, flags};
  auto rules = resolve_rules(layers);
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_EQ(rules->options.rule_dirs, std::vector<std::string>{dir_.string()});
}

// Later layers win: lists replace, thresholds merge by the rule they name
// however it is written, severities append (the last applies).
TEST(ResolveRules, LaterLayersWin) {
  Settings file = file_layer("p/.brevix.yaml");
  file.enable = std::vector<std::string>{"no-hedging", "no-legalese"};
  file.thresholds = {{"core/no-hedging", 3}, {"sentence-length", 40}};
  file.severity = {{"no-hedging", core::Severity::Suggestion}};
  file.markdown = true;
  Settings flags;
  flags.enable = std::vector<std::string>{"no-hedging"};
  flags.thresholds = {{"no-hedging", 6}};
  flags.severity = {{"core/no-hedging", core::Severity::Error}};
  const Settings layers[] = {file, flags};
  auto rules = resolve_rules(layers);
  ASSERT_TRUE(rules) << rules.error();
  EXPECT_EQ(rules->options.enable, std::vector<std::string>{"no-hedging"});
  using T = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(rules->options.thresholds, (T{{"core/no-hedging", 6}, {"core/sentence-length", 40}}));
  ASSERT_TRUE(rules->options.severity);
  EXPECT_EQ(rules->options.severity->back().second, core::Severity::Error);
  EXPECT_EQ(rules->markdown, true);
  // Without folders the set is the shared built-in one, not a copy.
  EXPECT_EQ(rules->set.get(), &core::built_in_set());
}

}  // namespace
}  // namespace brevix::app
