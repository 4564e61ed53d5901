#include "engines/prefilter.h"

#include <gtest/gtest.h>

#include <random>

#include "brevix/core/regex.h"

namespace brevix::core::engines {
namespace {

using Literals = std::optional<std::vector<std::string>>;

TEST(RequiredLiterals, WhatEveryMatchMustContain) {
  struct Case {
    std::string pattern;
    Literals expected;
  };
  const std::vector<Case> cases = {
      {R"((?i)\bdelve\b)", {{"delve"}}},
      {R"((?i)\bdelv(?:e|es|ed|ing)\b)", {{"delve", "delved", "delves", "delving"}}},
      {R"((?i)\bmeticulous(?:ly)?\b)", {{"meticulous", "meticulously"}}},
      {R"((?i)\butili[sz]e\b)", {{"utilise", "utilize"}}},
      {R"((?i)\bin\s+the\s+event\s+that\b)", {{"event"}}},
      {R"((?i)\bherein\b|\bthereto\b)", {{"herein", "thereto"}}},
      {R"((?i)\b(?:arguably|it could be said|perhaps|likely)\b)",
       {{"arguably", "it could be said", "likely", "perhaps"}}},
      {"Experts", {{"experts"}}},
      {R"(\b(?:Experts|(?i:many|most)\s+(?i:experts|critics))\s+agree)", {{"critics", "experts"}}},
      {R"((?P<a>hello) (?<b>world))", {{"hello world"}}},
      {R"(\d+ USD)", {{" usd"}}},
      {R"(a\.b\.c)", {{"a.b.c"}}},
      {R"((?i)\<art\>)", {{"art"}}},  // word start and end are assertions, not "<" and ">"
      {R"(a\Bart)", {{"aart"}}},
      {R"(state[- ]of[- ]the[- ]art)",
       {{"state of the art", "state of the-art", "state of-the art", "state of-the-art",
         "state-of the art", "state-of the-art", "state-of-the art", "state-of-the-art"}}},
      // Past 16 strings the product gives way to its best piece.
      {R"([ab][ab][ab][ab][ab]xyzw)", {{"axyzw", "bxyzw"}}},
      {R"(x{2}yzw)", {{"yzw"}}},  // "{2}" keeps only "contains x"
      {R"((?:abc)+)", {{"abc"}}},
      {R"((?i)abc(?x) d)", std::nullopt},  // free spacing is not modelled
      {R"(;)", std::nullopt},              // too short to be worth it
      {R"(\w+,\s+\w+)", std::nullopt},
      {R"((?:abc)?)", std::nullopt},  // can match the empty text
      {R"((?:abc)*def)", {{"def"}}},
      {R"(abc|\w+)", std::nullopt},  // one branch needs nothing
      {"\u2013", std::nullopt},      // non-ASCII characters are not literals
      {"caf\u00e9s", {{"caf"}}},
      {R"([[:alpha:]]abc)", std::nullopt},  // nested classes are not modelled
      {R"([^x]abc)", {{"abc"}}},
      {R"(\p{Lu}abc)", {{"abc"}}},
      {R"(\x{41}bcd)", {{"bcd"}}},
      {R"(a{,3}bcd)", std::nullopt},  // not the dialect: give up
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(required_literals(c.pattern), c.expected) << c.pattern;
}

// Every piece of a concatenation adds its clause; alternatives keep the union
// of their best clauses; clauses made only of the commonest words are left
// out unless nothing better is known.
TEST(RequiredClauses, EveryPieceOfAMatchAddsAClause) {
  struct Case {
    std::string pattern;
    Requirement expected;
  };
  const std::vector<Case> cases = {
      {R"((?i)\bdue\s+to\s+the\s+fact\s+that\b)", {{"fact"}, {"due"}}},
      {R"((?i)\bin\s+the\s+event\s+that\b)", {{"event"}}},
      {R"((?i)\bthe\b)", {{"the"}}},
      {R"((?i)\bsine\s+qua\s+non\b)", {{"sine"}, {"qua"}, {"non"}}},
      {R"((?i)\b(?:owing\s+to|in\s+view\s+of)\s+the\s+fact\b)", {{"fact"}, {"owing", "view"}}},
      {R"(\b(?:is|are)\s+\w+(?:ed|en)\b)", {}},
      {R"((?:alpha\s+beta)+\s+gamma)", {{"alpha"}, {"beta"}, {"gamma"}}},
      {R"((?:alpha\s+beta)?\s+gamma)", {{"gamma"}}},
      {R"(alpha\s+beta|gamma)", {{"alpha", "gamma"}}},
      // Past eight clauses the shortest go, the latest first.
      {R"(one1\s+two2\s+three3\s+four4\s+five5\s+six6\s+seven7\s+eight8\s+nine9\s+ten10)",
       {{"three3"}, {"one1"}, {"four4"}, {"five5"}, {"seven7"}, {"eight8"}, {"nine9"}, {"ten10"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(required_clauses(c.pattern), c.expected) << c.pattern;
}

std::vector<std::uint8_t> scan(const Prefilter& p, std::string_view text) {
  std::vector<std::uint8_t> out;
  p.scan(text, out);
  return out;
}

TEST(Prefilter, MarksPatternsWhoseLiteralsOccur) {
  const Prefilter p(
      {Literals{{"delve"}}, std::nullopt, Literals{{"event", "herein"}}, Literals{{"she"}}});
  EXPECT_EQ(scan(p, "nothing here"), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(scan(p, "We DELVE in"), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(scan(p, "Herein she"), (std::vector<std::uint8_t>{0, 1, 1, 1}));
  // "he" ends inside "she" and "herein" starts later: overlapping literals.
  EXPECT_EQ(scan(p, "usherein"), (std::vector<std::uint8_t>{0, 1, 1, 1}));
  // The Kelvin sign and long s match k and s when case is ignored.
  EXPECT_EQ(scan(p, "\u017fhe"), (std::vector<std::uint8_t>{1, 1, 1, 1}));
  EXPECT_TRUE(Prefilter({std::nullopt}).trivial());
}

TEST(Prefilter, NeedsEveryClauseOfAPattern) {
  // Patterns 0 and 2 share the clause {"fact"}; 1 needs nothing.
  const Prefilter p(std::vector<Requirement>{
      {{"fact"}, {"due"}}, {}, {{"fact"}}, {{"owing", "view"}, {"fact"}, {"due"}}});
  EXPECT_EQ(scan(p, "nothing here"), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(scan(p, "a FACT"), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(scan(p, "Due to the fact"), (std::vector<std::uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ(scan(p, "due, in view of the facts"), (std::vector<std::uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(scan(p, "owing dues"), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // One scan's marks do not leak into the next.
  EXPECT_EQ(scan(p, "facts"), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  // The Kelvin sign folds onto "k" under caseless matching.
  const Prefilter k(std::vector<Requirement>{{{"kiss"}, {"due"}}});
  EXPECT_EQ(scan(k, "due \u212aiss"), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(scan(k, "due iss"), (std::vector<std::uint8_t>{0}));
  EXPECT_TRUE(Prefilter(std::vector<Requirement>{{}, {}}).trivial());
}

// Every text in which a pattern finds a match is one the prefilter lets
// through: random texts built from the patterns' own words, in both cases,
// with the characters that fold onto ASCII letters mixed in.
TEST(Prefilter, NeverRulesOutATextThePatternMatches) {
  const std::vector<std::string> patterns = {
      R"((?i)\bdelv(?:e|es|ed|ing)\b)",
      R"((?i)\bin\s+the\s+event\s+that\b)",
      R"((?i)\b(?:a\s+)?myriad\s+of\b)",
      R"((?i)\bherein\b|\bthereto\b)",
      R"((?i)\bstate[- ]of[- ]the[- ]art\b)",
      R"((?i)\bmulti-?faceted\b)",
      R"((?i)\bseamless(?:ly)?\b)",
      R"(\b(?:Studies|(?i:many|some)\s+(?i:studies|polls))\s+(?i:have\s+)?(?i:show(?:n|s)?)\b)",
      R"((?i)\b(?:is|are|was)\s+testament\s+to\b)",
      R"((?i)\bask\b)",
      R"((?is)\bnot only\b[\s\S]{0,20}\bbut also\b)",
      R"((?:^|\s)(\([^)]*\)))",
      R"(kiss|KISS)",
  };
  const std::vector<std::string> words = {
      "delve",   "DELVES", "delving", "in",    "the",  "event", "that",    "a",         "myriad",
      "of",      "herein", "thereto", "state", "art",  "multi", "faceted", "seamless",  "ly",
      "Studies", "many",   "POLLS",   "have",  "show", "shown", "is",      "testament", "to",
      "ask",     "not",    "only",    "but",   "also", "(",     ")",       "kiss",      "\u212a",
      "\u017f",  "\u00e9", " ",       " ",     "  ",   "-",     "\n",
  };
  std::mt19937 rng(12345);
  std::vector<Regex> compiled;
  std::vector<Literals> literals;
  std::vector<Requirement> clauses;
  for (const std::string& p : patterns) {
    compiled.push_back(*Regex::compile(p));
    literals.push_back(required_literals(p));
    clauses.push_back(required_clauses(p));
  }
  const Prefilter all(literals);
  const Prefilter every_clause(clauses);
  std::size_t matched = 0, ruled_out = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      text += words[rng() % words.size()];
      if (rng() % 3) text += ' ';
    }
    const std::vector<std::uint8_t> may = scan(all, text);
    const std::vector<std::uint8_t> may_clauses = scan(every_clause, text);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      const bool match = compiled[i].find(text).has_value();
      matched += match;
      ruled_out += !may[i];
      if (match) {
        ASSERT_TRUE(may[i]) << patterns[i] << " on \"" << text << "\"";
        ASSERT_TRUE(may_clauses[i]) << patterns[i] << " on \"" << text << "\"";
      }
    }
  }
  // The random texts exercise both outcomes.
  EXPECT_GT(matched, 1000u);
  EXPECT_GT(ruled_out, 1000u);
}

}  // namespace
}  // namespace brevix::core::engines
