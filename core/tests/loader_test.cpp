/*
 * Checks the rule loader from single texts up to whole packages, comparing most error messages
 * character for character. Rule texts built by rule_file and phrase go to parse_rule through one
 * parameterised test, so a change in wording, in the order of checks or in a reported position
 * fails a case. Later tests look at the parsed record, at the scanners for skill sections and
 * capture references, and at manifests. Packages are then loaded from a temporary folder and from
 * embedded text, where a rule's id gains the package name and its source gains a path.
 */
#include "brevix/core/loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brevix/core/rule_set.h"

namespace brevix::core {
namespace {

namespace fs = std::filesystem;

// A rule file: the front-matter lines between fences, then the body.
std::string rule_file(std::string_view front, std::string_view body = "") {
  // The closing fence is glued straight onto front, so front must be empty or end in a newline;
  // otherwise the fence would join its last line and not be seen. An empty front gives
  // "---\n---\n".
  return "---\n" + std::string(front) + "---\n" + std::string(body);
}

constexpr std::string_view kPhrase = "id: x\nengine: phrase\n";
// Three entries per list is the smallest number an inferential rule accepts, so cases using this
// text fail for the reason they test and not for a short list.
constexpr std::string_view kInferentialExamples =
    "flag_examples: [a, b, c]\npass_examples: [d, e, f]\n";

// Returns a whole file that ends right after the closing fence and its newline, so a caller can
// append a body with +. With an empty rest the rule is still refused, because it has no patterns.
std::string phrase(std::string_view rest) { return rule_file(std::string(kPhrase) + std::string(rest)); }

// One refused rule file and the message it must give. The text has to fail to parse: the test
// stops on a file that is accepted.
struct ErrorCase {
  std::string text;
  std::string error;  // the one-line rendering, for source "r.md"
};

// GoogleTest finds this overload by argument type and uses it to show a failing parameter.
// PrintToString escapes newlines and odd bytes, so the text stays on one line in the report.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

// Carries no state of its own. The suites below share its single test body and differ in their
// prefix, which must be unique for this fixture.
class RuleFileErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RuleFileErrors, RenderExactly) {
  // The source name given here becomes the start of the message, which is why the expected strings
  // begin with "r.md: ".
  auto r = parse_rule("r.md", GetParam().text);
  // Has to stop the test and not merely record a failure, since the next line reads error(), which
  // is valid only when the result holds no rule.
  ASSERT_FALSE(r.has_value()) << GetParam().text;
  EXPECT_EQ(r.error().render(), GetParam().error) << GetParam().text;
}

// The keys in the order the loader prints them. Messages are compared exactly, so adding, renaming
// or moving a front-matter key means changing this text as well. It is a std::string so that
// string literals can be joined to it with +.
const std::string kAllKeys =
    "`id`, `engine`, `scope`, `severity`, `intent`, `description`, `rationale`, `docs`, "
    "`message`, `examples`, `patterns`, `allow_context`, `threshold`, `metric`, `params`, "
    "`direction`, `granularity`, `rubric`, `flag_examples`, `pass_examples`, `explanation`";

// The opening fence must be the very first thing in the file: a byte order mark before it or text
// after it on the same line counts as no fence at all. A lone "---" without a newline does count
// as an opening fence, so that case complains about the closing one. Bytes that are not UTF-8 are
// reported as a YAML error even though both fences are in place.
INSTANTIATE_TEST_SUITE_P(
    Splitting, RuleFileErrors,
    testing::Values(
        ErrorCase{"", "r.md: frontmatter: a rule file must start with YAML frontmatter between --- fences"},
        ErrorCase{"id: x\n---\n", "r.md: frontmatter: a rule file must start with YAML frontmatter between --- fences"},
        ErrorCase{"\xEF\xBB\xBF---\nid: x\n---\n", "r.md: frontmatter: a rule file must start with YAML frontmatter between --- fences"},
        ErrorCase{"--- x\n---\n", "r.md: frontmatter: a rule file must start with YAML frontmatter between --- fences"},
        ErrorCase{"---\nid: x\nengine: phrase\n", "r.md: frontmatter: missing closing --- fence"},
        ErrorCase{"---", "r.md: frontmatter: missing closing --- fence"},
        ErrorCase{"---\nid: \xff\n---\n", "r.md: invalid YAML: file is not valid UTF-8"}));

INSTANTIATE_TEST_SUITE_P(
    Yaml, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file(""), "r.md: invalid YAML: EOF while parsing a value"},
        ErrorCase{rule_file("# only a comment\n\n"), "r.md: invalid YAML: EOF while parsing a value"},
        ErrorCase{rule_file("{}\n"), "r.md: missing required field `id`"},
        ErrorCase{rule_file("id: x\n"), "r.md: missing required field `engine`"},
        ErrorCase{rule_file("engine: phrase\nid:\n  - x\n"),
                  "r.md: invalid YAML: id: invalid type: a list, expected a string at line 3 column 3"},
        ErrorCase{phrase("colour: red\n"),
                  "r.md: colour: unknown field `colour`, expected one of " + kAllKeys + " at line 3 column 1"},
        ErrorCase{rule_file("colour: red\n"),
                  "r.md: colour: unknown field `colour`, expected one of " + kAllKeys},
        ErrorCase{rule_file("id: x\nid: y\nengine: phrase\n"),
                  "r.md: invalid YAML: duplicate field `id` at line 2 column 1"},
        ErrorCase{rule_file("- id\n"),
                  "r.md: invalid YAML: invalid type: a list, expected a mapping of rule settings"},
        ErrorCase{rule_file("id: [x\n"),
                  "r.md: invalid YAML: did not find expected ',' or ']' at line 2 column 1, while "
                  "parsing a flow sequence at line 1 column 5"},
        ErrorCase{rule_file("id: x\n  engine: y\n"),
                  "r.md: invalid YAML: mapping values are not allowed in this context at line 2 column 9"},
        ErrorCase{rule_file("id: *a\n"), "r.md: invalid YAML: unknown anchor at line 1 column 5"},
        ErrorCase{phrase("patterns:\n  - a\n  - message: m\n"),
                  "r.md: invalid YAML: patterns[1]: data did not match any variant of untagged enum "
                  "PatternDef at line 5 column 5"},
        ErrorCase{phrase("patterns:\n  - 123\n"),
                  "r.md: invalid YAML: patterns[0]: data did not match any variant of untagged enum "
                  "PatternDef at line 4 column 5"},
        ErrorCase{phrase("patterns:\n  - [a, b]\n"),
                  "r.md: invalid YAML: patterns[0]: data did not match any variant of untagged enum "
                  "PatternDef at line 4 column 5"},
        ErrorCase{phrase("patterns:\n  - pattern: a\n    fix: ~\n"),
                  "r.md: invalid YAML: patterns[0]: data did not match any variant of untagged enum "
                  "PatternDef at line 4 column 5"},
        ErrorCase{phrase("patterns:\n  - pattern: a\n    fix_template: $0\n    fixTemplate: $0\n"),
                  "r.md: invalid YAML: patterns[0]: data did not match any variant of untagged enum "
                  "PatternDef at line 4 column 5"},
        ErrorCase{phrase("patterns: a\n"),
                  "r.md: invalid YAML: patterns: invalid type: string \"a\", expected a list of "
                  "patterns at line 3 column 11"},
        ErrorCase{phrase("examples: 5\n"),
                  "r.md: invalid YAML: examples: data did not match any variant of untagged enum "
                  "OneOrMany at line 3 column 11"},
        ErrorCase{phrase("examples:\n  - bad: a\n    good: b\n  - bad: c\n"),
                  "r.md: invalid YAML: examples: data did not match any variant of untagged enum "
                  "OneOrMany at line 4 column 3"},
        ErrorCase{phrase("allow_context:\n  pattern: a\n  window: 1\n  note: n\n"),
                  "r.md: invalid YAML: allow_context: unknown field `note`, expected `pattern` or "
                  "`window` at line 6 column 3"},
        ErrorCase{phrase("allow_context:\n  pattern: a\n"),
                  "r.md: invalid YAML: allow_context: missing field `window` at line 4 column 3"},
        ErrorCase{phrase("allow_context:\n  pattern: a\n  window: -1\n"),
                  "r.md: invalid YAML: allow_context.window: invalid value: integer `-1`, expected a "
                  "whole number of 0 or more at line 5 column 11"},
        ErrorCase{phrase("allow_context:\n  pattern: a\n  window: 1.5\n"),
                  "r.md: invalid YAML: allow_context.window: invalid type: floating point `1.5`, "
                  "expected a whole number of 0 or more at line 5 column 11"},
        ErrorCase{phrase("allow_context:\n  pattern: a\n  window: \"1\"\n"),
                  "r.md: invalid YAML: allow_context.window: invalid type: string \"1\", expected a "
                  "whole number of 0 or more at line 5 column 11"},
        ErrorCase{phrase("allow_context: [a]\n"),
                  "r.md: invalid YAML: allow_context: invalid type: a list, expected a mapping with "
                  "`pattern` and `window` at line 3 column 16"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: \"x\"\n"),
                  "r.md: invalid YAML: threshold: invalid type: string \"x\", expected a number at "
                  "line 3 column 12"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: true\n"),
                  "r.md: invalid YAML: threshold: invalid type: boolean `true`, expected a number at "
                  "line 3 column 12"},
        ErrorCase{rule_file("id: x\nengine: statistical\nparams:\n  max_words: many\n"),
                  "r.md: invalid YAML: params.max_words: invalid type: string \"many\", expected a "
                  "number at line 4 column 14"},
        ErrorCase{rule_file("id: x\nengine: statistical\nparams:\n  a: 1\n  a: 2\n"),
                  "r.md: invalid YAML: params: duplicate entry with key \"a\" at line 5 column 3"},
        ErrorCase{rule_file("id: x\nengine: inferential\nflag_examples: [a, [b]]\n"),
                  "r.md: invalid YAML: flag_examples[1]: invalid type: a list, expected a string at "
                  "line 3 column 20"},
        ErrorCase{rule_file("id: x\n---\nengine: phrase\n"),
                  "r.md: missing required field `engine`"},
        ErrorCase{rule_file("id: x\n--- engine: phrase\n"),
                  "r.md: invalid YAML: deserializing from YAML containing more than one document is "
                  "not supported"},
        ErrorCase{rule_file("id: x\n...\nengine: phrase\n"),
                  "r.md: invalid YAML: did not find expected <document start> at line 3 column 1"}));

