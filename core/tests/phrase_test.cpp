/*
 * Checks phrase rules from two sides: what they report on a text, and which definitions are
 * refused when the engine is built. Rules are assembled in memory by small builders and run over
 * short texts, and the diagnostics are boiled down to matched words, message and replacement, so
 * that a table row can state its whole expected outcome. What this reduction drops, such as
 * offsets, applicability and the order of raw reports, is asserted on the diagnostics or reports
 * directly.
 */
#include "engines/phrase.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine_test_util.h"

namespace brevix::core {
namespace {

using namespace testing;

// The rule-level message shows up for patterns that bring no message of their own, so "rule
// message" in an expected value means the fallback was used. The test of the fallback chain calls
// rule() itself, because a rule built here has a message already.
RuleDef phrase_rule(std::vector<PatternDef> patterns) {
  RuleDef d = rule("p", "phrase");
  d.message = "rule message";
  d.patterns = std::move(patterns);
  return d;
}

// An empty replacement optional means the diagnostic carried no fix, which is a different outcome
// from a fix that replaces the match with an empty string.
struct Found {
  std::string text;
  std::string message;
  std::optional<std::string> replacement;
  friend bool operator==(const Found&, const Found&) = default;
};

// gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace of
// Found.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.text << ", " << f.message << ", " << f.replacement.value_or("<none>")
            << "}";
}

std::vector<Found> found(std::string_view text, std::vector<RuleDef> defs) {
  std::vector<Found> out;
  for (const Diagnostic& d : run_rules(text, std::move(defs))) {
    std::optional<std::string> replacement;
    // The first edit stands for the fix. If a fix came without edits, at() would throw and fail
    // the test instead of reading past the end.
    if (d.fix) replacement = d.fix->edits.at(0).replacement;
    out.push_back({std::string(text_of(text, d)), d.message, replacement});
  }
  return out;
}

// A literal fix takes on the case of the match: "Delve" gives "Examine" and "DELVE" gives
// "EXAMINE". A lone capital such as "I" counts as capitalised, not as all capitals, so "me"
// becomes "Me" and not "ME".
TEST(PhraseEngine, FixesAndTheirCase) {
  struct Case {
    std::string text;
    PatternFields pattern;
    std::vector<Found> expected;
  };
  const std::vector<Case> cases = {
      {"We Delve Into it",
       {.pattern = R"((?i)\bdelve\b)", .fix = "examine"},
       {{"Delve", "rule message", "Examine"}}},
      {"DELVE now",
       {.pattern = R"((?i)\bdelve\b)", .fix = "examine"},
       {{"DELVE", "rule message", "EXAMINE"}}},
      {"we delve",
       {.pattern = R"((?i)\bdelve\b)", .fix = "examine"},
       {{"delve", "rule message", "examine"}}},
      {"I went", {.pattern = R"(\bI\b)", .fix = "me"}, {{"I", "rule message", "Me"}}},
      // A template with references is used as expanded: no case change.
      {"Cats as well as dogs.",
       {.pattern = R"((?i)\b(\w+) as well as (\w+))", .fix_template = "$1 and $2"},
       {{"Cats as well as dogs", "rule message", "Cats and dogs"}}},
      {"Cats as well as dogs.",
       {.pattern = R"((?i)\b(\w+) as well as (?P<b>\w+))", .fix_template = "${b} and $1"},
       {{"Cats as well as dogs", "rule message", "dogs and Cats"}}},
      // A template without references behaves like a literal fix.
      {"Delve in.",
       {.pattern = R"((?i)\bdelve\b)", .fix_template = "examine"},
       {{"Delve", "rule message", "Examine"}}},
      {"Costs 5 USD.",
       {.pattern = R"(\d+ USD)", .fix_template = "$$5"},
       {{"5 USD", "rule message", "$5"}}},
      // A group that took no part in the match expands to nothing.
      {"b", {.pattern = "(a)?b", .fix_template = "${1}x"}, {{"b", "rule message", "x"}}},
      // Message and suggestion of the entry.
      {"we delve",
       {.pattern = "delve", .message = "item message"},
       {{"delve", "item message", std::nullopt}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.text, {phrase_rule({detailed(c.pattern)})}), c.expected) << c.text;
  }
}

TEST(PhraseEngine, FixIsOneMachineApplicableEditOverTheMatch) {
  const std::string text = "First.\n\nWe delve here.";
  auto diags = run_rules(
      text, {phrase_rule(
                {detailed({.pattern = "delve", .suggestion = "Say examine.", .fix = "examine"})})});
  ASSERT_EQ(diags.size(), 1u);
  const Diagnostic& d = diags[0];
  // Offsets count from the start of the whole text, not of the block: "First." takes 6 bytes, the
  // two line feeds bring it to 8 and "We " to 11, so the five letters of "delve" span 11 to 16.
  EXPECT_EQ(d.span, (TextRange{11, 16}));
  EXPECT_EQ(d.suggestion, "Say examine.");
  ASSERT_TRUE(d.fix);
  ASSERT_EQ(d.fix->edits.size(), 1u);
  EXPECT_EQ(d.fix->edits[0].range, d.span);
  EXPECT_EQ(d.fix->applicability, Applicability::MachineApplicable);
  EXPECT_FALSE(d.weight);
}

// The first pattern runs over the whole text before the second starts, so its "b" comes first
// although an "a" stands earlier. The same "b" is then reported again by the second pattern:
// overlapping reports of two patterns are both kept at this level.
TEST(PhraseEngine, ReportsComeItemByItemThenInMatchOrder) {
  const std::string text = "a b a";
  std::vector<std::pair<std::string, std::string>> got;
  for (const Report& r : reports_of(text, phrase_rule({detailed({.pattern = "b", .message = "one"}),
                                                       detailed({.pattern = "a|b", .message = "two"})}))) {
    got.emplace_back(std::string(slice(text, r.span)), r.message);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"b", "one"}, {"a", "two"}, {"b", "two"}, {"a", "two"}}));
}

