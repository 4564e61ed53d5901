/*
 * Drives the statistical engine with short generated texts and checks the exact spans and messages
 * it reports. Small builders make the rule and the text, `found` runs the rule and reduces each
 * diagnostic to its covered text and message, and mostly table-driven tests compare that with a
 * literal list. The two per-sentence metrics report on the sentence concerned. The five document
 * metrics give one report when their value lies strictly on the chosen side of a threshold. The
 * last tests cover number formatting and the errors raised while a rule is built.
 */
#include "engines/statistical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_test_util.h"

namespace brevix::core {
namespace {

using namespace testing;

// Empty `params` leave what `rule` set up untouched, so such tests run on the engine's defaults,
// which the cases below show to be 45 words for a sentence and three sentences for a run of
// openers.
RuleDef stat_rule(std::string metric, std::map<std::string, double> params = {}) {
  RuleDef d = rule("s", "statistical");
  d.metric = std::move(metric);
  if (!params.empty()) d.params = std::move(params);
  return d;
}

// Document metrics need both a threshold and a direction; BuildErrors checks that a rule lacking
// either is refused. The direction names the side that is reported: 105 with `below` reports a
// variance of 0.
RuleDef doc_rule(std::string metric, double threshold, std::string direction) {
  RuleDef d = stat_rule(std::move(metric));
  d.threshold = threshold;
  d.direction = std::move(direction);
  return d;
}

// A sentence "Word word ... word." of `n` words.
std::string sentence(std::size_t n, std::string_view first = "Word") {
  // The first word is written before the loop, which adds n - 1 more: 3 gives "Word word word.".
  // Passing 0 still yields one word.
  std::string s(first);
  for (std::size_t i = 1; i < n; ++i) s += " word";
  return s + ".";
}

// The default separator keeps the sentences in one paragraph, which matters because a paragraph
// break resets a run of openers.
std::string join(const std::vector<std::string>& sentences, std::string_view sep = " ") {
  std::string out;
  for (const std::string& s : sentences) {
    // Tests the output rather than the position, so a leading empty string would bring no
    // separator with it.
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// A diagnostic cut down to what most comparisons need. The position is dropped, so a test that
// cares where a span starts has to call `run_rules` itself.
struct Found {
  std::string text;
  std::string message;
  // EXPECT_EQ on vectors of this type relies on this comparison, which covers both members.
  friend bool operator==(const Found&, const Found&) = default;
};

// googletest finds this operator by argument-dependent lookup and prints both members when a
// comparison fails, so it has to stay in the namespace of Found.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.text << ", " << f.message << "}";
}

// Results keep the order in which `run_rules` gives them, so expected lists are order-sensitive.
// An empty vector means that the rule reported nothing.
std::vector<Found> found(std::string_view text, RuleDef def, const LintOptions& options = {}) {
  std::vector<Found> out;
  for (const Diagnostic& d : run_rules(text, {std::move(def)}, options)) {
    // These three checks apply to every test that uses this helper: a statistical finding carries
    // no fix, suggestion or weight. They are non-fatal, so the remaining diagnostics are still
    // collected.
    EXPECT_FALSE(d.fix);
    EXPECT_FALSE(d.suggestion);
    EXPECT_FALSE(d.weight);
    out.push_back({std::string(text_of(text, d)), d.message});
  }
  return out;
}

// The limit is the greatest length that passes. By default 45 words stay silent and 46 report,
// with the whole sentence, period included, as the span.
TEST(StatisticalEngine, SentenceLength) {
  const std::string s45 = sentence(45);
  const std::string s46 = sentence(46);
  // Numbers count as words, punctuation does not.
  const std::string s44_and_number =
      sentence(44).substr(0, sentence(44).size() - 1) + ", 12 \u2014 !";
  EXPECT_EQ(found(s45, stat_rule("sentence-length")), std::vector<Found>{});
  EXPECT_EQ(found(s46, stat_rule("sentence-length")),
            (std::vector<Found>{{s46, "Sentence is 46 words; consider shortening it."}}));
  // The 44 words and "12" make 45, which the default limit lets through. The same text against a
  // limit of 44 then shows that the number was really counted.
  EXPECT_EQ(found(s44_and_number, stat_rule("sentence-length")), std::vector<Found>{});
  EXPECT_EQ(
      found(s44_and_number, stat_rule("sentence-length", {{"max_words", 44}})),
      (std::vector<Found>{{s44_and_number, "Sentence is 45 words; consider shortening it."}}));
  // A run's threshold replaces max_words.
  const std::string s31 = sentence(31);
  EXPECT_EQ(found(s31, stat_rule("sentence-length"), with_threshold("s", 30)),
            (std::vector<Found>{{s31, "Sentence is 31 words; consider shortening it."}}));
  // Sentences are judged one at a time: the one with 31 words reports, while its neighbour with 30
  // equals the limit and does not.
  EXPECT_EQ(
      found(s31 + " " + sentence(30), stat_rule("sentence-length"), with_threshold("s", 30)).size(),
      1u);
}

// A report lands on the sentence that completes the run, and counting then starts afresh. Six
// sentences opening with "The" therefore report at the third and the sixth, and four report just
// once.
TEST(StatisticalEngine, RepetitiveOpeners) {
  const std::string three = "Three consecutive sentences begin with \u201cthe\u201d.";
  struct Case {
    std::string text;
    std::map<std::string, double> params;
    std::vector<Found> expected;
  };
  // The rows also pin how the count is written: 2 and 3 appear as words, 1 and 11 as digits. The
  // last row needs lower-casing beyond ASCII, since its three openers differ in the case of
  // accented letters.
  const std::vector<Case> cases = {
      {"The court erred. The record is clear. The remedy is reversal.",
       {},
       {{"The remedy is reversal.", three}}},
      {"The a. The b. The c. The d.", {}, {{"The c.", three}}},
      {"The a. The b. The c. The d. The e. The f.", {}, {{"The c.", three}, {"The f.", three}}},
      // Openers are compared in lower case; a leading number or quotation
      // mark is passed over to the first word.
      {"The court erred. THE record is clear. \u201cThe remedy\u201d is reversal.",
       {},
       {{"\u201cThe remedy\u201d is reversal.", three}}},
      {"The a. 12 the b. The c.", {}, {{"The c.", three}}},
      // A sentence without a word breaks the run.
      {"The a. The b. 12. The c.", {}, {}},
      {"The a. Then b. The c.", {}, {}},
      // A paragraph break resets the run.
      {"Intro. The a. The b.\n\nThe c.", {}, {}},
      {"The a. The b.",
       {{"run_length", 2}},
       {{"The b.", "Two consecutive sentences begin with \u201cthe\u201d."}}},
      {"The a. A b.",
       {{"run_length", 1}},
       {{"The a.", "1 consecutive sentences begin with \u201cthe\u201d."},
        {"A b.", "1 consecutive sentences begin with \u201ca\u201d."}}},
      {join(std::vector<std::string>(11, "So it goes.")),
       {{"run_length", 11}},
       {{"So it goes.", "11 consecutive sentences begin with \u201cso\u201d."}}},
      {"\u00c9t\u00e9 a. \u00c9T\u00c9 b. \u00c9t\u00e9 c.",
       {},
       {{"\u00c9t\u00e9 c.", "Three consecutive sentences begin with \u201c\u00e9t\u00e9\u201d."}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.text, stat_rule("repetitive-openers", c.params)), c.expected) << c.text;
  }
}

// Short texts give no report. The sentence-based metrics are silent at seven sentences and report
// at eight; among the word-based ones, a 7-word text is silent and a 50-word text reports.
// Thresholds of -1 make a measured rate of zero show up in a message.
TEST(StatisticalEngine, DocumentMetrics) {
  // Equal lengths give a variance of 0. The eight sentences also form seven neighbouring pairs
  // that all share an opener, so the repeated-opener rate is 7 / 7 = 1.00.
  const std::string uniform = join(std::vector<std::string>(8, sentence(9)));
  const std::string seven = join(std::vector<std::string>(7, sentence(9)));
  std::vector<std::string> alternating;
  // Lengths run 2, 4, 2, 4 and so on, so the mean is 3 and each sentence is 1 away from it. The
  // variance is 8 / 8 = 1.00, dividing by the full count. Autocorrelation between neighbours sums
  // seven products of -1 and divides by 8, giving -0.875, printed as -0.88.
  for (int i = 0; i < 8; ++i) alternating.push_back(sentence(i % 2 ? 4 : 2));
  // 100 words, one three-part series.
  const std::string triad = "The terms are clear, simple, and fair. " + sentence(93);
  struct Case {
    std::string name;
    std::string text;
    RuleDef def;
    std::vector<std::string> messages;
  };
  // One series in 100 words is 1000 / 100 = 10.00, and one pair in 5 + 45 = 50 words is 1000 / 50
  // = 20.00. Identical lengths have zero variance, so their autocorrelation is undefined; a
  // correlation cannot exceed 1, so the threshold of 5 would report if any value were produced.
  const std::vector<Case> cases = {
      {"uniform variance",
       uniform,
       doc_rule("sentence-length-variance", 105, "below"),
       {"Sentence-length variance is 0.00 across the document; human legal prose typically "
        "sits above 105.00."}},
      {"seven sentences", seven, doc_rule("sentence-length-variance", 105, "below"), {}},
      {"seven, autocorrelation", seven, doc_rule("cadence-autocorrelation", 1, "below"), {}},
      {"seven, openers", seven, doc_rule("repeated-opener-density", 0, "above"), {}},
      {"variance above",
       join(alternating),
       doc_rule("sentence-length-variance", 0.5, "above"),
       {"Sentence-length variance is 1.00 across the document; human legal prose typically "
        "sits below 0.50."}},
      {"equality never reports",
       join(alternating),
       doc_rule("sentence-length-variance", 1, "above"),
       {}},
      {"identical lengths have no autocorrelation",
       uniform,
       doc_rule("cadence-autocorrelation", 5, "below"),
       {}},
      {"alternating lengths",
       join(alternating),
       doc_rule("cadence-autocorrelation", 0, "below"),
       {"Sentence-cadence autocorrelation is -0.88 across the document; human legal prose "
        "typically sits above 0.00."}},
      {"repeated openers",
       uniform,
       doc_rule("repeated-opener-density", 0.5, "above"),
       {"Repeated-opener rate is 1.00 across the document; human legal prose typically sits "
        "below 0.50."}},
      {"triad",
       triad,
       doc_rule("triad-density", 2, "above"),
       {"Triad density (per 1000 words) is 10.00 across the document; human legal prose "
        "typically sits below 2.00."}},
      // Any white space, in any case, around "and".
      {"triad with a no-break space", "The terms are clear, simple,\u00a0AND fair. " + sentence(93),
       doc_rule("triad-density", 2, "above"),
       {"Triad density (per 1000 words) is 10.00 across the document; human legal prose "
        "typically sits below 2.00."}},
      {"no series", "The terms are clear, simple, andfair. The terms, clear and fair. " + sentence(90),
       doc_rule("triad-density", -1, "above"),
       {"Triad density (per 1000 words) is 0.00 across the document; human legal prose "
        "typically sits below -1.00."}},
      {"triad under 50 words",
       "The terms are clear, simple, and fair.",
       doc_rule("triad-density", 0, "above"),
       {}},
      {"pairs",
       "It was quick and easy. " + sentence(45),
       doc_rule("paired-adjective-rate", 1, "above"),
       {"Paired-conjunction rate (per 1000 words) is 20.00 across the document; human legal "
        "prose typically sits below 1.00."}},
      // The pair pattern is case-sensitive.
      {"pairs in capitals",
       "It was QUICK and easy. " + sentence(45),
       doc_rule("paired-adjective-rate", -1, "above"),
       {"Paired-conjunction rate (per 1000 words) is 0.00 across the document; human legal "
        "prose typically sits below -1.00."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> messages;
    // Just the messages are compared here; where a document report is placed has a test of its own
    // below.
    for (const Found& f : found(c.text, c.def)) messages.push_back(f.message);
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

// An override reaches the rule by its bare id `s` or its full id `t/s`. It takes the place of the
// threshold alone, and the rule's direction still applies.
TEST(StatisticalEngine, RunThresholdReplacesTheRulesThreshold) {
  const std::string uniform = join(std::vector<std::string>(8, sentence(9)));
  // The rule's own 105 would report a variance of 0. With 0 in its place the value equals the
  // threshold, and equality is silent.
  auto f =
      found(uniform, doc_rule("sentence-length-variance", 105, "below"), with_threshold("s", 0));
  EXPECT_EQ(f, std::vector<Found>{});
  // A rate cannot exceed 1, so the rule's own 2 could not report. A report quoting 0.25 shows that
  // the override serves both the comparison and the message.
  f = found(uniform, doc_rule("repeated-opener-density", 2, "above"), with_threshold("t/s", 0.25));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].message,
            "Repeated-opener rate is 1.00 across the document; human legal prose typically sits "
            "below 0.25.");
}

TEST(StatisticalEngine, DocumentReportSitsOnTheFirstSentenceOfTheFirstProseBlock) {
  // Reads like two sentences on purpose: placed first in the text, it would attract the report if
  // code blocks were not passed over.
  const std::string code = "code. code.";
  const std::string body = join(std::vector<std::string>(8, sentence(9)));
  const std::string text = code + "\n\n" + body;
  // Spans are byte offsets with the end excluded. The code covers 0 to 11, two newlines follow,
  // and the paragraph starts at 13.
  const std::vector<BlockSpan> blocks = {{BlockKind::CodeBlock, {0, code.size()}},
                                         {BlockKind::Paragraph, {code.size() + 2, text.size()}}};
  // Calls `run_rules` directly because this test passes its own blocks and inspects the span,
  // neither of which `found` allows.
  auto diags = run_rules(text, {doc_rule("sentence-length-variance", 105, "below")}, {}, blocks);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(text_of(text, diags[0]), sentence(9));
  EXPECT_EQ(diags[0].span.start, code.size() + 2);
}

// Pairs form inside a block and do not cross a paragraph break. If they did, the eight openers
// would make seven pairs and a rate of 3 / 7 = 0.43 instead of 0.75. The lone "Q a." therefore
// adds no pair.
TEST(StatisticalEngine, OpenerRunsSkipSentencesWithoutWords) {
  // Eight sentences, four blocks: "A. A." pairs repeat; "12." has no opener
  // and is left out, making its neighbours adjacent.
  const std::string text = "The a. 12. The b.\n\nX a. Y b.\n\nQ a.\n\nZ a. Z b. Z c.";
  auto f = found(text, doc_rule("repeated-opener-density", 0, "above"));
  ASSERT_EQ(f.size(), 1u);
  // Pairs: (the, the), (x, y), (z, z), (z, z): 3 of 4 repeat.
  EXPECT_EQ(f[0].message,
            "Repeated-opener rate is 0.75 across the document; human legal prose typically sits "
            "below 0.00.");
}

TEST(TwoDecimals, FixedNotationRoundedToTwoPlaces) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.00"},     {105, "105.00"},   {10, "10.00"},     {0.125, "0.12"},
      {0.126, "0.13"}, {-0.875, "-0.88"}, {2.0 / 3, "0.67"}, {1e20, "100000000000000000000.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(two_decimals(value), text) << value;
}

// Each bad definition has to fail while the rule is built, with a message naming the file and the
// field. Messages are compared whole, so rewording one in the engine means changing it here too.
TEST(StatisticalEngine, BuildErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  RuleDef no_metric = rule("s", "statistical");
  RuleDef no_threshold = doc_rule("triad-density", 1, "above");
  // `doc_rule` fills in both fields, so one is cleared again to test each absence by itself.
  no_threshold.threshold.reset();
  RuleDef no_direction = doc_rule("triad-density", 1, "above");
  no_direction.direction.reset();
  // The metric here is sentence-length, yet the bad run_length is what gets reported, so that
  // check does not depend on the metric using the parameter.
  RuleDef both_bad = stat_rule("sentence-length", {{"max_words", 0.5}, {"run_length", 2.5}});
  const std::vector<std::pair<RuleDef, std::string>> cases = {
      {no_metric, "t/s.md: missing required field `metric`"},
      {stat_rule("Sentence-Length"),
       "t/s.md: metric: \"Sentence-Length\" is not a known metric — use sentence-length, "
       "repetitive-openers, sentence-length-variance, cadence-autocorrelation, "
       "repeated-opener-density, triad-density, or paired-adjective-rate"},
      {stat_rule("sentence-length", {{"max_words", 0.5}}),
       "t/s.md: params.max_words: 0.5 is not a valid sentence length — use a positive number "
       "of words like 45"},
      {stat_rule("sentence-length", {{"max_words", inf}}),
       "t/s.md: params.max_words: inf is not a valid sentence length — use a positive number "
       "of words like 45"},
      {stat_rule("repetitive-openers", {{"run_length", 2.5}}),
       "t/s.md: params.run_length: 2.5 is not a valid run length — use a whole number of at "
       "least 1"},
      {stat_rule("repetitive-openers", {{"run_length", 0}}),
       "t/s.md: params.run_length: 0 is not a valid run length — use a whole number of at "
       "least 1"},
      // run_length is checked first.
      {both_bad,
       "t/s.md: params.run_length: 2.5 is not a valid run length — use a whole number of at "
       "least 1"},
      {no_threshold, "t/s.md: missing required field `threshold`"},
      {doc_rule("triad-density", nan, "above"),
       "t/s.md: threshold: NaN is not a valid threshold — use a finite number"},
      {no_direction, "t/s.md: missing required field `direction`"},
      {doc_rule("triad-density", 1, "sideways"),
       "t/s.md: direction: \"sideways\" is not a direction — use above or below"},
  };
  for (const auto& [def, message] : cases) {
    auto built = StatisticalEngine::from_def({}, def, "t/s.md");
    // Has to be fatal: reading `error()` from a result that holds a value is undefined behaviour.
    ASSERT_FALSE(built) << message;
    EXPECT_EQ(built.error().render(), message);
  }
  // Per-sentence metrics read neither threshold nor direction; a run length
  // beyond the unsigned range is a run that never completes.
  EXPECT_TRUE(StatisticalEngine::from_def({}, stat_rule("sentence-length"), "t/s.md"));
  EXPECT_TRUE(StatisticalEngine::from_def(
      {}, stat_rule("repetitive-openers", {{"run_length", 1e30}}), "t/s.md"));
  // A negative threshold is accepted, unlike the NaN above.
  EXPECT_TRUE(StatisticalEngine::from_def({}, doc_rule("triad-density", -3, "below"), "t/s.md"));
}

}  // namespace
}  // namespace brevix::core