// Several cases hold two faults to fix the order of checks. "bad id" with engine regex reports the
// id, and a bad scope is reported although the rule has no patterns either. Likewise allow_context
// on a density rule comes before its absent threshold. An id with no value is treated as an empty
// string and refused as a name, not as a missing field. Values are compared with case, so Phrase
// and Error fail. The echoed id is escaped again: a, tab, b, backslash prints as "a\tb\\".
INSTANTIATE_TEST_SUITE_P(
    CommonFields, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file("id: a b\nengine: phrase\n"),
                  "r.md: id: \"a b\" is not a valid rule name — use a bare name like no-em-dash (no "
                  "slashes or spaces; the package prefix is added automatically)"},
        ErrorCase{rule_file("id: core/x\nengine: phrase\n"),
                  "r.md: id: \"core/x\" is not a valid rule name — use a bare name like no-em-dash "
                  "(no slashes or spaces; the package prefix is added automatically)"},
        ErrorCase{rule_file("id:\nengine: phrase\n"),
                  "r.md: id: \"\" is not a valid rule name — use a bare name like no-em-dash (no "
                  "slashes or spaces; the package prefix is added automatically)"},
        ErrorCase{rule_file("id: \"a\\tb\\\\\"\nengine: phrase\n"),
                  "r.md: id: \"a\\tb\\\\\" is not a valid rule name — use a bare name like no-em-dash "
                  "(no slashes or spaces; the package prefix is added automatically)"},
        ErrorCase{rule_file("id: bad id\nengine: regex\n"),
                  "r.md: id: \"bad id\" is not a valid rule name — use a bare name like no-em-dash "
                  "(no slashes or spaces; the package prefix is added automatically)"},
        ErrorCase{rule_file("id: x\nengine: regex\n"),
                  "r.md: engine: \"regex\" is not an engine — use phrase, leading, density, "
                  "statistical, inferential, or structure"},
        ErrorCase{rule_file("id: x\nengine: Phrase\n"),
                  "r.md: engine: \"Phrase\" is not an engine — use phrase, leading, density, "
                  "statistical, inferential, or structure"},
        ErrorCase{phrase("scope: everywhere\n"),
                  "r.md: scope: \"everywhere\" is not a scope — use prose, text, or all"},
        ErrorCase{phrase("severity: Error\n"),
                  "r.md: severity: \"Error\" is not a severity — use error, warning, or suggestion"},
        ErrorCase{phrase("intent: humour\n"),
                  "r.md: intent: \"humour\" is not an intent — use style or detection"},
        ErrorCase{phrase("granularity: word\n"),
                  "r.md: granularity: \"word\" is not a granularity — use sentence, paragraph, or "
                  "document"},
        ErrorCase{rule_file("id: x\nengine: density\nallow_context:\n  pattern: a\n  window: 1\n"),
                  "r.md: allow_context: allow_context only applies to phrase rules — this rule uses "
                  "the density engine"},
        ErrorCase{phrase("direction: above\n"),
                  "r.md: direction: direction only applies to statistical rules — this rule uses the "
                  "phrase engine"}));