// "x*" matches the empty text at every position of "abc" and yields nothing. On "baa", "a*"
// matches emptily before the "b" and then takes "aa", and just the second is reported.
TEST(PhraseEngine, EmptyMatchesNeverReport) {
  EXPECT_EQ(found("abc", {phrase_rule({simple("x*")})}), std::vector<Found>{});
  EXPECT_EQ(found("baa", {phrase_rule({simple("a*")})}),
            (std::vector<Found>{{"aa", "rule message", std::nullopt}}));
}

TEST(PhraseEngine, MessageFallsBackToRuleMessageThenDescription) {
  RuleDef with_description = rule("d", "phrase");
  with_description.description = "the description";
  with_description.patterns = {simple("x")};
  // With neither message nor description the match is still reported, with an empty message.
  RuleDef with_nothing = rule("n", "phrase");
  with_nothing.patterns = {simple("y")};
  auto f = found("x y", {with_description, with_nothing});
  EXPECT_EQ(f,
            (std::vector<Found>{{"x", "the description", std::nullopt}, {"y", "", std::nullopt}}));
}

TEST(PhraseEngine, MatchesStayInsideTheirBlock) {
  const std::vector<PatternDef> not_only = {
      simple(R"((?is)\bnot only\b[\s\S]{0,120}\bbut also\b)")};
  EXPECT_EQ(found("It is not only this\nbut also that.", {phrase_rule(not_only)}).size(), 1u);
  // The gap pattern accepts line feeds and up to 120 characters, so a search over the whole text
  // would match here too. Zero results show that the blocks are searched one at a time.
  EXPECT_EQ(found("It is not only this\n\nbut also that.", {phrase_rule(not_only)}).size(), 0u);
  // "^" and "$" are the block's edges.
  EXPECT_EQ(found("x Foo\n\nFoo x", {phrase_rule({simple("^Foo")})}),
            (std::vector<Found>{{"Foo", "rule message", std::nullopt}}));
  EXPECT_EQ(found("Foo x\n\nx Foo", {phrase_rule({simple("Foo$")})}),
            (std::vector<Found>{{"Foo", "rule message", std::nullopt}}));
}

