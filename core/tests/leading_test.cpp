/*
 * Tests the leading engine, which reports a pattern only where it matches at the opening of a
 * sentence. Tables of texts and patterns go through `run_rules`, and the matched text, and where
 * it matters the message, is compared in text order. Further tests check that the combined
 * alternation used as a first filter changes no result, and that syntax errors quote the pattern
 * as written.
 */
#include "engines/leading.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace brevix::core {
namespace {

using namespace testing;

// Sets a description but no message, so a finding whose pattern has no message of its own shows
// the description as fallback.
RuleDef leading_rule(std::vector<PatternDef> patterns) {
  RuleDef d = rule("l", "leading");
  d.description = "rule description";
  d.patterns = std::move(patterns);
  return d;
}

struct Found {
  std::string text;
  std::string message;
  friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print readable
// values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.text << ", " << f.message << "}";
}

TEST(LeadingEngine, ReportsTheOpeningOfASentence) {
  struct Case {
    std::string text;
    std::vector<PatternDef> patterns;
    std::vector<Found> expected;
  };
  // Patterns ignore case unless they say otherwise, and the space before a sentence is not part of
  // the match. Order decides, not length: "the best" reports although the later pattern would
  // match more of the same sentence.
  const std::vector<Case> cases = {
      {"Great question. The statute controls.",
       {simple("(?:great|good) question")},
       {{"Great question", "rule description"}}},
      {"  Let me think about this. The claim fails.",
       {simple("let me think(?: about this)?")},
       {{"Let me think about this", "rule description"}}},
      {"I said: let me think about it.", {simple("let me think(?: about this)?")}, {}},
      // Only the first item that matches reports.
      {"The best part: it learns.",
       {detailed({.pattern = "the best", .message = "first"}),
        detailed({.pattern = "the best part\\s*:", .message = "second"})},
       {{"The best", "first"}}},
      {"The best part: it learns.",
       {detailed({.pattern = "the best part\\s*:", .message = "colon"})},
       {{"The best part:", "colon"}}},
      // A pattern with its own anchor or flags still works.
      {"Great question.", {simple("^great question")}, {{"Great question", "rule description"}}},
      {"GREAT question.",
       {simple("(?-i)GREAT question")},
       {{"GREAT question", "rule description"}}},
      {"Great question.", {simple("(?-i)great question")}, {}},
      // An empty match does not count; the next item is tried.
      {"Great question.",
       {simple("(?:nothing)?"), detailed({.pattern = "great", .message = "second"})},
       {{"Great", "second"}}},
      // Every sentence is tried.
      {"Fine. Great question!",
       {simple("great question")},
       {{"Great question", "rule description"}}},
  };
  for (const Case& c : cases) {
    std::vector<Found> f;
    for (const Diagnostic& d : run_rules(c.text, {leading_rule(c.patterns)})) {
      f.push_back({std::string(text_of(c.text, d)), d.message});
      // The patterns here define no fix, so no finding may carry one.
      EXPECT_FALSE(d.fix);
    }
    EXPECT_EQ(f, c.expected) << c.text;
  }
}

// A rule's patterns are first tried as one alternation, which must rule out
// exactly the sentences no pattern opens: flags and anchors stay inside their
// own pattern, and the first pattern that matches still reports.
TEST(LeadingEngine, AlternationOfThePatternsRulesOutOnlyWhatNoneMatches) {
  struct Case {
    std::string text;
    std::vector<std::string> patterns;
    std::vector<std::string> expected;  // matched texts
  };
  // Each row would fail if patterns leaked into each other. With "(?-i)great question" first,
  // "FINE" must still match without regard to case, and the `(?x)` in "gr(?x) e a t" must end with
  // its own pattern. The optional "(?:nothing)?" matches empty everywhere, which must neither
  // report nor hide a later pattern that does match. The last row needs case folding beyond ASCII.
  const std::vector<Case> cases = {
      {"Great question. Fine. Let me think. Other.",
       {"(?:great|good) question", "let me think", "fine"},
       {"Great question", "Fine", "Let me think"}},
      {"Great question.", {"(?-i)great question", "fine"}, {}},
      {"great question. FINE.", {"(?-i)great question", "fine"}, {"great question", "FINE"}},
      {"Great question.", {"fine", "^great"}, {"Great"}},
      {"Great question.", {"(?:nothing)?", "gr(?x) e a t"}, {"Great"}},
      {"Something opens here. Nor here.", {"great", "fine", "(?:nothing)?"}, {}},
      {"Caf\u00e9 au lait.", {"tea", "caf\u00c9"}, {"Caf\u00e9"}},
  };
  for (const Case& c : cases) {
    std::vector<PatternDef> defs;
    for (const std::string& p : c.patterns) defs.push_back(simple(p));
    std::vector<std::string> found;
    for (const Diagnostic& d : run_rules(c.text, {leading_rule(defs)})) {
      found.emplace_back(text_of(c.text, d));
    }
    EXPECT_EQ(found, c.expected) << c.text;
  }
}

TEST(LeadingEngine, SuggestionComesFromTheEntry) {
  // The suggestion is set on the pattern entry, not on the rule, and has to reach the diagnostic
  // unchanged.
  auto diags = run_rules(
      "Great question.",
      {leading_rule({detailed({.pattern = "great question", .suggestion = "Skip it."})})});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].suggestion, "Skip it.");
}

TEST(LeadingEngine, SyntaxErrorNamesTheEntrysOwnText) {
  // "a)|(b" compiles once wrapped, but would escape the anchor: refused.
  for (const std::string pattern : {"(great", "a)|(b"}) {
    // Calls the engine directly because `set_of` would only leave a null compiled pointer and lose
    // the error. The valid "fine" comes first so that the reported index, 1, has to be the real
    // position.
    auto built =
        LeadingEngine::from_def({}, leading_rule({simple("fine"), simple(pattern)}), "t/l.md");
    ASSERT_FALSE(built) << pattern;
    // The expected reason comes from compiling the bare pattern, so an error about the wrapped
    // text, with shifted offsets or extra characters, would not match.
    EXPECT_EQ(built.error().render(), "t/l.md: patterns[1]: invalid regex " +
                                          core::quoted(pattern) + ": " +
                                          Regex::compile(pattern).error());
  }
}

}  // namespace
}  // namespace brevix::core