// Patterns left out and patterns left null give the same message. Regex offsets count from 0 in
// the pattern itself: in (\w)\1 the back-reference starts at offset 4, and the quoted copy doubles
// each backslash. Template references are checked against the groups the pattern defines: (b) has
// groups 0 and 1, so $2 is out of range. Both (?P<a>x) and (?<b>z) define names, and the message
// lists them. A bad template is reported under fixTemplate even when the file spells it
// fix_template.
INSTANTIATE_TEST_SUITE_P(
    Phrase, RuleFileErrors,
    testing::Values(
        ErrorCase{phrase(""),
                  "r.md: patterns: a phrase rule needs at least one pattern — add a patterns list"},
        ErrorCase{phrase("patterns:\n"),
                  "r.md: patterns: a phrase rule needs at least one pattern — add a patterns list"},
        ErrorCase{phrase("patterns:\n  - ok\n  - 'a(?=b)'\n"),
                  "r.md: patterns[1]: invalid regex \"a(?=b)\": regex parse error: look-around is not "
                  "supported at offset 1"},
        ErrorCase{phrase("patterns:\n  - '(\\w)\\1'\n"),
                  "r.md: patterns[0]: invalid regex \"(\\\\w)\\\\1\": regex parse error: "
                  "back-references are not supported at offset 4"},
        ErrorCase{phrase("patterns:\n  - pattern: a\n    fix: b\n    fixTemplate: c\n"),
                  "r.md: patterns[0].fixTemplate: a pattern may set `fix` (literal) or `fixTemplate` "
                  "(capture-group interpolation), not both"},
        ErrorCase{phrase("patterns:\n  - a\n  - pattern: (b)\n    fix_template: $2\n"),
                  "r.md: patterns[1].fixTemplate: fix references capture group $2, but the pattern "
                  "only defines groups 0..1 (0 is the whole match)"},
        ErrorCase{phrase("patterns:\n  - pattern: (b)\n    fixTemplate: ${name}\n"),
                  "r.md: patterns[0].fixTemplate: fix references named capture group \"name\", which "
                  "the pattern does not define — known named groups: []"},
        ErrorCase{phrase("patterns:\n  - pattern: (?P<a>x)(y)(?<b>z)\n    fixTemplate: $a$c\n"),
                  "r.md: patterns[0].fixTemplate: fix references named capture group \"c\", which "
                  "the pattern does not define — known named groups: [\"a\", \"b\"]"},
        ErrorCase{phrase("patterns: [a]\nallow_context:\n  pattern: (\n  window: 1\n"),
                  "r.md: allow_context.pattern: invalid regex \"(\": regex parse error: unclosed "
                  "group at offset 0"}));

// The pattern a)|(b is refused although it would balance if placed inside another pair of
// parentheses. Each pattern must therefore compile by itself, and the offset in the message refers
// to the pattern as written. The index is that of the list item, so the good first entry makes the
// bad one patterns[1].
INSTANTIATE_TEST_SUITE_P(
    Leading, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file("id: x\nengine: leading\n"),
                  "r.md: patterns: a leading rule needs at least one sentence-opener pattern — add a "
                  "patterns list"},
        ErrorCase{rule_file("id: x\nengine: leading\npatterns: [ok, '(']\n"),
                  "r.md: patterns[1]: invalid regex \"(\": regex parse error: unclosed group at "
                  "offset 0"},
        ErrorCase{rule_file("id: x\nengine: leading\npatterns: ['a)|(b']\n"),
                  "r.md: patterns[0]: invalid regex \"a)|(b\": regex parse error: unopened group: "
                  "this ) has no matching ( at offset 1"}));

// A null threshold counts as absent. A given one must be finite and not below zero, so -0.25, NaN
// and infinity are refused, and the message echoes the number in plain form. The pattern count
// must be exactly one: an absent list is reported as 0 found and [a, b] as 2.
INSTANTIATE_TEST_SUITE_P(
    Density, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file("id: x\nengine: density\npatterns: [a]\n"),
                  "r.md: missing required field `threshold`"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: ~\npatterns: [a]\n"),
                  "r.md: missing required field `threshold`"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: -1\npatterns: [a]\n"),
                  "r.md: threshold: -1 is not a valid threshold — use a non-negative number of "
                  "matches per 1000 words, like 8"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: -0.25\npatterns: [a]\n"),
                  "r.md: threshold: -0.25 is not a valid threshold — use a non-negative number of "
                  "matches per 1000 words, like 8"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: .nan\npatterns: [a]\n"),
                  "r.md: threshold: NaN is not a valid threshold — use a non-negative number of "
                  "matches per 1000 words, like 8"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: .inf\npatterns: [a]\n"),
                  "r.md: threshold: inf is not a valid threshold — use a non-negative number of "
                  "matches per 1000 words, like 8"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: 1\npatterns: [a, b]\n"),
                  "r.md: patterns: a density rule needs exactly one pattern — found 2"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: 1\n"),
                  "r.md: patterns: a density rule needs exactly one pattern — found 0"},
        ErrorCase{rule_file("id: x\nengine: density\nthreshold: 1\npatterns: ['[a']\n"),
                  "r.md: patterns[0]: invalid regex \"[a\": regex parse error: unclosed character "
                  "class at offset 0"}));

