/*
 * Runs rule definitions built in code through the real pipeline and checks what each engine
 * reports. Small builders fill in a definition per engine; `set_of` compiles them into a rule set,
 * and `instantiate` or `make_rule` turns them into rule objects for `dispatch::run` or
 * `lint_with`. The checks cover hook selection, shared compiled state, definitions that fail to
 * build, regexes that hit the match limit, and literal prefiltering. The last test runs one const
 * set from several threads and expects identical JSON from each run.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine_test_util.h"
#include "engines/factory.h"

namespace brevix::core {
namespace {

using namespace testing;

// The fixed message lets a test tell an ordinary finding from the notice that a pattern could not
// be checked, which has its own text.
RuleDef phrase(std::string id, std::vector<PatternDef> patterns) {
  RuleDef d = rule(std::move(id), "phrase");
  d.message = "phrase message";
  d.patterns = std::move(patterns);
  return d;
}

// The threshold is a rate per 1000 words: 3 hits in 4 words is 3 * 1000 / 4 = 750. A threshold of
// 0 therefore lets a single hit report, as the prefiltering test needs.
RuleDef density(std::string id, std::string pattern, double threshold) {
  RuleDef d = rule(std::move(id), "density");
  d.message = "density message";
  d.patterns = {simple(std::move(pattern))};
  d.threshold = threshold;
  return d;
}

RuleDef leading(std::string id, std::string pattern) {
  RuleDef d = rule(std::move(id), "leading");
  d.message = "leading message";
  d.patterns = {simple(std::move(pattern))};
  return d;
}

// Sets neither threshold nor direction. The callers that use the variance metric add both to the
// returned definition.
RuleDef statistical(std::string id, std::string metric) {
  RuleDef d = rule(std::move(id), "statistical");
  d.metric = std::move(metric);
  return d;
}

// An omitted granularity stays unset in the definition, so the engine's own default applies; the
// inferential test below pins that default to the sentence.
RuleDef inferential(std::string id, std::optional<std::string> granularity = {}) {
  RuleDef d = rule(std::move(id), "inferential");
  d.rubric = "Flag empty hedges.";
  d.flag_examples = {"\"It might be said.\"", "b", "c"};
  d.pass_examples = {"d", "e", "f"};
  d.granularity = std::move(granularity);
  return d;
}

TEST(Factory, EachEngineAsksForItsHooks) {
  RuleDef doc_metric = statistical("v", "sentence-length-variance");
  doc_metric.threshold = 1;
  doc_metric.direction = "below";
  const RuleSet set =
      set_of({phrase("p", {simple("x")}), leading("l", "x"), density("d", "x", 1),
              statistical("s", "sentence-length"), statistical("o", "repetitive-openers"),
              doc_metric, inferential("i")});
  // The fields follow the order sentence, block, document, and the rows below rely on it: {false,
  // true, true} is the density rule, which wants blocks and the document's end but no sentences.
  struct Want {
    bool sentence, block, document;
  };
  // Row i belongs to definition i of the set above, so a new definition needs its row at the same
  // place. The statistical engine takes three rows because its hooks depend on the metric: the
  // variance asks only for the document's end.
  const std::vector<Want> want = {{false, true, false}, {true, false, false}, {false, true, true},
                                  {true, true, false},  {true, true, false},  {false, false, true},
                                  {false, false, false}};
  auto rules = set.instantiate({});
  // Fatal on purpose: the loop indexes `want` by rule position and would read past its end if more
  // rules came back.
  ASSERT_EQ(rules.size(), want.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Interests in = rules[i]->interests();
    EXPECT_EQ(in.on_sentence, want[i].sentence) << i;
    EXPECT_EQ(in.on_block, want[i].block) << i;
    EXPECT_EQ(in.on_document, want[i].document) << i;
    // Index 6 is the inferential rule, the only one here with a rubric. It asks for no hook at
    // all.
    EXPECT_EQ(rules[i]->rubric().has_value(), i == 6) << i;
  }
}

// The compiled form is compared by pointer, so equality means the copy and the original hold the
// same object and not merely equal ones.
TEST(Factory, RuleSetCompilesEachDefinitionOnceAndCopiesShareIt) {
  RuleSet a = set_of({phrase("p", {simple("x")}), density("d", "x", 1)});
  ASSERT_NE(a.rules()[0].compiled, nullptr);
  const RuleSet b = a;
  EXPECT_EQ(a.rules()[0].compiled, b.rules()[0].compiled);
  // Merging appends to `a` and leaves `b` alone. Entry 0 must keep its pointer, which shows that a
  // merge does not recompile, and the merged leading rule arrives at index 2 already compiled.
  ASSERT_TRUE(a.merge(set_of({leading("l", "x")})));
  EXPECT_EQ(a.rules()[0].compiled, b.rules()[0].compiled);
  EXPECT_NE(a.rules()[2].compiled, nullptr);
  // Each run still gets its own rule objects.
  auto one = b.instantiate({});
  auto two = b.instantiate({});
  // Both vectors are still alive here, so two distinct objects cannot happen to share an address.
  EXPECT_NE(one[1].get(), two[1].get());
}

// The severity is set only in the meta, not in the definition, so this also shows that `make_rule`
// takes id and severity from the meta it is given.
TEST(Factory, MakeRuleBuildsTheNamedEngine) {
  RuleMeta meta;
  meta.id = "t/p";
  meta.severity = Severity::Error;
  auto r = make_rule(meta, phrase("p", {simple("x")}), "t/p.md");
  EXPECT_EQ(r->meta().id, "t/p");
  EXPECT_EQ(r->meta().severity, Severity::Error);
  EXPECT_TRUE(r->interests().on_block);
}

TEST(FactoryDeathTest, DefinitionsThatDoNotBuildStopTheProcess) {
  // EXPECT_DEATH runs the statement in a child process and matches the regex against its stderr,
  // so the test itself goes on. "(" is an unclosed group. The label appears twice, once from the
  // outer failure and once from the rendered pattern error.
  EXPECT_DEATH(make_rule({}, phrase("p", {simple("(")}), "t/p.md"),
               "^t/p.md: validated rule failed to build: t/p.md: patterns\\[0\\]: invalid regex");
  EXPECT_DEATH(make_rule({}, rule("x", "nope"), "t/x.md"),
               "^internal error: entered unreachable code: loader validated engine, got \"nope\"");
  // A set whose definition does not build fails when a run instantiates it.
  const RuleSet set = set_of({density("d", "x", 1), phrase("p", {simple("(")})});
  // Building the set does not fail on a bad definition; it only leaves that entry's compiled
  // pointer null. The failure waits until a run selects the rule.
  EXPECT_EQ(set.rules()[1].compiled, nullptr);
  LintOptions only_density;
  // With only "d" enabled the broken "p" is never built, so the count is 1. The default options
  // below select both rules and end the process.
  only_density.enable = std::vector<std::string>{"d"};
  EXPECT_EQ(set.instantiate(only_density).size(), 1u);
  EXPECT_DEATH(set.instantiate({}), "^t/p.md: validated rule failed to build: ");
}

TEST(InferentialRule, OffersItsRubricAndNeverReports) {
  struct Case {
    std::optional<std::string> word;
    Granularity granularity;
  };
  // The first two rows expect the same result: leaving the granularity out means the same as
  // writing "sentence".
  const std::vector<Case> cases = {{std::nullopt, Granularity::Sentence},
                                   {"sentence", Granularity::Sentence},
                                   {"paragraph", Granularity::Paragraph},
                                   {"document", Granularity::Document}};
  for (const Case& c : cases) {
    const RuleSet set = set_of({inferential("empty-hedge", c.word)});
    LintOptions options;
    // The override names the rule by its bare id, while the rubric reports the id with its
    // package, "t/empty-hedge".
    options.severity =
        std::vector<std::pair<std::string, Severity>>{{"empty-hedge", Severity::Suggestion}};
    auto rules = set.instantiate(options);
    ASSERT_EQ(rules.size(), 1u);
    auto f = rules[0]->rubric();
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rule_id, "t/empty-hedge");
    EXPECT_EQ(f->rubric, "Flag empty hedges.");
    EXPECT_EQ(f->flag_examples, (std::vector<std::string>{"\"It might be said.\"", "b", "c"}));
    EXPECT_EQ(f->pass_examples, (std::vector<std::string>{"d", "e", "f"}));
    EXPECT_EQ(f->severity, Severity::Suggestion);
    EXPECT_EQ(f->granularity, c.granularity);
  }
  // Without a rubric there is nothing to offer a judge: the rule does not
  // build.
  RuleDef no_rubric = inferential("x");
  no_rubric.rubric.reset();
  EXPECT_EQ(set_of({no_rubric}).rules()[0].compiled, nullptr);

  const std::string text = "It might be said that the contract is, in some sense, ambiguous.";
  // The text matches what the rubric describes, yet a plain lint neither reports it nor fills in
  // judge stats.
  const LintResult r = lint_with(text, {}, set_of({inferential("empty-hedge")}));
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_FALSE(r.judge);
}

// A pattern whose backtracking explodes on a run of "a" without a match.
const char* kExplosive = "(?:a|aa)+$";

TEST(RegexLimits, ASearchThatHitsTheLimitIsReportedNotPassed) {
  // The "!" after the run makes `$` fail, so a backtracking matcher goes on to try every way of
  // splitting the run into "a" and "aa". A run of 4 already splits in 5 ways, and the count grows
  // exponentially from there to 60.
  const std::string as(60, 'a');
  const std::string text = "Intro with delve. X " + as + "! More.";
  // The index is zero-based and names the pattern that gave up. Phrase and density rules speak of
  // a passage and mark the first sentence of the block; leading rules speak of a sentence and mark
  // the one they were trying.
  const std::string passage =
      "This passage could not be fully checked by t/p: patterns[1] took "
      "too long to match; simplify that pattern.";
  struct Case {
    std::string name;
    RuleDef def;
    std::vector<std::pair<std::string, std::string>> expected;  // (span text, message)
  };
  RuleDef context = phrase("p", {simple("delve")});
  context.allow_context = AllowContextDef{kExplosive, 100};
  // The alternation of a leading rule's patterns hits the limit too; then
  // every pattern runs on its own and the later one still reports.
  RuleDef openers = leading("l", "x (?:a|aa)+$");
  openers.patterns.push_back(simple("x"));
  // Each case expects the full list, so a lost finding fails as surely as a missing notice. In the
  // phrase case patterns 0 and 2 still report although pattern 1 gave up. The density case has no
  // hits before the limit, so the notice stands alone.
  const std::vector<Case> cases = {
      {"phrase",
       phrase("p", {simple("delve"), simple(kExplosive), simple("More")}),
       {{"Intro with delve.", passage}, {"delve", "phrase message"}, {"More", "phrase message"}}},
      // An allow-context search that cannot finish excuses nothing.
      {"allow context",
       context,
       {{"Intro with delve.",
         "This passage could not be fully checked by t/p: allow_context.pattern took too long "
         "to match; simplify that pattern."},
        {"delve", "phrase message"}}},
      {"density",
       density("d", kExplosive, 1000),
       {{"Intro with delve.",
         "This passage could not be fully checked by t/d: patterns[0] took too long to match; "
         "simplify that pattern."}}},
      {"leading",
       leading("l", "x (?:a|aa)+$"),
       {{"X " + as + "!",
         "This sentence could not be fully checked by t/l: patterns[0] took too long to "
         "match; simplify that pattern."}}},
      {"leading, several patterns",
       openers,
       {{"X", "leading message"},
        {"X " + as + "!",
         "This sentence could not be fully checked by t/l: patterns[0] took too long to "
         "match; simplify that pattern."}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const Diagnostic& d : run_rules(text, {c.def})) {
      got.emplace_back(text_of(text, d), d.message);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(RegexLimits, PartialCountsStillReportWhenConclusive) {
  // Matches before the failing search are counted: 3 hits in 4 words is
  // above any threshold below 750.
  const std::string text = "b b b " + std::string(60, 'a') + "!";
  // The `b` branch matches three times before the search reaches the run of "a" and hits the
  // limit. Whatever the unfinished search might have added could only raise the rate, so 750
  // against a threshold of 1 is already conclusive.
  auto diags = run_rules(text, {density("d", "b|(?:a|aa)+$", 1)});
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].message, "density message (3 occurrences in 4 words)");
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(diags[1].message.rfind("This passage could not be fully checked by t/d", 0), 0u);
}

// A run's rules share one literal scan per block; rules built on their own
// filter alone. Both must find exactly what the patterns find, block after
// block, whatever the order in which rules visit blocks.
TEST(Prefiltering, SharedAndOwnScansFindTheSame) {
  // The patterns differ in what a literal scan can use: a whole word, words joined by `\s+`, a
  // single character, an optional suffix, an alternation and a non-ASCII dash. "delve" occurs in
  // both "a" and "b", so one literal has to serve two rules.
  std::vector<RuleDef> defs = {
      phrase("a", {simple(R"((?i)\bdelve\b)"), simple(R"((?i)\bin\s+the\s+event\s+that\b)"),
                   simple(";")}),
      phrase("b", {simple(R"((?i)\bmeticulous(?:ly)?\b)"), simple(R"((?i)\bdelve\b)")}),
      density("c", R"((?i)\b(?:perhaps|arguably)\b)", 0),
      density("d", "\u2014", 0),
  };
  defs[1].scope = "prose";  // skips the heading block
  const std::string text =
      "We delve; in the EVENT that it rains.\n\nMeticulously perhaps \u2014 done.\n\n"
      "Nothing here.\n\nArguably we DELVE.";
  std::vector<BlockSpan> blocks = plain_blocks(text);
  // Fatal, because the kinds of blocks 1 and 3 are overwritten next.
  ASSERT_EQ(blocks.size(), 4u);
  // The heading holds "Meticulously", which rule "b" would match, but its scope skips that block
  // and the expected list has no such entry. Rules "c" and "d" still report there, so the rules
  // visit different blocks. The list item stays in scope for "b".
  blocks[1].first = BlockKind::Heading;
  blocks[3].first = BlockKind::ListItem;
  auto spans_of = [&](std::vector<Diagnostic> diags) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Diagnostic& d : diags) out.emplace_back(d.rule_id, text_of(text, d));
    return out;
  };
  const RuleSet set = set_of(defs);
  Document doc = parse(text, blocks);
  auto shared = spans_of(dispatch::run(text, doc, set.instantiate({}), {}, set));
  std::vector<std::unique_ptr<Rule>> own;
  // Built directly from each entry's definition, these rules do not come from the set's
  // `instantiate`, so each must do its own filtering. Keeping the set's order matters, since
  // findings at one span are listed in rule order.
  for (const RuleEntry& e : set.rules()) own.push_back(make_rule(e.meta, e.def, e.source));
  auto separate = spans_of(dispatch::run(text, doc, std::move(own), {}, set));
  // In text order, and at one span in the order of the rules.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"t/a", "delve"},   {"t/b", "delve"}, {"t/a", ";"},     {"t/a", "in the EVENT that"},
      {"t/c", "perhaps"}, {"t/d", "\u2014"}, {"t/a", "DELVE"}, {"t/b", "DELVE"}};
  EXPECT_EQ(shared, expected);
  EXPECT_EQ(separate, expected);
}

// Findings of every engine, so that concurrent runs have work to disagree on.
RuleSet busy_set() {
  // Reports whenever the variance is below 1000. The longest sentence in the test text has 13
  // words, so the variance cannot come near that and the rule is sure to fire.
  RuleDef variance = statistical("v", "sentence-length-variance");
  variance.threshold = 1000;
  variance.direction = "below";
  return set_of({phrase("p", {detailed({.pattern = R"((?i)\bdelve\b)", .fix = "examine"}),
                              simple(R"((?i)\bcrucial\b)")}),
                 leading("l", "great question"), density("d", "\u2014", 1),
                 statistical("s", "repetitive-openers"), statistical("n", "sentence-length"),
                 variance, inferential("i")});
}

TEST(Concurrency, RunsOnSeveralThreadsAtOnceAgree) {
  const RuleSet set = busy_set();
  std::string text;
  // Three sentences in a row open with "The" to trigger the repetitive-openers metric, and each
  // paragraph also holds a phrase, a leading and a dash hit.
  for (int i = 0; i < 40; ++i) {
    text +=
        "Great question. The court must Delve into this \u2014 it is crucial. The end is near. "
        "The record is long and the parties, the court and the clerk agree.\n\n";
  }
  const std::string expected = to_json(lint_with(text, {}, set));
  // These guard the baseline: if the single-threaded run found nothing, every later comparison
  // would hold trivially.
  ASSERT_NE(expected.find("t/p"), std::string::npos);
  ASSERT_NE(expected.find("t/s"), std::string::npos);
  ASSERT_NE(expected.find("t/v"), std::string::npos);
  // Sized in full before the threads start. Each run writes only its own slot, t * 5 + k, so
  // thread 2 in round 3 writes slot 13; no slot is shared and the vector never grows, so no lock
  // is needed.
  std::vector<std::string> got(4 * 5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives the join.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) got[t * 5 + k] = to_json(lint_with(text, {}, set));
    });
  }
  for (auto& th : threads) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace brevix::core
