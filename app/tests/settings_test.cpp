#include "brevix/app/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "brevix/app/project_config.h"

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

// Rule folders a project file names follow the project's policy: their
// files are regular files inside the project (or, for a folder the file
// names outside it, inside that folder), whatever links lie on the way.
// The same folders named by the user are read as before.
TEST(ProjectRuleFolders, LinksThatLeaveTheProjectAreRefused) {
  const fs::path root = fs::temp_directory_path() / ("brevix-project-" + std::to_string(::getpid()));
  auto package = [](const fs::path& dir) {
    fs::create_directories(dir / "rules");
    std::ofstream(dir / "style.yaml") << "name: firm\nversion: \"1\"\n";
    std::ofstream(dir / "rules" / "r.md")
        << "---\nid: r\nengine: phrase\nseverity: warning\nmessage: m\npatterns:\n  - 'x'\n---\n";
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& proj, const fs::path& out)> build;
    std::string rule_dir;  // as the project file writes it
    std::string error;     // REAL stands for the real path of `root`; empty: loads
    bool named_by_user = false;
  };
  auto link = [](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); };
  const Case cases[] = {
      {"a folder inside", [&](auto& p, auto&) { package(p / "style"); }, "style", ""},
      {"its manifest linked out",
       [&](auto& p, auto&) {
         package(p / "style");
         fs::remove(p / "style" / "style.yaml");
         link("../../out/secret", p / "style" / "style.yaml");
       },
       "style",
       "PROJ/style/style.yaml: reached through a symbolic link that leads outside REAL/proj; a project's rule files "
       "must lie inside it"},
      {"a rule file linked out",
       [&](auto& p, auto&) {
         package(p / "style");
         link("../../../out/pkg/rules/r.md", p / "style" / "rules" / "s.md");
       },
       "style",
       "PROJ/style/rules/s.md: reached through a symbolic link that leads outside REAL/proj; a project's rule "
       "files must lie inside it"},
      {"the folder linked out", [&](auto& p, auto&) { link("../out/pkg", p / "style"); }, "style",
       "PROJ/style: reached through a symbolic link that leads outside REAL/proj; a project's rule folders must lie "
       "inside it"},
      {"a FIFO",
       [&](auto& p, auto&) {
         package(p / "style");
         fs::remove(p / "style" / "style.yaml");
         ASSERT_EQ(::mkfifo((p / "style" / "style.yaml").c_str(), 0600), 0);
       },
       "style", "PROJ/style/style.yaml: not a regular file; a project's rule files must be regular files"},
      {"a /proc entry",
       [&](auto& p, auto&) {
         package(p / "style");
         fs::remove(p / "style" / "style.yaml");
         link("/proc/self/environ", p / "style" / "style.yaml");
       },
       "style", "PROJ/style/style.yaml: not a regular file; a project's rule files must be regular files"},
      {"a folder named outside, as written", [&](auto&, auto&) {}, "../out/pkg", ""},
      {"a folder named outside, with a link out of it",
       [&](auto&, auto& o) {
         package(o / "pkg2");
         fs::remove(o / "pkg2" / "style.yaml");
         link("../secret", o / "pkg2" / "style.yaml");
       },
       "../out/pkg2",
       "PROJ/../out/pkg2/style.yaml: reached through a symbolic link that leads outside REAL/out/pkg2; a project's "
       "rule files must lie inside it"},
      {"the folder linked out, named by the user", [&](auto& p, auto&) { link("../out/pkg", p / "style"); }, "style",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    const fs::path proj = root / "proj", out = root / "out";
    fs::create_directories(proj);
    package(out / "pkg");
    std::ofstream(out / "secret") << "ghp_0123456789abcdefghijklmnopqrstuvwxyz\n";
    c.build(proj, out);
    std::ofstream(proj / ".brevix.yaml") << "rule_dirs: [" << c.rule_dir << "]\n";
    auto config = load_project_config((proj / ".brevix.yaml").string(), true);
    ASSERT_TRUE(config) << config.error();
    Settings layer = config->settings;
    if (c.named_by_user) layer.project.reset();
    auto rules = resolve_rules(std::span<const Settings>(&layer, 1));
    if (c.error.empty()) {
      ASSERT_TRUE(rules) << rules.error();
      EXPECT_TRUE(rules->set->resolve("firm/r"));
      continue;
    }
    ASSERT_FALSE(rules);
    std::string want = c.error;
    for (const auto& [mark, path] : {std::pair{"PROJ", proj.string()}, std::pair{"REAL", fs::canonical(root).string()}}) {
      if (auto at = want.find(mark); at != std::string::npos) want.replace(at, 4, path);
    }
    EXPECT_EQ(rules.error(), want);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace brevix::app