// The faults are checked in a fixed order. A bad max_words is reported for triad-density before
// its absent threshold, and a threshold is asked for before a direction. For triad-density a
// threshold of -2 passes, since it need only be finite, and the complaint moves on to the
// direction. A run length must be whole and at least 1. A max_words of 0.5 is too small, though
// 1.5 is accepted further down. A direction is refused for sentence-length, which is not a
// document-level metric.
INSTANTIATE_TEST_SUITE_P(
    Statistical, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file("id: x\nengine: statistical\n"), "r.md: missing required field `metric`"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: speed\n"),
                  "r.md: metric: \"speed\" is not a known metric — use sentence-length, "
                  "repetitive-openers, sentence-length-variance, cadence-autocorrelation, "
                  "repeated-opener-density, triad-density, or paired-adjective-rate"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: sentence-length\nparams:\n  run_length: 2.5\n"),
                  "r.md: params.run_length: 2.5 is not a valid run length — use a whole number of at "
                  "least 1"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: sentence-length\nparams:\n  run_length: 0\n"),
                  "r.md: params.run_length: 0 is not a valid run length — use a whole number of at "
                  "least 1"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: sentence-length\nparams:\n  max_words: 0.5\n"),
                  "r.md: params.max_words: 0.5 is not a valid sentence length — use a positive number "
                  "of words like 45"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: triad-density\nparams:\n  max_words: -.inf\n"),
                  "r.md: params.max_words: -inf is not a valid sentence length — use a positive "
                  "number of words like 45"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: sentence-length\ndirection: above\n"),
                  "r.md: direction: direction only applies to document-level metrics, not "
                  "sentence-length"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: triad-density\ndirection: above\n"),
                  "r.md: missing required field `threshold`"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: triad-density\nthreshold: .inf\n"),
                  "r.md: threshold: inf is not a valid threshold — use a finite number"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: triad-density\nthreshold: -2\n"),
                  "r.md: missing required field `direction`"},
        ErrorCase{rule_file("id: x\nengine: statistical\nmetric: triad-density\nthreshold: 2\ndirection: up\n"),
                  "r.md: direction: \"up\" is not a direction — use above or below"}));

// A rubric key made of blanks still counts as set: the body "Judge the text." is not used in its
// place, and the rule fails as if it had no rubric. Each list needs at least 3 entries. Severity
// error is refused here although it is a valid severity for other engines.
INSTANTIATE_TEST_SUITE_P(
    Inferential, RuleFileErrors,
    testing::Values(
        ErrorCase{rule_file("id: x\nengine: inferential\n" + std::string(kInferentialExamples)),
                  "r.md: missing required field `rubric`"},
        ErrorCase{rule_file("id: x\nengine: inferential\nrubric: '   '\n" +
                                std::string(kInferentialExamples),
                            "Judge the text.\n"),
                  "r.md: missing required field `rubric`"},
        ErrorCase{rule_file("id: x\nengine: inferential\nrubric: r\nflag_examples: [a, b]\n"
                            "pass_examples: [d, e, f]\n"),
                  "r.md: flag_examples: an inferential rule needs at least 3 flag_examples — found 2"},
        ErrorCase{rule_file("id: x\nengine: inferential\nrubric: r\nflag_examples: [a, b, c]\n"),
                  "r.md: pass_examples: an inferential rule needs at least 3 pass_examples — found 0"},
        ErrorCase{rule_file("id: x\nengine: inferential\nrubric: r\nseverity: error\n" +
                            std::string(kInferentialExamples)),
                  "r.md: severity: \"error\" is too severe for an inferential rule — judge findings "
                  "are advisory; use warning or suggestion"}));

TEST(ParseRule, CrlfAndLfFilesGiveTheSameRecord) {
  const std::string lf = "---\nid: x\nengine: phrase\npatterns:\n  - a\n---\nWhy.\n\nMore.\n";
  std::string crlf;
  // Each line feed becomes a carriage return and line feed. Both branches are std::string so that
  // the conditional has a single type.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto a = parse_rule("a.md", lf);
  auto b = parse_rule("b.md", crlf);
  ASSERT_TRUE(a && b);
  // The two texts were parsed under different source names, so equal records also show that the
  // source is not part of the record.
  EXPECT_EQ(*a, *b);
  // The body loses its outer blank space but keeps the empty line inside. Through the equality
  // above, this also proves that no carriage return is left in the CRLF version.
  EXPECT_EQ(a->explanation, "Why.\n\nMore.");
  // Fences may carry spaces or tabs: the opening one ends in two spaces, the closing one is
  // indented and ends in a tab. Other text on the fence line is not allowed, as the "--- x" case
  // shows.
  auto spaced = parse_rule("c.md", "---  \nid: x\nengine: phrase\npatterns: [a]\n  ---\t\n");
  ASSERT_TRUE(spaced) << spaced.error().render();
  EXPECT_EQ(spaced->id, "x");
}

