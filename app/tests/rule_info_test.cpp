#include "brevix/app/rule_info.h"

#include <gtest/gtest.h>

namespace brevix::app {
namespace {

// A rule that judges the whole text says so, whatever engine measures it; a
// rule that points at the words it means does not.
TEST(RuleInfo, DocumentWideRulesAreTheDensitiesAndWholeTextMeasures) {
  const std::pair<const char*, bool> cases[] = {
      {"no-hedging", true},              // density
      {"uniform-sentence-rhythm", true}, // statistical, sentence-length variance
      {"triad-overuse", true},           // statistical, triad density
      {"sentence-length", false},        // statistical, one sentence at a time
      {"no-repetitive-openers", false},  // statistical, a run of sentences
      {"no-legalese", false},            // phrase
      {"no-throat-clearing", false},     // leading
      {"empty-hedge", false},            // inferential
  };
  for (const auto& [name, whole] : cases) {
    SCOPED_TRACE(name);
    auto rule = explain_rule(core::built_in_set(), name);
    ASSERT_TRUE(rule) << rule.error();
    EXPECT_EQ(rule->document_wide, whole);
    EXPECT_EQ(rule->id, std::string("core/") + name);
  }
}

TEST(RuleInfo, AnUnknownNameIsRefusedByName) {
  auto rule = explain_rule(core::built_in_set(), "no-such-rule");
  ASSERT_FALSE(rule);
  EXPECT_EQ(rule.error(), "no rule named 'no-such-rule' (list them with 'brevix rules')");
}

TEST(RuleInfo, AbsentTextsLeaveTheirKeysOut) {
  RuleExplanation r;
  r.id = "p/x";
  r.engine = "phrase";
  r.tier = "static";
  r.severity = "error";
  r.scope = "text";
  r.intent = "detection";
  r.docs = "d";
  r.source = "s";
  EXPECT_EQ(to_json(r),
            R"({"id":"p/x","engine":"phrase","tier":"static","severity":"error","scope":"text",)"
            R"("intent":"detection","description":"","examples":[],"docs":"d","source":"s",)"
            R"("documentWide":false})");
  EXPECT_EQ(to_text(r),
            "p/x\n  engine: phrase   tier: static   severity: error   scope: text   intent: detection\n"
            "\nMore: d\nSource: s\n");
}

}  // namespace
}  // namespace brevix::app