// Builds a rule that reports en dashes but lets one pass when the context pattern is found in the
// text around it, the window giving how many bytes to look at on either side.
RuleDef en_dash(std::string context, std::uint64_t window) {
  RuleDef d = phrase_rule({detailed({.pattern = "\u2013", .message = "dash"})});
  d.allow_context = AllowContextDef{std::move(context), window};
  return d;
}

TEST(PhraseEngine, AllowContextExcusesMatches) {
  struct Case {
    std::string text;
    std::string context;
    std::uint64_t window;
    std::size_t reported;
  };
  // With a window of 1, "2020–2024" is judged on "0–2", which fits the context, while the spaced
  // dash sees just its two spaces. In the "Pages 10" rows the digit after the dash lies behind two
  // line feeds: 3 bytes reach it and 2 do not. With the largest window, adding it to an offset
  // would wrap around unless the sum is clamped; there the "1–2" at the end excuses the earlier
  // dash as well.
  const std::vector<Case> cases = {
      {"The range spans 2020\u20132024.", "\\d\u2013\\d", 1, 0},
      {"The court\u2013ordered remedy failed.", "\\d\u2013\\d", 1, 1},
      {"From 2020 \u2013 2024.", "\\d\u2013\\d", 1, 1},
      // The window moves out onto character boundaries around two-byte
      // neighbours instead of cutting them.
      {"\u00e9\u2013\u00e9", "\u00e9\u2013\u00e9", 1, 0},
      // It counts bytes of the whole text, so it may reach into the next
      // block.
      {"Pages 10\u2013\n\n12 apply.", "\\d\u2013\\s+\\d", 3, 0},
      {"Pages 10\u2013\n\n12 apply.", "\\d\u2013\\s+\\d", 2, 1},
      // A window as large as the type allows covers the whole text.
      {"ok\u2013dash. Far away: 1\u20132.", "1\u20132", std::numeric_limits<std::uint64_t>::max(),
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.text, {en_dash(c.context, c.window)}).size(), c.reported) << c.text;
  }
}

TEST(PhraseEngine, BuildErrors) {
  struct Case {
    RuleDef def;
    std::string message;
  };
  auto with = [](std::vector<PatternDef> p) { return phrase_rule(std::move(p)); };
  // The pattern itself is valid, so the error can come from nowhere but the context.
  RuleDef bad_context = with({simple("x")});
  bad_context.allow_context = AllowContextDef{"(", 1};
  // Taken from the regex compiler rather than spelled out, so the rows check the place and the
  // wrapping of the message and survive a change in its wording.
  const std::string paren_error = Regex::compile("(").error();
  const std::vector<Case> cases = {
      {with({}), "t/p.md: patterns: a phrase rule needs at least one pattern — add a patterns list"},
      {with({simple("ok"), simple("(")}),
       "t/p.md: patterns[1]: invalid regex \"(\": " + paren_error},
      {with({detailed({.pattern = "x", .fix = "a", .fix_template = "b"})}),
       "t/p.md: patterns[0].fixTemplate: a pattern may set `fix` (literal) or `fixTemplate` "
       "(capture-group interpolation), not both"},
      {with({detailed({.pattern = "(x)", .fix_template = "$2"})}),
       "t/p.md: patterns[0].fixTemplate: fix references capture group $2, but the pattern only "
       "defines groups 0..1 (0 is the whole match)"},
      {with({detailed({.pattern = "(?P<a>x)", .fix_template = "${b}"})}),
       "t/p.md: patterns[0].fixTemplate: fix references named capture group \"b\", which the "
       "pattern does not define — known named groups: [\"a\"]"},
      {bad_context, "t/p.md: allow_context.pattern: invalid regex \"(\": " + paren_error},
  };
  for (const Case& c : cases) {
    auto built = PhraseEngine::from_def({}, c.def, "t/p.md");
    // error() may be read only when the build failed, hence the fatal assertion before it.
    ASSERT_FALSE(built) << c.message;
    EXPECT_EQ(built.error().render(), c.message);
  }
}

}  // namespace
}  // namespace brevix::core
