/*
 * Checks rules that limit how often a pattern may occur per 1000 words: when they report, where
 * the single report is placed, and what message and weight it carries. Most tests build a
 * definition with density_rule() and hand it to run_rules() together with a text. The arithmetic
 * of the weight and the refusal of bad definitions are tested by calling density_weight() and
 * DensityEngine::from_def() directly.
 */
#include "engines/density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_test_util.h"

namespace brevix::core {
namespace {

using namespace testing;

// The message is the same whatever the pattern, so tests that search for brackets or "x*" still
// expect the wording about em dashes.
RuleDef density_rule(std::string pattern, double threshold) {
  RuleDef d = rule("d", "density");
  d.message = "Em dashes are used too frequently.";
  d.threshold = threshold;
  d.patterns = {simple(std::move(pattern))};
  return d;
}

// A text of `total` words with `dashes` em dashes (each between two words).
std::string dashed(std::size_t total, std::size_t dashes) {
  std::string out;
  for (std::size_t i = 0; i < total; ++i) {
    // Puts the dashes before words 1 to `dashes`, counting from 0, so dashed(3, 1) is "word — word
    // word". The first word has no separator, so at most total - 1 dashes fit.
    if (i) out += i <= dashes ? " \u2014 " : " ";
    out += "word";
  }
  return out;
}

TEST(DensityEngine, ReportsWhenTheRateExceedsTheThreshold) {
  struct Case {
    std::string text;
    LintOptions options;
    // Empty when the text must produce no report; the weight is then not looked at.
    std::optional<std::string> message;
    std::uint32_t weight = 0;
  };
  // One dash in 100 words is a rate of 10, above the rule's 8 but below an override of 20. Two in
  // 250 give exactly 8, which is not an excess. The override is accepted under "d" as well as
  // "t/d".
  const std::vector<Case> cases = {
      {dashed(100, 1), {}, "Em dashes are used too frequently. (1 occurrences in 100 words)", 1},
      {dashed(250, 2), {}, std::nullopt},  // exactly at the threshold
      {dashed(100, 1), with_threshold("d", 20), std::nullopt},
      {dashed(1000, 1), with_threshold("t/d", 0),
       "Em dashes are used too frequently. (1 occurrences in 1000 words)", 1},
      {dashed(1000, 30), with_threshold("d", 10),
       "Em dashes are used too frequently. (30 occurrences in 1000 words)", 20},
      // No words at all: the rate is taken over one word.
      {"\u2014", {}, "Em dashes are used too frequently. (1 occurrences in 1 words)", 1},
  };
  for (const Case& c : cases) {
    auto diags = run_rules(c.text, {density_rule("\u2014", 8)}, c.options);
    if (!c.message) {
      EXPECT_TRUE(diags.empty()) << c.text.size();
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << *c.message;
    EXPECT_EQ(diags[0].message, *c.message);
    EXPECT_EQ(diags[0].weight, c.weight);
    EXPECT_EQ(text_of(c.text, diags[0]), "\u2014");
    EXPECT_EQ(diags[0].span.start, c.text.find("\u2014"));
    EXPECT_FALSE(diags[0].fix);
    EXPECT_FALSE(diags[0].suggestion);
  }
}

TEST(DensityEngine, SpanIsTheFirstMatchOfTheRunOrItsFirstGroup) {
  const std::string text =
      "Under Section 4(b) the court acted.\n\nThe court (again) delayed (twice).";
  // The bracket must follow white space or a line start, so "4(b)" is no match and two remain. The
  // 12 words include "4" and "b" as separate words.
  auto diags = run_rules(text, {density_rule(R"((?:^|\s)(\([^)]*\)))", 0)});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(text_of(text, diags[0]), "(again)");
  EXPECT_EQ(diags[0].message, "Em dashes are used too frequently. (2 occurrences in 12 words)");
  // Without a group the whole match is the span; later blocks never replace
  // the first match.
  auto whole = run_rules(text, {density_rule(R"(\s\([a-z]+\))", 0)});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(text_of(text, whole[0]), " (again)");
}

TEST(DensityEngine, EmptyMatchesCount) {
  // "x*" matches the empty string before "a", before "b" and at the end, which makes 3
  // occurrences.
  auto diags = run_rules("ab", {density_rule("x*", 0)});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].span, (TextRange{0, 0}));
  EXPECT_EQ(diags[0].message, "Em dashes are used too frequently. (3 occurrences in 1 words)");
}

TEST(DensityEngine, NoMatchNoReport) {
  EXPECT_TRUE(run_rules("plain words", {density_rule("\u2014", 0)}).empty());
}

TEST(DensityWeight, ExcessOverTheThresholdAtLeastOne) {
  struct Case {
    std::uint64_t count;
    double threshold;
    std::uint64_t words;
    std::uint32_t weight;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The weight is the count minus the allowance, threshold * words / 1000. 30 matches against 10
  // allowed give 20; 1 against 0.8 is raised to 1. A huge excess stops at the largest 32-bit
  // value, and NaN yields 1.
  const std::vector<Case> cases = {
      {1, 8, 100, 1},  {30, 10, 1000, 20}, {2, 0, 100, 2},
      {3, 1, 1000, 2}, {5, 1000, 10, 1},   {100, -1e12, 1000, 4294967295u},
      {7, nan, 10, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(density_weight(c.count, c.threshold, c.words), c.weight) << c.count;
  }
}

TEST(DensityEngine, BuildErrors) {
  RuleDef no_threshold = density_rule("x", 1);
  // density_rule() always sets a threshold, so it has to be removed again to get the missing-field
  // error.
  no_threshold.threshold.reset();
  RuleDef two = density_rule("x", 1);
  two.patterns.push_back(simple("y"));
  RuleDef none = density_rule("x", 1);
  none.patterns.clear();
  // The threshold is checked before the patterns.
  RuleDef negative_and_two = two;
  negative_and_two.threshold = -1;
  // NaN needs its own case because it compares false with everything, so a plain test for "below
  // 0" would let it through. The regex error text is fetched from Regex::compile() instead of
  // being spelled out, so a change in its wording doesn't break this test.
  const std::vector<std::pair<RuleDef, std::string>> cases = {
      {no_threshold, "t/d.md: missing required field `threshold`"},
      {negative_and_two,
       "t/d.md: threshold: -1 is not a valid threshold — use a non-negative number of matches "
       "per 1000 words, like 8"},
      {density_rule("x", std::numeric_limits<double>::quiet_NaN()),
       "t/d.md: threshold: NaN is not a valid threshold — use a non-negative number of matches "
       "per 1000 words, like 8"},
      {two, "t/d.md: patterns: a density rule needs exactly one pattern — found 2"},
      {none, "t/d.md: patterns: a density rule needs exactly one pattern — found 0"},
      {density_rule("(", 1),
       "t/d.md: patterns[0]: invalid regex \"(\": " + Regex::compile("(").error()},
  };
  for (const auto& [def, message] : cases) {
    auto built = DensityEngine::from_def({}, def, "t/d.md");
    // Must stop the test if the build succeeds, since there is then no error to render.
    ASSERT_FALSE(built) << message;
    EXPECT_EQ(built.error().render(), message);
  }
}

}  // namespace
}  // namespace brevix::core
