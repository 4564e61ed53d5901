#include <gtest/gtest.h>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "engines/phrase.h"
#include "unicode_case.h"

namespace brevix::core {
namespace {

TEST(UnicodeCase, FullMappings) {
  struct Case {
    std::string in, upper, lower;
  };
  const std::vector<Case> cases = {
      {"Delve", "DELVE", "delve"},
      {"\u00e9cole \u00c9T\u00c9", "\u00c9COLE \u00c9T\u00c9", "\u00e9cole \u00e9t\u00e9"},
      {"stra\u00dfe", "STRASSE", "stra\u00dfe"},                     // ß lengthens
      {"\ufb01le", "FILE", "\ufb01le"},                              // ﬁ ligature
      {"\u01c6ungla", "\u01c4UNGLA", "\u01c6ungla"},                 // ǆ to Ǆ, not titlecase ǅ
      {"\u0130stanbul", "\u0130STANBUL", "i\u0307stanbul"},          // İ lower-cases to two
      {"\u2c5f", "\u2c2f", "\u2c5f"},                                // Glagolitic, new in Unicode 14
      {"\u0131", "I", "\u0131"},                                     // dotless i
      {"1, 2; \u2014 \U0001F600", "1, 2; \u2014 \U0001F600", "1, 2; \u2014 \U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  }
}

TEST(UnicodeCase, CapitalSigmaEndsAWordAsFinalSigma) {
  struct Case {
    std::string in, lower;
  };
  const std::vector<Case> cases = {
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},          // ΟΔΟΣ: final
      {"\u03a3\u039f\u03a6\u0399\u0391", "\u03c3\u03bf\u03c6\u03b9\u03b1"},  // ΣΟΦΙΑ: initial
      {"\u03a3", "\u03c3"},                                              // alone
      {"\u039f\u03a3'", "\u03bf\u03c2'"},           // an apostrophe is case-ignorable
      {"\u039f\u03a3'\u0391", "\u03bf\u03c3'\u03b1"},  // ... and a letter follows it
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
}

TEST(UnicodeCase, UpperFirstTouchesOnlyTheFirstCharacter) {
  EXPECT_EQ(upper_first("examine it"), "Examine it");
  EXPECT_EQ(upper_first("\u00dfeta"), "SSeta");
  EXPECT_EQ(upper_first("'tis"), "'tis");
  EXPECT_EQ(upper_first(""), "");
}

// The case tables and the regex engine agree on what is upper case: every
// character that upper-cases to a different single character is caselessly
// equal to it in the regex engine. The one exception is dotless i, whose
// upper case "I" folds to dotted "i" instead.
TEST(UnicodeCase, TablesAgreeWithTheRegexEngine) {
  int checked = 0;
  for (std::size_t i = 0; i < detail::kUpper1Count; ++i) {
    const auto [from, to] = detail::kUpper1[i];
    if (from == 0x0131) continue;  // dotless i: upper case I, but no folding partner
    std::string pattern = "(?i)^", subject;
    append_utf8(pattern, from);
    pattern += '$';
    append_utf8(subject, to);
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re) << std::hex << unsigned(from);
    EXPECT_TRUE(re->is_match(subject)) << std::hex << unsigned(from) << " -> " << unsigned(to);
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

TEST(MatchCase, AdaptsTheReplacementToTheMatch) {
  struct Case {
    std::string matched, replacement, expected;
  };
  const std::vector<Case> cases = {
      {"Delve", "examine", "Examine"},
      {"DELVE", "examine", "EXAMINE"},
      {"delve", "examine", "examine"},
      {"dELVE", "examine", "examine"},          // the first letter decides
      {"I", "me", "Me"},                        // all capitals needs two letters
      {"A1", "bee", "Bee"},
      {";", "x; y", "x; y"},                    // no letters: unchanged
      {"\u2013", "-", "-"},
      {"2020\u20132024", "to", "to"},
      {"\u00c9COLE", "stra\u00dfe", "STRASSE"},  // full upper case lengthens
      {"\u00c9cole", "\u00dfeta", "SSeta"},
      {"\u00c9cole", "\u01c6ungla", "\u01c4ungla"},
      {"\u00aaBC", "xyz", "xyz"},               // U+00AA is a letter but never a capital
      {"\u00b5M", "xyz", "xyz"},
      {"Delve", "'tis", "'tis"},                // only the first character is touched
      {"PURSUANT TO", "under", "UNDER"},
      {"Pursuant to", "under", "Under"},
      {"Delve", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_case(c.matched, c.replacement), c.expected) << c.matched;
  }
}

}  // namespace
}  // namespace brevix::core