// One phrase rule mixes the forms a value can take: plain and quoted strings, three ways to write
// null, both example shapes, both pattern shapes and a hexadecimal number. The extra note keys
// inside an example and a pattern are skipped, while the same key inside allow_context is an error
// in the Yaml cases.
TEST(ParseRule, ReadsEveryKeyIntoTheRecord) {
  auto r = parse_rule("r.md", rule_file(R"(# a comment
id: 123
engine: phrase
scope: prose
severity: info
intent: style
description: "Avoid: stock phrases"
rationale: ~
docs: null
message:
examples:
  - bad: We delve.
    good: We examine.
    note: ignored
  - [Bad two, Good two]
patterns:
  - (?i)\bdelve\b
  - pattern: '(\w+) and (\w+)'
    message: m
    suggestion: s
    fix_template: $2 and $1
    note: ignored
  - pattern: x
    fix: "y"
allow_context:
  pattern: \d–\d
  window: 0x10
explanation: From the key.
)"));
  ASSERT_TRUE(r) << r.error().render();
  // The unquoted 123 would be a number in YAML, but a string field takes the text as written.
  EXPECT_EQ(r->id, "123");
  // The severity check lets info through and the record keeps that spelling.
  EXPECT_EQ(r->severity, "info");
  EXPECT_EQ(r->scope, "prose");
  EXPECT_EQ(r->intent, "style");
  EXPECT_EQ(r->description, "Avoid: stock phrases");
  // A tilde, the word null and an empty value all leave the field unset. That differs from an
  // empty string, which counts as set.
  EXPECT_FALSE(r->rationale);
  EXPECT_FALSE(r->docs);
  EXPECT_FALSE(r->message);
  // A mapping with bad and good and a two-item list end up as the same kind of record.
  EXPECT_EQ(r->examples, (std::vector<RuleExample>{{"We delve.", "We examine."},
                                                    {"Bad two", "Good two"}}));
  ASSERT_EQ(r->patterns.size(), 3u);
  // A bare list item stays a plain string. It is not turned into a detailed pattern with empty
  // fields, so code that reads patterns has to handle both forms.
  EXPECT_EQ(r->patterns[0], PatternDef{std::string(R"((?i)\bdelve\b)")});
  // The members are filled by position: pattern, message, suggestion, literal fix, fix template.
  // The fix_template spelling lands in the last one and the literal fix stays unset, as a pattern
  // may have one or the other.
  EXPECT_EQ(r->patterns[1], (PatternDef{DetailedPattern{R"((\w+) and (\w+))", "m", "s",
                                                        std::nullopt, "$2 and $1"}}));
  EXPECT_EQ(r->patterns[2], (PatternDef{DetailedPattern{"x", {}, {}, "y", {}}}));
  // The window 0x10 is read as hexadecimal, giving 16. The pattern is an unquoted YAML value,
  // where a backslash has no special meaning, so it arrives unchanged.
  EXPECT_EQ(r->allow_context, (AllowContextDef{"\\d–\\d", 16}));
  EXPECT_EQ(r->explanation, "From the key.");  // a blank body keeps the key
}

TEST(ParseRule, ExamplesTakeOneOrMany) {
  struct Case {
    std::string yaml;
    std::vector<RuleExample> examples;
  };
  // A flat list of two strings is one bad and good pair, not two examples; several pairs need a
  // list of lists or of mappings. An empty list and a null value both give no examples.
  const Case cases[] = {
      {"examples:\n  bad: a\n  good: b\n", {{"a", "b"}}},
      {"examples: [a, b]\n", {{"a", "b"}}},
      {"examples:\n  - {bad: a, good: b}\n  - {bad: c, good: d}\n", {{"a", "b"}, {"c", "d"}}},
      {"examples:\n  - [a, b]\n  - [c, d]\n", {{"a", "b"}, {"c", "d"}}},
      {"examples: []\n", {}},
      {"examples:\n", {}},
  };
  for (const Case& c : cases) {
    // The patterns line is there because a phrase rule without patterns is refused before its
    // examples could be compared.
    auto r = parse_rule("r.md", phrase("patterns: [a]\n" + c.yaml));
    ASSERT_TRUE(r) << c.yaml << r.error().render();
    EXPECT_EQ(r->examples, c.examples) << c.yaml;
  }
}

TEST(ParseRule, NumbersAndNulls) {
  auto r = parse_rule("r.md", rule_file("id: x\nengine: statistical\nmetric: triad-density\n"
                                        "threshold: 8\ndirection: below\nparams:\n"
                                        "  run_length: 3\n  max_words: 1.5\n  other: -2e1\n"));
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->threshold, 8.0);
  // Names that the loader does not check, such as other, are kept in the map. -2e1 is read as -20.
  // Exact comparison works because these values have exact double forms.
  EXPECT_EQ(r->params, (std::map<std::string, double>{{"max_words", 1.5}, {"other", -20}, {"run_length", 3}}));

  // Negative zero is not less than zero, so it passes the non-negative check that refuses -0.25.
  auto zero = parse_rule("r.md", rule_file("id: x\nengine: density\nthreshold: -0.0\npatterns: [a]\n"
                                           "description: ''\nscope: ~\n"));
  ASSERT_TRUE(zero) << zero.error().render();
  // An empty quoted string is kept as a set value, while the null scope on the next line is unset.
  EXPECT_EQ(zero->description, "");
  EXPECT_FALSE(zero->scope);
}

