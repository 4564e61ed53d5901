/*
 * Pins down the regex dialect: what patterns match, which ones are refused and with what message,
 * and how iteration, group lookup, template expansion and match limits behave. Patterns are
 * compiled with Regex::compile and run through for_each_span, for_each_match, find and is_match.
 * Two internal shortcuts, the ASCII twin and the necessary tail, can be switched off through
 * functions in the detail namespace, and tests compare the results with and without them. Those
 * switches outlast the call, so a helper that turns one off must turn it on again before it
 * returns.
 */
#include "brevix/core/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "regex_dialect.h"

namespace brevix::core {
namespace {

// The status is checked as well as the matches: a search stopped by the match limit would
// otherwise look like one that simply found less.
std::vector<std::string> all_matches(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  EXPECT_EQ(re.for_each_span(text, 0,
                             [&](Span s) {
                               // The callback returns true to ask for the next match.
                               out.emplace_back(text.substr(s.start, s.end - s.start));
                               return true;
                             }),
            MatchStatus::Ok);
  return out;
}

// Gives offsets instead of words, which tells empty matches at different places apart. The start
// offset moves where the search begins but does not cut the text, so assertions can still see what
// lies before it.
std::vector<Span> all_spans(const Regex& re, std::string_view text, std::size_t start = 0) {
  std::vector<Span> out;
  re.for_each_span(text, start, [&](Span s) {
    out.push_back(s);
    return true;
  });
  return out;
}

// An empty list of matches means that nothing is found, while a list holding one empty string
// means a single empty match.
struct MatchCase {
  std::string pattern;
  std::string text;
  std::vector<std::string> matches;
};

// Both parameterised tests below run on each row of the table, so a new row checks the expected
// matches and the agreement of the two programs at once.
class DialectMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(DialectMatches, FindsExactlyTheseMatches) {
  const MatchCase& c = GetParam();
  auto re = Regex::compile(c.pattern);
  ASSERT_TRUE(re.has_value()) << re.error();
  EXPECT_EQ(all_matches(*re, c.text), c.matches);
}

// All-ASCII subjects are searched with a pattern's ASCII twin; it must find
// what the Unicode program finds, groups included.
TEST_P(DialectMatches, AsciiTwinFindsWhatTheUnicodeProgramFinds) {
  auto re = Regex::compile(GetParam().pattern);
  ASSERT_TRUE(re.has_value()) << re.error();
  // Runs the same compiled pattern with the twin allowed or forbidden. Groups are kept as
  // optionals, so a group that took no part differs from one that matched the empty text.
  auto found = [&](std::string_view text, bool twins) {
    detail::use_ascii_twins(twins);
    std::vector<std::pair<Span, std::vector<std::optional<Span>>>> out;
    re->for_each_match(text, 0, [&](const Match& m) {
      out.emplace_back(m.whole, m.groups);
      return true;
    });
    // The switch is not tied to this pattern, so it is set back for the tests that run later.
    detail::use_ascii_twins(true);
    return out;
  };
  // A fixed text that is run against each pattern besides the row's own. It holds k and s in both
  // cases, the ASCII letters with case partners outside ASCII (the Kelvin sign and the long s),
  // and the less common white space characters, where ASCII and Unicode rules could drift apart.
  std::vector<std::string> texts = {"Ab ab_1 K k S s x9 -- 'q' (x) a.b\n\tc\r\n\v\f END."};
  const std::string& own = GetParam().text;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII. Rows with such bytes are left out, because the twin serves all-ASCII subjects.
  if (std::all_of(own.begin(), own.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    texts.push_back(own);
  }
  for (const std::string& t : texts) EXPECT_EQ(found(t, false), found(t, true)) << t;
}

// Some rows are easier to read with their sets worked out. "[a-c~~b-d]" is the symmetric
// difference, leaving a and d. In "[^a-z&&[^c]]" the negation applies to the finished
// intersection: a to z without c, turned round, accepts c and whatever is not a small letter, so
// "cAbc" gives "cA" and "c". "a*+a" still finds "aaa" because the outer plus repeats a group and
// can give back a letter, and "a{2}{3}" needs six letters in a row.
INSTANTIATE_TEST_SUITE_P(
    Regex, DialectMatches,
    testing::Values(
        // Unicode word characters and boundaries.
        MatchCase{R"((?i)\bcafé\b)", "UN CAFÉ NOIR", {"CAFÉ"}},
        MatchCase{R"((?i)\bcaf\b)", "un café", {}},
        MatchCase{R"(\w+)", "naïve café", {"naïve", "café"}},
        MatchCase{R"(\d+)", "١٢٣ and 45", {"١٢٣", "45"}},
        MatchCase{R"(a\sb)", "a\u00A0b", {"a\u00A0b"}},
        MatchCase{R"(\bx\B)", "xy x", {"x"}},
        // $ only at the very end unless (?m); (?m)^ after a final line feed.
        MatchCase{"a$", "a\na", {"a"}},
        MatchCase{"a$", "a\n", {}},
        MatchCase{"(?m)a$", "a\na\n", {"a", "a"}},
        MatchCase{R"(a\z)", "a\n", {}},
        MatchCase{R"(\Aa)", "aa", {"a"}},
        MatchCase{"^b", "a\nb", {}},
        MatchCase{"(?m)^b", "a\nb", {"b"}},
        // Flags.
        MatchCase{"(?i:a)b", "Ab AB ab", {"Ab", "ab"}},
        MatchCase{"a(?i)b|c", "aB C", {"aB", "C"}},
        MatchCase{"(?U)a+", "aaa", {"a", "a", "a"}},
        MatchCase{"(?U)a+?", "aaa", {"aaa"}},
        MatchCase{".", "\n", {}},
        MatchCase{"(?s).", "\n", {"\n"}},
        MatchCase{"(?is)A.B", "a\nb", {"a\nb"}},
        MatchCase{R"((?u)\w)", "é", {"é"}},
        MatchCase{"(?x) a b # a comment\n c", "abc", {"abc"}},
        MatchCase{"(?x)[a b]", " b", {"b"}},
        MatchCase{R"((?x)a\ b)", "a b", {"a b"}},
        MatchCase{"(?x: a )a b", "aa b", {"aa b"}},
        MatchCase{"(?x)a{ 1 , 2 }", "aa", {"aa"}},
        MatchCase{"# not a comment", "# not a comment", {"# not a comment"}},
        // Stacked repetitions are groups, never possessive.
        MatchCase{"a*+a", "aaa", {"aaa"}},
        MatchCase{"a{2}{3}", "aaaaa aaaaaa", {"aaaaaa"}},
        MatchCase{"a??b", "ab", {"ab"}},
        MatchCase{"a{1,2}?", "aa", {"a", "a"}},
        MatchCase{"(?:ab)+", "ababa", {"abab"}},
        MatchCase{R"(\b+x)", "x", {"x"}},
        // Escapes.
        MatchCase{R"(\x{e9}\u{E9}\u00e9\U000000E9\xe9)", "ééééé", {"ééééé"}},
        MatchCase{R"(\x41)", "A", {"A"}},
        MatchCase{R"(\v)", "\x0B\n", {"\x0B"}},
        MatchCase{R"(\t\n\r\f\a)", "\t\n\r\f\a", {"\t\n\r\f\a"}},
        MatchCase{R"(\.\#\ \&\~\-\}\])", ".# &~-}]", {".# &~-}]"}},
        MatchCase{R"(a}])", "a}]", {"a}]"}},
        MatchCase{R"(\$\^\*\+\?\(\)\|\[\{\\)", "$^*+?()|[{\\", {"$^*+?()|[{\\"}},
        // Unicode classes.
        MatchCase{R"(\p{gc=Lu}+)", "abCD", {"CD"}},
        MatchCase{R"(\p{Uppercase_Letter})", "aB", {"B"}},
        MatchCase{R"(\pL+)", "ab1c", {"ab", "c"}},
        MatchCase{R"(\p{Letter}+)", "ab1c", {"ab", "c"}},
        MatchCase{R"(\P{L}+)", "ab12c", {"12"}},
        MatchCase{R"(\p{^L}+)", "ab12c", {"12"}},
        MatchCase{R"(\p{Greek}+)", "abc αβγ", {"αβγ"}},
        MatchCase{R"(\p{sc=Greek}+)", "abc αβγ", {"αβγ"}},
        MatchCase{R"(\p{script!=Greek}+)", "abαβ", {"ab"}},
        MatchCase{R"(\p{Assigned}+)", "ab\u0378", {"ab"}},
        MatchCase{R"([\p{Lu}\d]+)", "aB1c", {"B1"}},
        // Character classes.
        MatchCase{"[[:alpha:]]+", "éab", {"ab"}},
        MatchCase{"[[:^alpha:]]+", "éab1", {"é", "1"}},
        MatchCase{"[[:digit:]x]+", "a1x2", {"1x2"}},
        MatchCase{"(?i)[[:upper:]]+", "aB", {"aB"}},
        MatchCase{"[[:foo:]]+", ":fo", {":fo"}},
        MatchCase{"[a-z&&[^aeiou]]+", "bcdea", {"bcd"}},
        MatchCase{R"([\w--\d]+)", "ab12cd", {"ab", "cd"}},
        MatchCase{"[a-c~~b-d]+", "abcd", {"a", "d"}},
        MatchCase{"[a-z&&b-y&&c-x]+", "abcx", {"cx"}},
        MatchCase{"[^a-z&&[^c]]+", "cAbc", {"cA", "c"}},
        MatchCase{"[a[bc]]+", "abcd", {"abc"}},
        MatchCase{"[a[^bc]]+", "abd", {"a", "d"}},
        MatchCase{"[^[^a]]", "ba", {"a"}},
        MatchCase{"[]a]+", "]a", {"]a"}},
        MatchCase{"[^]a]+", "]ab", {"b"}},
        MatchCase{"[-a]+", "-a", {"-a"}},
        MatchCase{"[a-]+", "-a", {"-a"}},
        MatchCase{"[--a]+", "-a", {"-a"}},
        MatchCase{"[a&&b]", "ab", {}},
        MatchCase{"[a-c&&]", "abc", {}},
        MatchCase{"[a-c--]+", "abcd", {"abc"}},
        MatchCase{"[~~a-c]+", "abcd", {"abc"}},
        MatchCase{"[^a-c&&]+", "abc", {"abc"}},
        MatchCase{"(?i)[[:^alpha:]]+", "aB1é", {"1é"}},
        MatchCase{"[^a&&b]+", "ab", {"ab"}},
        MatchCase{R"([\x{41}-\x{43}]+)", "ABCD", {"ABC"}},
        MatchCase{R"([\s\S]+)", "a\nb", {"a\nb"}},
        MatchCase{"[.$^|()*]+", ".$^|()*", {".$^|()*"}},
        // Special word boundaries.
        MatchCase{R"(\b{start}\w)", "ab cd", {"a", "c"}},
        MatchCase{R"(\w\b{end})", "ab cd", {"b", "d"}},
        MatchCase{R"(\<\w)", "ab cd", {"a", "c"}},
        MatchCase{R"(\w\>)", "ab cd", {"b", "d"}},
        MatchCase{R"(\b{start-half}a)", "ba a", {"a"}},
        MatchCase{R"(a\b{end-half})", "ab a", {"a"}},
        MatchCase{R"(\b{2}a)", "a", {"a"}},
        // Groups.
        MatchCase{"(?P<year>\\d{4})-(?<month>\\d\\d)", "on 2024-05-01", {"2024-05"}},
        MatchCase{"(a|ab)(c|bcd)", "abcd", {"abcd"}},
        MatchCase{"()", "", {""}},
        MatchCase{"(|a)+b", "aab", {"aab"}},
        MatchCase{"", "", {""}}));

// A Subject made once for several searches finds what the plain text finds,
// on ASCII text (the twin) and on text beyond ASCII alike.
TEST(Regex, SearchesOfASubjectFindWhatSearchesOfItsTextFind) {
  // The empty first alternative and the optional group bring in empty matches and groups that take
  // no part, the results most easily lost between two search paths.
  const std::vector<std::string> patterns = {R"(\w+)", R"((?i)\bk\w*)", R"((\w)(\w)?)", "|a"};
  const std::vector<std::string> texts = {"", "Ka ka", "\u212aa \u00e9t\u00e9 ka", "a"};
  for (const std::string& p : patterns) {
    const Regex re = *Regex::compile(p);
    for (const std::string& t : texts) {
      // Built once and shared by the three kinds of search below, so state left behind by one of
      // them would show up in the next.
      const Subject subject(t);
      // The generic parameter lets one body accept the Subject and the plain text, so both sides
      // of each comparison run the same steps.
      auto spans = [&](auto&& in) {
        std::vector<Span> out;
        re.for_each_span(in, 0, [&](Span s) {
          out.push_back(s);
          return true;
        });
        return out;
      };
      auto groups = [&](auto&& in) {
        std::vector<std::vector<std::optional<Span>>> out;
        re.for_each_match(in, 0, [&](const Match& m) {
          out.push_back(m.groups);
          return true;
        });
        return out;
      };
      auto first = [&](auto&& in) {
        // Starts at 1 where the text is longer than one byte. In the text that opens with the
        // Kelvin sign, a three-byte character, this offset falls inside the character, and both
        // forms have to give the same answer there too.
        auto m = re.find(in, 1 < t.size() ? 1 : 0);
        return m ? std::optional<Span>(m->whole) : std::nullopt;
      };
      EXPECT_EQ(spans(subject), spans(std::string_view(t))) << p << " on " << t;
      EXPECT_EQ(groups(subject), groups(std::string_view(t))) << p << " on " << t;
      EXPECT_EQ(first(subject), first(std::string_view(t))) << p << " on " << t;
    }
  }
}

// A search first looks for a tail every match ends with ("," onwards in
// "\w+,\s+\w+"), and gives up where it finds none; it must find exactly
// what the pattern finds without it: option settings, alternatives and
// assertions at the edges of the tail included.
TEST(Regex, NecessaryTailNeverChangesWhatIsFound) {
  // The patterns probe where a required tail could be derived wrongly. In "\w+(\,)?\s" and
  // "\w+\,*\w" the comma may be absent, so demanding it would lose matches. With "ab\,c|x\;" a
  // tail taken from one branch would rule out the other. Others change case sensitivity partway,
  // or put a boundary or anchor right beside the punctuation.
  const std::vector<std::string> patterns = {
      R"((?i)\b\w+(?:\s+\w+){0,3},\s+\w+(?:\s+\w+){0,3},\s+and\s+\w+)",
      R"((?i)\w+,\s+\w+(?:\s+\w+){0,3}\s+(?:and|or)\s+\w+)",
      R"((?:^|\s)(\([^)]*\)))",
      R"(a(?i)b\,c)",
      R"(ab\,c|x\;)",
      R"(\w+(\,)?\s)",
      R"(\w+(?:\,|\;)\s)",
      R"(\w+\,*\w)",
      R"(\w\b\,\b\w)",
      R"(\w+\.$)",
      R"((?m)\w+\.$)",
      R"(x\,^)",
      R"(\w+(?-i:\,)[[:alpha:]]+)",
      "\u00e9\\,\\w+",
  };
  const std::vector<std::string> texts = {
      "One, two, and three; (four) five. Six,seven",
      "ab,c AB,C aB,c ab;c x; X;",
      "word.\nnext.",
      "x,",
      "\u00e9,\u00e9t\u00e9 (caf\u00e9)",
      "",
  };
  for (const std::string& p : patterns) {
    const Regex re = *Regex::compile(p);
    for (const std::string& t : texts) {
      // Collects the results of all three entry points under one setting: full iteration from 0,
      // is_match from 1 and find from 2, with shorter texts falling back to 0. The later starts
      // matter because a tail lying before the start must not count as found.
      auto found = [&](bool tails) {
        detail::use_necessary_tails(tails);
        std::vector<std::pair<Span, std::vector<std::optional<Span>>>> out;
        re.for_each_match(t, 0, [&](const Match& m) {
          out.emplace_back(m.whole, m.groups);
          return true;
        });
        const bool is = re.is_match(t, 1 < t.size() ? 1 : 0);
        const auto first = re.find(t, 2 < t.size() ? 2 : 0);
        // Restored before the results are returned, so the comparison and the later tests run with
        // the shortcut on.
        detail::use_necessary_tails(true);
        return std::tuple(out, is, first ? std::optional<Span>(first->whole) : std::nullopt);
      };
      EXPECT_EQ(found(true), found(false)) << p << " on " << t;
    }
  }
}

// An empty match that touches the end of the previous match is dropped. "a*" on "baaa" gives the
// empty match at 0 and then 1 to 4, but no further one at 4. "a|" on "ab" skips the empty match at
// 1, right after the "a", and reports the one at 2. After an empty match the search advances by a
// whole character, so the two bytes of "é" give offsets 0 and 2 and not 1.
TEST(Regex, EmptyMatchesFollowTheIterationRule) {
  struct Case {
    std::string pattern, text;
    std::vector<Span> spans;
  };
  const Case cases[] = {
      {"|a", "a", {{0, 0}, {1, 1}}},
      {"a*", "baaa", {{0, 0}, {1, 4}}},
      {"", "é", {{0, 0}, {2, 2}}},
      {"a|", "ab", {{0, 1}, {2, 2}}},
      {"(?m)^", "a\n", {{0, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re) << re.error();
    EXPECT_EQ(all_spans(*re, c.text), c.spans) << c.pattern;
  }
}

TEST(Regex, StartOffsetLetsBoundariesLookBack) {
  auto re = Regex::compile(R"(\bb)");
  ASSERT_TRUE(re);
  // The boundary sees the "a" before the start offset, so "b" is not at the start of a word.
  // Cutting the text at the offset instead would wrongly produce a match.
  EXPECT_TRUE(all_spans(*re, "ab", 1).empty());
  EXPECT_EQ(all_spans(*re, "a b", 1), (std::vector<Span>{{2, 3}}));
  EXPECT_FALSE(re->find("ab", 1).has_value());
  // Offset 3 lies beyond the two bytes of the text; the answer is no match rather than an error.
  EXPECT_FALSE(re->is_match("ab", 3));
}

TEST(Regex, GroupNamesComeFromTheDialect) {
  auto re = Regex::compile(R"((?P<first>\w+) (\w+) (?<a.b[0]>\w+))");
  ASSERT_TRUE(re) << re.error();
  EXPECT_EQ(re->group_count(), 3u);
  // The list starts with group 1, and an unnamed group holds an empty string in its place. That is
  // why looking up the empty name further down must find nothing instead of returning group 2.
  EXPECT_EQ(re->group_names(), (std::vector<std::string>{"first", "", "a.b[0]"}));
  EXPECT_EQ(re->group_number("a.b[0]"), 3u);
  EXPECT_EQ(re->group_number("first"), 1u);
  EXPECT_FALSE(re->group_number(""));
  EXPECT_FALSE(re->group_number("second"));
}

// Offsets count from 0 and point at the construct to blame, not at the place where parsing gave
// up: an unclosed "(a" names 0, and a repeated group name points at the second group, at 8. Of 300
// opening parentheses, 250 are accepted and the next one, at offset 250, is refused; nested
// character classes stop at the same depth.
TEST(Regex, RejectedPatternsNameTheProblemAndItsOffset) {
  struct Case {
    std::string pattern, error;
  };
  const Case cases[] = {
      {"foo(?=bar)", "look-around is not supported at offset 3"},
      {"(?!a)", "look-around is not supported at offset 0"},
      {"a(?<=b)", "look-around is not supported at offset 1"},
      {"(?<!b)", "look-around is not supported at offset 0"},
      {"(*pla:a)", "look-around is not supported at offset 0"},
      {"(*negative_lookbehind:a)", "look-around is not supported at offset 0"},
      {R"((a)\1)", "back-references are not supported at offset 3"},
      {R"((a)\9)", "back-references are not supported at offset 3"},
      {R"((a)\g1)", "back-references are not supported at offset 3"},
      {R"((?<n>a)\k<n>)", "back-references are not supported at offset 7"},
      {"(?P<n>a)(?P=n)", "back-references are not supported at offset 8"},
      {"(?>a)", "atomic groups are not supported at offset 0"},
      {"(*atomic:a)", "atomic groups are not supported at offset 0"},
      {"a(?R)", "recursion is not supported at offset 1"},
      {"(a)(?1)", "recursion is not supported at offset 3"},
      {"(a)(?-1)", "recursion is not supported at offset 3"},
      {"(a)(?+1)", "recursion is not supported at offset 3"},
      {"(?<n>a)(?&n)", "recursion is not supported at offset 7"},
      {"(?P<n>a)(?P>n)", "recursion is not supported at offset 8"},
      {"(?(1)a|b)", "conditional groups are not supported at offset 0"},
      {"(?C1)a", "callouts are not supported at offset 0"},
      {"(*ACCEPT)", "backtracking control verbs are not supported at offset 0"},
      {"(*UTF)a", "backtracking control verbs are not supported at offset 0"},
      {"(?#note)", "comment groups are not supported: use (?x) and # comments at offset 0"},
      {"(?|a)", "branch reset groups are not supported at offset 0"},
      {R"(\Qa.b\E)", R"(\Q...\E quoting is not supported: escape each character at offset 0)"},
      {R"(a\K)", R"(\K is not supported at offset 1)"},
      {R"(\Ga)", R"(\G is not supported at offset 0)"},
      {R"(a\Z)", R"(\Z is not supported: use \z for the end of the text at offset 1)"},
      {R"(\X)", R"(\X is not supported at offset 0)"},
      {R"(\R)", R"(\R is not supported: use \r?\n at offset 0)"},
      {R"(\h)", R"(\h is not supported: use [\t\p{Zs}] at offset 0)"},
      {R"(\N)", R"(\N is not supported: use [^\n] at offset 0)"},
      {R"(\C)", R"(\C is not supported at offset 0)"},
      {R"([\C])", R"(\C is not supported at offset 1)"},
      {R"(\012)", "octal escapes are not supported: use \\x{...} at offset 0"},
      {R"([\0])", "octal escapes are not supported: use \\x{...} at offset 1"},
      {"a{,3}", "a counted repetition needs a minimum: write {0,n} instead of {,n} at offset 1"},
      {"a{x}", "a counted repetition needs a number, as in {2} or {1,3} at offset 1"},
      {"a{2", "unclosed counted repetition at offset 1"},
      {"a{2, 3}", "a counted repetition needs a number, as in {2} or {1,3} at offset 1"},
      {"a{3,2}", "invalid repetition range: the minimum is larger than the maximum at offset 1"},
      {"a{99999999999}", "repetition count is too large at offset 1"},
      {"*a", "repetition operator has nothing to repeat at offset 0"},
      {"a|*", "repetition operator has nothing to repeat at offset 2"},
      {"(+)", "repetition operator has nothing to repeat at offset 1"},
      {"(?i)*", "repetition operator has nothing to repeat at offset 4"},
      {"{2}", "repetition operator has nothing to repeat at offset 0"},
      {"(a", "unclosed group at offset 0"},
      {"a)", "unopened group: this ) has no matching ( at offset 1"},
      {"(?i", "unclosed group at offset 0"},
      {"[a", "unclosed character class at offset 0"},
      {"[a[b]", "unclosed character class at offset 0"},
      {"[]", "unclosed character class at offset 0"},
      {"[z-a]", "invalid character class range: the start is after the end at offset 1"},
      {R"([\d-z])", "invalid range boundary: a range needs a single character on each side at offset 1"},
      {R"([\b])", R"(escape \b is not allowed in a character class at offset 1)"},
      {R"(\y)", R"(unrecognized escape sequence \y at offset 0)"},
      {R"(\e)", R"(unrecognized escape sequence \e at offset 0)"},
      {R"(\é)", R"(unrecognized escape sequence \é at offset 0)"},
      {"a\\", "incomplete escape sequence: the pattern ends with \\ at offset 1"},
      {"(?z)", "unrecognized flag z at offset 2"},
      {"(?n)", "unrecognized flag n at offset 2"},
      {"(?ii)", "duplicate flag i at offset 3"},
      {"(?i-i)", "duplicate flag i at offset 4"},
      {"(?i-)", "dangling flag negation: expected a flag after - at offset 4"},
      {"(?--i)", "repeated flag negation at offset 3"},
      {"(?)", "empty flag group at offset 0"},
      {"(?-u)a", "Unicode mode cannot be turned off with (?-u) at offset 3"},
      {"(?'n'a)", "groups named with quotes are not supported: use (?<name>...) at offset 0"},
      {"(?P<>a)", "empty capture group name at offset 0"},
      {"(?P<1a>a)", "invalid character in capture group name at offset 4"},
      {"(?<a b>a)", "invalid character in capture group name at offset 4"},
      {"(?<ab", "unclosed capture group name at offset 0"},
      {"(?P<a>x)(?P<a>y)", "duplicate capture group name \"a\" at offset 8"},
      {"(?Px)", "unrecognized group syntax at offset 0"},
      {R"(\x{110000})", "escape is not a Unicode scalar value at offset 0"},
      {R"(\x{D800})", "escape is not a Unicode scalar value at offset 0"},
      {R"(\xZ1)", "expected 2 hexadecimal digits or {...} after \\x at offset 0"},
      {R"(\u12)", "expected 4 hexadecimal digits or {...} after \\u at offset 0"},
      {R"(\x{})", "empty hexadecimal escape at offset 0"},
      {R"(\x{12)", "unclosed hexadecimal escape at offset 0"},
      {R"(\x{1g})", "invalid hexadecimal digit in escape at offset 4"},
      {R"(\p{gc=Foo})", "unknown Unicode general category at offset 0"},
      {R"(\p{age=3.0})", "unknown Unicode property at offset 0"},
      {R"(\p{L)", "unclosed Unicode class at offset 0"},
      {R"(\p{})", "empty Unicode class name at offset 0"},
      {R"(\p{a\b})", "invalid Unicode class name at offset 0"},
      {R"(\b{middle})", R"(unrecognized word boundary \b{middle} at offset 0)"},
      {"\xff", "the pattern is not valid UTF-8 at offset 0"},
      // Errors PCRE2 finds in a well-formed translation, mapped back.
      {R"(ab\p{NotAProperty})", R"(unknown property after \P or \p at offset 2)"},
      {"ab{70000}", "number too big in {} quantifier at offset 2"},
      {std::string(300, '('), "nesting is too deep at offset 250"},
      {"x[a~~b~~c~~d~~e~~f~~g~~h~~i]", "character class is too complex at offset 1"},
      {std::string(260, '[') + "a", "nesting is too deep at offset 250"},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_FALSE(re.has_value()) << c.pattern;
    // The table leaves out the common prefix, which is added here.
    EXPECT_EQ(re.error(), "regex parse error: " + c.error) << c.pattern;
  }
}

// A name without braces runs as far as it can, so "$1a" asks for a group called "1a" and expands
// to nothing, while "${1}a" gives "helloa". Unknown names, numbers too large for any group and
// "${}" also expand to nothing. A dollar sign that starts no reference stays as written, as does
// the unclosed "${1". Inside braces "+1" and "01" are both read as group 1.
TEST(Regex, ExpandFollowsTheTemplateRules) {
  struct Case {
    std::string pattern, text, tmpl, expected;
  };
  const Case cases[] = {
      {R"((\w+) (\w+))", "hello world", "$2 $1", "world hello"},
      {R"((\w+) (\w+))", "hello world", "$0!", "hello world!"},
      {R"((\w+) (\w+))", "hello world", "$$1", "$1"},
      {R"((\w+) (\w+))", "hello world", "$1a", ""},
      {R"((\w+) (\w+))", "hello world", "${1}a", "helloa"},
      {R"((\w+) (\w+))", "hello world", "${+1}", "hello"},
      {R"((\w+) (\w+))", "hello world", "${01}", "hello"},
      {R"((\w+) (\w+))", "hello world", "$9|$99999999999999999999|${}", "||"},
      {R"((\w+) (\w+))", "hello world", "a$", "a$"},
      {R"((\w+) (\w+))", "hello world", "$ x $-", "$ x $-"},
      {R"((\w+) (\w+))", "hello world", "${1", "${1"},
      {R"((?P<first>\w+) (?<second>\w+))", "hello world", "$second, ${first}", "world, hello"},
      {R"((?P<first>\w+) (?<second>\w+))", "hello world", "$firstx", ""},
      {"(a)|(b)", "b", "[$1][$2]", "[][b]"},
      {"(?i)(très)", "TRÈS", "«$1»", "«TRÈS»"},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern);
    ASSERT_TRUE(re) << re.error();
    auto m = re->find(c.text);
    ASSERT_TRUE(m) << c.pattern;
    // The match holds offsets and no copies of the words, so expand needs the same text that was
    // searched.
    EXPECT_EQ(re->expand(c.tmpl, *m, c.text), c.expected) << c.tmpl;
  }
}

TEST(Regex, LimitHitIsReportedNotTakenForNoMatch) {
  // A run of 40 letters can be cut into pieces in 2 to the power of 39 ways, and the "!" at the
  // end makes all of them fail at "$". Backtracking through them would take far too long, so the
  // search has to stop at the limit.
  auto re = Regex::compile(R"((\w+\s?)+$)");
  ASSERT_TRUE(re);
  std::string text(40, 'a');
  text += "!";
  MatchStatus status = MatchStatus::Ok;
  // The return value alone cannot tell the two outcomes apart: an empty result means no match or a
  // search cut short. Callers that care have to pass the status or, when iterating, look at the
  // returned one.
  EXPECT_FALSE(re->find(text, 0, &status));
  EXPECT_EQ(status, MatchStatus::LimitExceeded);
  EXPECT_EQ(re->for_each_span(text, 0, [](Span) { return true; }), MatchStatus::LimitExceeded);
}

// PCRE2's JIT does not count empty alternatives against the match limit: a
// chain of groups of them (found by fuzzing) ran for minutes. Patterns with
// empty alternatives run on the interpreter, which stops at the limit.
TEST(Regex, EmptyAlternativesStayWithinTheMatchLimit) {
  const std::string pattern = R"~~((?:^|\s)(|x|||||||||||||EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|||||||||&|||||||||#|:^|\s)(|x||||||EEEEEEEEEEEEE|||||||||&|||||||||#|:^|\s)(|x||||||||||||||||&|||||||||#||||||||||||\s)(|x||||||EEEEEEEEEEEEE|||||||||&|||||||||#|:^|\s)(|x|||EEEE|||||||||&|||||||||#|:^|\s)(|x||||||EEEEEEEEEEEEE|||||||||&|||||||||#|:^|\s)(|x||||||||||||||||&|||||||||#||||||||||||\s)(|x||||||EEEEEEEEEEEEE|||||||||&|||||||||#|:^|\s)(|x||||||||||||||||&|||||||||#EEEEEEEE|||||||||&|||||||||#|:^|\s)(#|:^|\s)(|x||||||||||||||||&|||||||||#EEEEEEEE|||||||||&|||||||||#|:^|\s)(|x||||||||||||||||&|||||||||#|||||||||||||(?:gr|0170909&\|EEEEEEEEEEEEEEEEEEEEEEEEE||||||&|||||||||#|:^|\+)(0112499)]+\)))~~";
  const std::string text = "Se\x01""/ion b9(!\x00""\x00""\x00""\x00""\x00""\x00""(+\x00""\x00""\x00""\x00""\x00""\x00""\x00""Z|||||||||||||&|||||||||#EEEEEEEE|||||||||&|||||||||#|:^|\\s)(#|:^|\\s)(|x||||||||||||||||&|||||||||#EEEEEEEE|||||||||&|||||||||#|:^|\\s)(|x||||||||||||||||&|||||||||#|||||||||||||(?:gr|0170909&\\|EEEEEEEEEEEEEEEEEEEEEEEEE||||||&|||||||||#|:^|\\+)(0112499)]+\\))'\n---\n=====\nSe\x01""/ion b9(!\x00""\x00""\x00""\x00""\x00""\x00""(+\x00""\x00""\x00""\x00""\x00""\x00""\x00""Z) a|+||||||||\x05""|) \x00""\x00""\x00""\x00""\x00""\x01""$--\nid: s\nengi0170908&8|| ?:gr|01EEEEEEEEEEEEEEEE0000000014383820049610112499)]+\\))'\n---\n=====\nSection b9(!\x00""\x00""\x00""\x00""\x00""\x00""(+\x00""\x00""\x00""\x00""\x00""\x00""\x00""Z) a|]||||||||\x05""|)\x00""\x00""\x00""\x00""\x00""\x00""\x01""$--\nid: s\nengi0170908&888";
  auto re = Regex::compile(pattern);
  ASSERT_TRUE(re.has_value()) << re.error();
  // Starts as Ok so that the check below proves the search wrote to it.
  MatchStatus status = MatchStatus::Ok;
  re->find(text, 0, &status);
  EXPECT_EQ(status, MatchStatus::LimitExceeded);
  // Such patterns still find what they should, only without the JIT.
  EXPECT_EQ(all_matches(*Regex::compile("a(|b)"), "ab a"), (std::vector<std::string>{"a", "a"}));
  // In "a(|b)" above the empty alternative comes first, so the "b" is not taken. Here "xy" and "z"
  // are found, and the empty match after the "z" is dropped because it touches the match before
  // it.
  EXPECT_EQ(all_matches(*Regex::compile("(?:x|)y|z|"), "xyz"), (std::vector<std::string>{"xy", "z"}));
}

TEST(Regex, SearchesMayNestInsideIterationCallbacks) {
  // A pattern with many groups needs match data larger than the default, so
  // the inner search must not reuse the outer search's match data.
  std::string many;
  // Forty optional groups that take no text here: they raise the group count and leave the "b" as
  // the one letter that has to match.
  for (int i = 0; i < 40; ++i) many += "(x?)";
  auto inner = Regex::compile(many + "b");
  auto outer = Regex::compile("a");
  ASSERT_TRUE(inner && outer);
  std::vector<Span> spans;
  outer->for_each_match("a b a b", 0, [&](const Match& m) {
    // Runs while the outer iteration is still under way. From offset 1 it finds the "b" at 2 and
    // from offset 5 the one at 6. If it overwrote the outer match data, the outer search would
    // lose its place, and the spans 0 to 1 and 4 to 5 checked at the end would come out wrong.
    auto in = inner->find("a b a b", m.whole.end);
    EXPECT_TRUE(in.has_value());
    // The whole match is not counted among the groups.
    EXPECT_EQ(in->groups.size(), 40u);
    spans.push_back(m.whole);
    return true;
  });
  EXPECT_EQ(spans, (std::vector<Span>{{0, 1}, {4, 5}}));
  // Whole-match iteration and is_match work for patterns of any group count.
  EXPECT_EQ(all_spans(*inner, "b b").size(), 2u);
  EXPECT_TRUE(inner->is_match("b"));
}

}  // namespace
}  // namespace brevix::core

namespace brevix::core {
namespace {

// A pattern counts as nested when a group that can run more than once contains a repetition with
// no upper limit. So "(.*a){12}" qualifies despite its fixed count, while "(a+)?" and "(a+){1}"
// run at most once and do not. The check has to read the syntax properly: parentheses that are
// escaped or inside a class are plain characters, a "]" at the start of a class belongs to it, and
// the braces of "\p{L}" are no count. The unclosed "x{2", which compile refuses, must simply give
// false.
TEST(Regex, NestedRepetitionIsFound) {
  struct Case {
    const char* pattern;
    bool nested;
  };
  for (const Case& c : std::vector<Case>{
           {"(.*a){12}$", true},
           {"(a+)+", true},
           {"(?:x|y*)*z", true},
           {"((ab)*c)+", true},
           {"(a*){2,}", true},
           {"(\\w+\\s?)+$", true},
           {"(a+)?", false},
           {"(a+){1}", false},
           {"(ab){3}", false},
           {"\\b(?:in order to|prior to)\\b", false},
           {"a+b*c{2,}", false},
           {"[(]a+[)]+", false},
           {"\\(a+\\)+", false},
           {"[]a+(]*", false},
           {"\\p{L}+(\\p{Lu}){2}", false},
           {"(?i)(foo|bar)+ baz", false},
           {"x{2", false},
       }) {
    EXPECT_EQ(has_nested_repetition(c.pattern), c.nested) << c.pattern;
  }
}

}  // namespace
}  // namespace brevix::core