TEST(ParseRule, BodyBecomesExplanationOfNonInferentialRules) {
  // The appended body wins over the explanation key and is trimmed at both ends. A blank body
  // would leave the key in place.
  auto r = parse_rule("r.md", phrase("patterns: [a]\nexplanation: key\n") + "\n  The body.  \n\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->explanation, "The body.");
}

TEST(ParseRule, InferentialBodySuppliesRubricAndExamples) {
  // The lines sit on the edges of the section rules. A heading needs exactly two hashes, and its
  // case and trailing spaces do not matter. An item starts with a dash or star and a space, and
  // may be indented.
  const std::string body =
      "Judge whether the text hedges.\n"
      "\n"
      "### Not a section\n"
      "## FLAG Examples  \n"
      "- It may perhaps rain.\n"
      "* \"Quoted\" stays quoted.\n"
      "-no space, not an item\n"
      "- \n"
      "  - Indented item.\n"
      "- Fourth.\n"
      "## Pass examples\n"
      "- It rains.\n"
      "- We agree.\n"
      "- The term ends.\n"
      "- Payment is due.\n"
      "## Notes\n"
      "Back in the rubric.\n";
  auto r = parse_rule("r.md", rule_file("id: x\nengine: inferential\nseverity: warning\n", body));
  ASSERT_TRUE(r) << r.error().render();
  // Text outside the two example sections goes to the rubric in file order. The unknown heading
  // Notes ends the pass list and is kept along with the line after it.
  EXPECT_EQ(r->rubric, "Judge whether the text hedges.\n\n### Not a section\n## Notes\nBack in the rubric.");
  // Of six lines in the section, four become items. The one without a space after its dash and the
  // one with nothing after it are dropped without an error. Quotation marks inside an item are
  // kept.
  EXPECT_EQ(r->flag_examples, (std::vector<std::string>{"It may perhaps rain.", "\"Quoted\" stays quoted.",
                                                        "Indented item.", "Fourth."}));
  EXPECT_EQ(r->pass_examples,
            (std::vector<std::string>{"It rains.", "We agree.", "The term ends.", "Payment is due."}));
  // For an inferential rule the body is used up as rubric and examples, so it does not become the
  // explanation as it does for other engines.
  EXPECT_FALSE(r->explanation);

  // Keys win over the body; only empty lists are filled from it.
  auto keyed = parse_rule("r.md", rule_file("id: x\nengine: inferential\nrubric: From the key.\n"
                                            "flag_examples: [a, b, c]\n",
                                            body));
  ASSERT_TRUE(keyed) << keyed.error().render();
  EXPECT_EQ(keyed->rubric, "From the key.");
  EXPECT_EQ(keyed->flag_examples, (std::vector<std::string>{"a", "b", "c"}));
  // The flag list came from its key and keeps three entries, while the pass list had no key and
  // takes the body's four. The choice is made per field, not for the whole body.
  EXPECT_EQ(keyed->pass_examples.size(), 4u);
}

TEST(ParseRule, AcceptedEdgeCases) {
  // Near misses of the error cases. Spaces around an id are accepted while one inside is not. In
  // $$1 the doubled dollar is an escape, so the template refers only to groups 1 and 0, which (a)
  // defines. A density threshold of 0 is the lowest allowed. A NaN threshold passes for
  // repetitive-openers, although a document-level metric such as triad-density refuses infinity.
  const std::string cases[] = {
      rule_file("id: '  padded  '\nengine: phrase\npatterns: [a]\n"),
      phrase("patterns:\n  - pattern: (a)\n    fixTemplate: $$1 ${1} $0\n"),
      rule_file("id: x\nengine: density\nthreshold: 0\npatterns: [a]\n"),
      rule_file("id: x\nengine: statistical\nmetric: sentence-length\nparams:\n  max_words: 1.5\n"),
      rule_file("id: x\nengine: statistical\nmetric: repetitive-openers\nthreshold: .nan\n"),
      rule_file("id: x\nengine: leading\npatterns: ['in (?:order|short)']\n"),
  };
  for (const std::string& text : cases) {
    auto r = parse_rule("r.md", text);
    // The condition keeps error() from being read on a good result, because the streamed text is
    // worked out when the check fails. EXPECT lets the remaining cases run after a failure.
    EXPECT_TRUE(r) << text << (r ? "" : r.error().render());
  }
}

TEST(SkillSections, SplitsRubricAndLists) {
  // Starts inside a section with no rubric text before it, then leaves and enters sections again.
  // The word plain in the pass section is no list item and must vanish from both the list and the
  // rubric.
  std::vector<std::string_view> lines = {"## flag examples", "- a", "## Other", "text", "## pass examples",
                                         "* b", "plain"};
  SkillSections s = extract_skill_sections(lines);
  EXPECT_EQ(s.rubric, "## Other\ntext");
  EXPECT_EQ(s.flag_examples, std::vector<std::string>{"a"});
  EXPECT_EQ(s.pass_examples, std::vector<std::string>{"b"});
  // No lines at all is valid input and gives an empty rubric.
  EXPECT_EQ(extract_skill_sections({}).rubric, "");
}

// A reference is either a group number or a name, and the scan returns them in template order
// without knowing which groups a pattern has.
TEST(CaptureRefs, ScanFindsReferencesInOrder) {
  struct Case {
    std::string tmpl;
    std::vector<CaptureRef> refs;
  };
  // Without braces, a reference takes the longest run of letters, digits and underscores, so $1a
  // is the name "1a" and not group 1 followed by a. Digits alone are a number: $007 is 7. Twenty
  // nines do not fit the number type and fall back to a name. A doubled dollar, a dollar at the
  // end, an unclosed brace and a dollar before a dash or an accented letter give nothing, while
  // ${} gives an empty name.
  const Case cases[] = {
      {"$1 and ${name}", {{1u}, {std::string("name")}}},
      {"$$1 $", {}},
      {"${+3}${}${ab", {{3u}, {std::string("")}}},
      {"$1a $_x $007", {{std::string("1a")}, {std::string("_x")}, {7u}}},
      {"$99999999999999999999", {{std::string("99999999999999999999")}}},
      {"$-1 $é", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_capture_refs(c.tmpl), c.refs) << c.tmpl;
}

TEST(Manifest, ParsesAndValidates) {
  auto m = parse_manifest("style.yaml", "name: firm\nversion: 1.0\ndescription: House rules\n");
  ASSERT_TRUE(m) << m.error().render();
  EXPECT_EQ(m->name, "firm");
  // The version is kept as text. Read as a number, 1.0 could be printed back as 1.
  EXPECT_EQ(m->version, "1.0");
  EXPECT_EQ(m->description, "House rules");

  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"name: a/b\nversion: '1'\n",
       "style.yaml: name: \"a/b\" is not a valid package name — use a bare name like core (no "
       "slashes or spaces)"},
      {"name: my rules\nversion: '1'\n",
       "style.yaml: name: \"my rules\" is not a valid package name — use a bare name like core (no "
       "slashes or spaces)"},
      {"name: core\nversion: '1'\nauthor: me\n",
       "style.yaml: author: unknown field `author`, expected one of `name`, `version`, "
       "`description` at line 3 column 1"},
      {"name: core\n", "style.yaml: missing required field `version`"},
      {"", "style.yaml: invalid YAML: EOF while parsing a value"},
      {"core\n", "style.yaml: invalid YAML: invalid type: string \"core\", expected a mapping with "
                 "`name` and `version`"},
      {"name: \xc3\n", "style.yaml: invalid YAML: file is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto r = parse_manifest("style.yaml", c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error);
  }
}

// A package directory written into a fresh temporary folder.
class PackageDir : public testing::Test {
 protected:
  // The folder is named after the running test, so tests of this fixture do not share files.
  // Clearing it first matters when an earlier run stopped before its TearDown.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("brevix-pkg-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Also runs when an ASSERT ends the test early, so the folder is removed in that case too.
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file that already exists, which lets a test swap one file and load again. Binary
  // mode writes the bytes as given, without newline translation. The stream is a temporary and
  // closes at the end of the statement, so the content is on disk before the next load.
  void write(const std::string& rel, const std::string& text) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // With no argument the result ends in a separator, because joining an empty path adds one. The
  // loader must cope with that: the error paths are expected to hold a single separator before
  // style.yaml.
  std::string path(const std::string& rel = "") const { return (dir_ / rel).string(); }

  fs::path dir_;
};

// The smallest rule that loads. The id goes in unquoted and must be a bare name; the package
// prefix is added when the set is built.
std::string simple_rule(std::string_view id) {
  return rule_file("id: " + std::string(id) + "\nengine: phrase\npatterns: [a]\n");
}

// Joins source and full id in the set's own order, so one comparison covers the path, the package
// prefix and the sorting.
std::vector<std::string> sources(const RuleSet& set) {
  std::vector<std::string> out;
  for (const RuleEntry& e : set.rules()) out.push_back(e.source + " " + e.meta.id);
  return out;
}

// The files are written out of order. The ones that must be skipped hold no valid rule, so reading
// one by mistake would make the load fail. The test needs a file system that tells b.md from B.md.
TEST_F(PackageDir, LoadsRuleFilesInPathOrder) {
  write("style.yaml", "name: firm\nversion: '1'\n");
  write("rules/b.md", simple_rule("second"));
  write("rules/a.md", simple_rule("first"));
  write("rules/B.md", simple_rule("capital"));
  write("rules/notes.txt", "not a rule");
  // The extension is compared with case, so .MD does not count. The next file is named .md, which
  // the file system library treats as a name without extension.
  write("rules/A.MD", "not a rule either");
  write("rules/.md", "hidden, no extension");
  write("rules/.gitkeep", "");
  write("rules/sub/x.md", "not searched");
  auto set = RuleSet::load_dir(path());
  ASSERT_TRUE(set) << set.error().render();
  // Names sort by character code, which puts the capital B before a and b. Files in the sub folder
  // are not looked at.
  EXPECT_EQ(sources(*set), (std::vector<std::string>{path("rules/B.md") + " firm/capital",
                                                     path("rules/a.md") + " firm/first",
                                                     path("rules/b.md") + " firm/second"}));
}

TEST_F(PackageDir, WithoutRulesFolderHasNoRules) {
  write("style.yaml", "name: firm\nversion: '1'\n");
  auto set = RuleSet::load_dir(path());
  ASSERT_TRUE(set) << set.error().render();
  EXPECT_TRUE(set->rules().empty());
  // A rules folder that exists but holds no rule file must behave like an absent one: an empty set
  // and no error.
  write("rules/.gitkeep", "");
  set = RuleSet::load_dir(path());
  ASSERT_TRUE(set) << set.error().render();
  EXPECT_TRUE(set->rules().empty());
}

// The steps build on one another. Each changes a little of the same folder and loads again, so
// their order matters and a fault from an earlier step must be replaced before the next one can
// show.
TEST_F(PackageDir, ErrorsNameTheFile) {
  auto missing = RuleSet::load_dir(path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), path("style.yaml") + ": No such file or directory");

  write("style.yaml", "name: firm\nversion: '1'\n");
  write("rules/a.md", simple_rule("same"));
  write("rules/b.md", simple_rule("same"));
  auto dup = RuleSet::load_dir(path());
  ASSERT_FALSE(dup);
  // Ids are compared with the package prefix. The file that sorts first is named as the first
  // definition.
  EXPECT_EQ(dup.error().render(), "duplicate rule id \"firm/same\": defined in " + path("rules/a.md") +
                                      " and " + path("rules/b.md"));

  write("rules/b.md", rule_file("id: b\nengine: phrase\n"));
  auto bad = RuleSet::load_dir(path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(),
            path("rules/b.md") + ": patterns: a phrase rule needs at least one pattern — add a patterns list");

  // Read from disk, bad bytes give the message without "invalid YAML: ", unlike the same text
  // given straight to parse_rule.
  write("rules/b.md", "---\nid: \xff\n---\n");
  auto binary = RuleSet::load_dir(path());
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().render(), path("rules/b.md") + ": file is not valid UTF-8");

  // The file has to go first, since a folder cannot be made where a file of that name exists.
  fs::remove(dir_ / "rules/b.md");
  fs::create_directories(dir_ / "rules/b.md");
  auto folder = RuleSet::load_dir(path());
  ASSERT_FALSE(folder);
  // A folder whose name ends in .md is not skipped. It is opened like a rule file and the system's
  // error is passed on.
  EXPECT_EQ(folder.error().render(), path("rules/b.md") + ": Is a directory");

  // The folder rules/b.md is still there and would fail too. Getting the name error shows that the
  // manifest is checked before the rules are read.
  write("style.yaml", "name: firm/x\nversion: '1'\n");
  auto name = RuleSet::load_dir(path());
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().render(), path("style.yaml") +
                                       ": name: \"firm/x\" is not a valid package name — use a bare "
                                       "name like core (no slashes or spaces)");
}

// Every file of a folder goes through the reader it is given; what the
// reader refuses is an Io error naming that file.
TEST_F(PackageDir, FilesAreReadThroughTheGivenReader) {
  write("style.yaml", "name: firm\nversion: '1'\n");
  write("rules/a.md", simple_rule("first"));
  write("rules/b.md", simple_rule("second"));
  std::vector<std::string> asked;
  // Records the path and the limit's label before deciding, so the refused file appears in the
  // list too. The return type is written out because the two returns have different types.
  auto refuse_b = [&](const std::string& p, const ReadLimit& limit) -> std::expected<std::string, std::string> {
    asked.push_back(p + " " + limit.what);
    if (p.ends_with("b.md")) return std::unexpected("refused here");
    return read_whole_file(p, limit);
  };
  auto set = RuleSet::load_dir(path(), refuse_b);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().render(), path("rules/b.md") + ": refused here");
  // The order shows the flow of a load: the manifest comes first, then the rule files in path
  // order up to the one refused.
  EXPECT_EQ(asked, (std::vector<std::string>{path("style.yaml") + " a package manifest",
                                             path("rules/a.md") + " a rule file",
                                             path("rules/b.md") + " a rule file"}));
}

// A value echoed in a message is cut at 200 characters, wherever it was
// read: a file that is one long string, a long key, a long number, a long id.
TEST(LoadError, EchoedValuesAreCut) {
  // Returns an empty string when the text is accepted. The size check below would let that pass,
  // but the search for the cut value then fails, so an accepted text is still noticed.
  auto message = [](bool rule, const std::string& text) {
    if (rule) {
      auto r = parse_rule("r.md", text);
      return r ? std::string() : r.error().render();
    }
    auto m = parse_manifest("s.yaml", text);
    return m ? std::string() : m.error().render();
  };
  // Half a million characters, far beyond the limit, so a value echoed in full could not slip
  // under the size check.
  const std::string k(500'000, 'k'), ones(500'000, '1');
  // The long key has 1000 characters because YAML allows at most 1024 for a key written on one
  // line. The long id ends in a space and an x, and the space is what makes it invalid.
  const struct {
    const char* name;
    bool rule;
    std::string text;
    char repeated;  // the character the long value repeats
  } cases[] = {
      {"a manifest that is one string", false, k, 'k'},
      {"a long key", false, "name: a\nversion: '1'\n" + k.substr(0, 1000) + ": 1\n", 'k'},
      {"a long number", true, rule_file("id: a\nengine: phrase\npatterns: " + ones + "\n"), '1'},
      {"a long id", true, rule_file("id: " + k + " x\nengine: phrase\npatterns: [a]\n"), 'k'},
  };
  for (const auto& c : cases) {
    const std::string m = message(c.rule, c.text);
    // Three times 200 is 600 bytes. Two cut copies of a key take a little over 400, which leaves
    // room for the rest of the message.
    EXPECT_LT(m.size(), 3 * kMaxEchoedChars) << c.name << ": " << m.substr(0, 400);  // a key shows twice
    // The repeated run must be followed at once by the ellipsis, which shows that the value was
    // cut and marked.
    EXPECT_NE(m.find(std::string(kMaxEchoedChars, c.repeated) + "\u2026"), std::string::npos) << c.name << ": " << m;
  }
  // The ellipsis goes inside the closing quote, and the limit counts the characters of the value,
  // not the quotes.
  EXPECT_EQ(core::quoted(k), "\"" + std::string(kMaxEchoedChars, 'k') + "\u2026\"");
}

TEST(ParseRuleFile, UnreadableFileIsAnIoError) {
  // A path that cannot be opened gives an error value with the system's text, using the path
  // itself as the source.
  auto r = parse_rule_file("/nonexistent/brevix/rule.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(), "/nonexistent/brevix/rule.md: No such file or directory");
}

TEST(Embedded, LoadsTheRulesFolderInPathOrder) {
  // The file table below holds views, not copies, so these strings must outlive it.
  const std::string b = simple_rule("bee"), a = simple_rule("ay");
  // Listed out of order to show that the set is sorted by path and not kept in table order. The
  // entries holding junk would fail to parse, so a good result means they were skipped, by the
  // same rules as on disk: directly in rules, with a lowercase extension.
  std::vector<std::pair<std::string_view, std::string_view>> files = {
      {"rules/b.md", b},          {"style.yaml", "name: core\nversion: '1'\n"},
      {"rules/a.md", a},          {"rules/.gitkeep", ""},
      {"rules/sub/c.md", "junk"}, {"rules/D.MD", "junk"},
      {"README.md", "junk"},
  };
  auto set = RuleSet::from_embedded(files);
  ASSERT_TRUE(set) << set.error().render();
  // Embedded sources get the prefix builtin/, which sets them apart from files on disk in
  // messages.
  EXPECT_EQ(sources(*set), (std::vector<std::string>{"builtin/rules/a.md core/ay",
                                                     "builtin/rules/b.md core/bee"}));
}

TEST(Embedded, ErrorsNameTheEmbeddedFile) {
  using Files = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Case {
    Files files;
    std::string error;
  };
  // Kept in a variable because the cases hold views into it.
  const std::string manifest = "name: core\nversion: '1'\n";
  // The manifest must match by its whole path: style.yaml/x does not stand in for it. Bad bytes in
  // an embedded file are caught by the parser, so the message has "invalid YAML: ", which the
  // folder loader leaves out.
  const Case cases[] = {
      {{{"rules/a.md", "x"}}, "builtin/style.yaml: embedded file not found"},
      {{{"style.yaml/x", "x"}}, "builtin/style.yaml: embedded file not found"},
      {{{"style.yaml", "name: \xff"}}, "builtin/style.yaml: invalid YAML: file is not valid UTF-8"},
      {{{"style.yaml", manifest}, {"rules/a.md", "\xc0"}},
       "builtin/rules/a.md: invalid YAML: file is not valid UTF-8"},
      {{{"style.yaml", manifest}, {"rules/a.md", "no fence"}},
       "builtin/rules/a.md: frontmatter: a rule file must start with YAML frontmatter between --- "
       "fences"},
      {{{"style.yaml", "name: core\n"}}, "builtin/style.yaml: missing required field `version`"},
  };
  for (const Case& c : cases) {
    auto set = RuleSet::from_embedded(c.files);
    ASSERT_FALSE(set) << c.error;
    EXPECT_EQ(set.error().render(), c.error);
  }
}

TEST(Embedded, MergingADirectoryThatRedefinesARuleNamesBothFiles) {
  const std::string rule = simple_rule("no-hedging");
  auto core = RuleSet::from_embedded({{"style.yaml", "name: core\nversion: '1'\n"}, {"rules/no-hedging.md", rule}});
  // Builds a set from an already parsed rule with its own path, so the source name r given to
  // parse_rule does not reach the message. The result is read unchecked, which works because
  // simple_rule gives a valid rule for this id. The shared package name core is what makes the ids
  // clash.
  auto other = RuleSet::from_parts("core", {{"/tmp/x/rules/no-hedging.md", *parse_rule("r", rule)}});
  ASSERT_TRUE(core && other);
  // The other set is moved into the merge, so it must not be used afterwards.
  auto merged = core->merge(std::move(*other));
  ASSERT_FALSE(merged);
  // The file of the set that merge is called on is named first, then the one being added.
  EXPECT_EQ(merged.error().render(),
            "duplicate rule id \"core/no-hedging\": defined in builtin/rules/no-hedging.md and "
            "/tmp/x/rules/no-hedging.md");
}

TEST(LoadError, QuotedFormAndNumbers) {
  EXPECT_EQ(quoted("a\"b\\c\n\t\x01\x7f"), "\"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\"");
  // Printable characters outside ASCII stay as they are, while the control character U+0085
  // between them is escaped.
  EXPECT_EQ(quoted("é\u0085–"), "\"é\\u{85}–\"");
  // A byte that is not part of valid UTF-8 is shown as \x and its value, so even broken input
  // gives a readable message.
  EXPECT_EQ(quoted("\xff"), "\"\\xff\"");
  struct Case {
    double d;
    std::string text;
  };
  // Numbers are written without an exponent, however large or small: 1e21 becomes a 1 with 21
  // zeros and 1e-7 becomes 0.0000001. Whole values have no decimal point, which is why a threshold
  // of -1 is echoed as -1.
  const Case cases[] = {{-1, "-1"},     {2.5, "2.5"},   {0, "0"},         {0.001, "0.001"},
                        {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
                        {std::nan(""), "NaN"},            {HUGE_VAL, "inf"},
                        {-HUGE_VAL, "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(format_number(c.d), c.text);
}

}  // namespace
}  // namespace brevix::core
