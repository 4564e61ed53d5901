#include <gtest/gtest.h>

#include <thread>

#include "chunked.h"
#include "dispatch.h"
#include "permute.h"
#include "brevix/core/scoring.h"

namespace brevix::core {
namespace {

// A rule that reports fixed spans from the hooks it is asked to use.
class FakeRule : public Rule {
 public:
  FakeRule(std::string id, Scope scope, Interests interests, std::vector<TextRange> spans)
      : interests_(interests), spans_(std::move(spans)) {
    meta_.id = std::move(id);
    meta_.scope = scope;
  }
  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return interests_; }
  void on_document_exit(const Document&, Ctx& ctx) override {
    seen_threshold = ctx.threshold;
    for (TextRange r : spans_) ctx.report({r, "m", {}, {}, {}});
  }
  // Without a document hook, the spans are reported from the first block.
  void check_block(const Block& b, Ctx& ctx) override {
    calls.push_back("block " + std::to_string(b.range.start));
    if (!interests_.on_document && calls.size() == 1) {
      for (TextRange r : spans_) ctx.report({r, "m", {}, {}, {}});
    }
  }
  void check_sentence(const Sentence& s, Ctx&) override {
    calls.push_back("sentence " + std::to_string(s.range.start));
  }

  std::optional<double> seen_threshold;
  std::vector<std::string> calls;

 private:
  RuleMeta meta_;
  Interests interests_;
  std::vector<TextRange> spans_;
};

RuleSet set_with(std::vector<std::string> ids) {
  std::vector<std::pair<std::string, RuleDef>> parts;
  for (auto& id : ids) {
    RuleDef d;
    d.id = id;
    d.engine = "phrase";
    parts.emplace_back("test/" + id + ".md", d);
  }
  return *RuleSet::from_parts("core", std::move(parts));
}

std::vector<TextRange> run_spans(const std::string& text, const std::vector<BlockSpan>& blocks,
                                 Scope scope, std::vector<TextRange> spans) {
  Document doc = parse(text, blocks);
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<FakeRule>("core/fake", scope, Interests{.on_document = true}, spans));
  std::vector<TextRange> kept;
  for (const Diagnostic& d : dispatch::run(text, doc, std::move(rules), {}, set_with({"fake"}))) {
    kept.push_back(d.span);
  }
  return kept;
}

TEST(Dispatch, ScopeMasksDropFindingsOutsideTheirRanges) {
  // Paragraph "One. See Smith v. Jones, 1 U.S. 2." [0,33), heading [35,40), code [42,50)
  const std::string text = "One. See Smith v. Jones, 1 U.S. 2.\n\nTitle\n\ncode x y";
  const std::vector<BlockSpan> blocks = {{BlockKind::Paragraph, {0, 34}},
                                         {BlockKind::Heading, {36, 41}},
                                         {BlockKind::CodeBlock, {43, 51}}};
  const std::vector<TextRange> spans = {{0, 3}, {0, 10}, {5, 8}, {36, 41}, {43, 47}, {41, 43}};
  EXPECT_EQ(run_spans(text, blocks, Scope::Prose, spans), (std::vector<TextRange>{{0, 3}}));
  EXPECT_EQ(run_spans(text, blocks, Scope::Text, spans),
            (std::vector<TextRange>{{0, 3}, {0, 10}, {5, 8}, {36, 41}}));
  // Kept in text order.
  EXPECT_EQ(run_spans(text, blocks, Scope::All, spans),
            (std::vector<TextRange>{{0, 3}, {0, 10}, {5, 8}, {36, 41}, {41, 43}, {43, 47}}));
}

// Findings at the same span keep the order of the rules that made them,
// though the second reports first (from a block, before the document's end);
// each rule's own keep their report order.
TEST(Dispatch, FindingsAtOneSpanKeepTheRulesOrder) {
  const std::string text = "One two three.";
  Document doc = parse(text, {{BlockKind::Paragraph, {0, 14}}});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<FakeRule>("core/first", Scope::All, Interests{.on_document = true},
                                             std::vector<TextRange>{{4, 7}, {0, 3}}));
  rules.push_back(std::make_unique<FakeRule>("core/second", Scope::All, Interests{.on_block = true},
                                             std::vector<TextRange>{{0, 3}, {4, 7}, {4, 7}}));
  std::vector<std::pair<std::string, TextRange>> got;
  for (const Diagnostic& d : dispatch::run(text, doc, std::move(rules), {}, set_with({"first", "second"}))) {
    got.emplace_back(d.rule_id, d.span);
  }
  const std::vector<std::pair<std::string, TextRange>> want = {
      {"core/first", {0, 3}}, {"core/second", {0, 3}}, {"core/first", {4, 7}},
      {"core/second", {4, 7}}, {"core/second", {4, 7}}};
  EXPECT_EQ(got, want);
}

TEST(Dispatch, HooksRunBlockThenSentencesWithinScope) {
  const std::string text = "A b. C d.\n\n# H\n\ncode";
  Document doc = parse(text, {{BlockKind::Paragraph, {0, 9}},
                              {BlockKind::Heading, {13, 14}},
                              {BlockKind::CodeBlock, {16, 20}}});
  auto rule = std::make_unique<FakeRule>("core/fake", Scope::Text,
                                         Interests{.on_sentence = true, .on_block = true},
                                         std::vector<TextRange>{});
  FakeRule* raw = rule.get();
  std::vector<std::string> calls;
  // Keep the rule alive to read its calls: wrap it in a forwarding rule.
  class Forward : public Rule {
   public:
    explicit Forward(FakeRule* r) : r_(r) {}
    const RuleMeta& meta() const override { return r_->meta(); }
    Interests interests() const override { return r_->interests(); }
    void check_block(const Block& b, Ctx& c) override { r_->check_block(b, c); }
    void check_sentence(const Sentence& s, Ctx& c) override { r_->check_sentence(s, c); }
   private:
    FakeRule* r_;
  };
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<Forward>(raw));
  dispatch::run(text, doc, std::move(rules), {}, set_with({"fake"}));
  EXPECT_EQ(raw->calls, (std::vector<std::string>{"block 0", "sentence 0", "sentence 5", "block 13",
                                                  "sentence 13"}));
}

TEST(Dispatch, ThresholdPrefersFullIdOverBareName) {
  RuleSet set = set_with({"fake", "other"});
  LintOptions o;
  o.thresholds = std::vector<std::pair<std::string, double>>{{"fake", 1.0}, {"core/fake", 2.0}};
  RuleMeta meta;
  meta.id = "core/fake";
  EXPECT_EQ(dispatch::threshold_for(o, set, meta), 2.0);
  o.thresholds = std::vector<std::pair<std::string, double>>{{"fake", 1.0}};
  EXPECT_EQ(dispatch::threshold_for(o, set, meta), 1.0);
  meta.id = "core/other";
  EXPECT_EQ(dispatch::threshold_for(o, set, meta), std::nullopt);
  EXPECT_EQ(dispatch::threshold_for({}, set, meta), std::nullopt);
}

TEST(Dispatch, SameSpanTwiceGivesTwoDiagnostics) {
  const std::string text = "Some words here.";
  EXPECT_EQ(run_spans(text, plain_blocks(text), Scope::Text, {{0, 4}, {0, 4}}).size(), 2u);
}

}  // namespace
}  // namespace brevix::core

namespace brevix::core {
namespace {

// A rule that spends `each` of wall time on every block it checks and
// counts its calls in `*calls`.
class SlowRule : public FakeRule {
 public:
  SlowRule(std::string id, std::chrono::milliseconds each, int* calls, bool* exited)
      : FakeRule(std::move(id), Scope::Text, Interests{.on_block = true, .on_document = true}, {}),
        each_(each), calls_(calls), exited_(exited) {}
  void check_block(const Block&, Ctx&) override {
    ++*calls_;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < each_) {
    }
  }
  void on_document_exit(const Document&, Ctx&) override { *exited_ = true; }

 private:
  std::chrono::milliseconds each_;
  int* calls_;
  bool* exited_;
};

RuleSet set_labelled(const std::string& label) {
  std::vector<std::pair<std::string, RuleDef>> parts;
  RuleDef d;
  d.id = "slow";
  d.engine = "phrase";
  parts.emplace_back(label, d);
  return *RuleSet::from_parts("pkg", std::move(parts));
}

// `n` one-line paragraphs and their blocks.
std::pair<std::string, std::vector<BlockSpan>> short_paragraphs(int n) {
  std::string text;
  std::vector<BlockSpan> blocks;
  for (int i = 0; i < n; ++i) {
    const std::size_t start = text.size();
    text += "Block " + std::to_string(i) + " says little.\n\n";
    blocks.push_back({BlockKind::Paragraph, {start, text.size() - 2}});
  }
  return {text, blocks};
}

// A rule whose hooks take long on the wall clock without running (here it
// sleeps; so does a thread waiting for a core on a busy machine) is not out
// of time: the budget is the processor time it can have had.
TEST(Dispatch, WaitingIsNotSpendingTheBudget) {
  class SleepyRule : public FakeRule {
   public:
    SleepyRule(int* calls, bool then_busy)
        : FakeRule("pkg/sleepy", Scope::Text, Interests{.on_block = true}, {}), calls_(calls), busy_(then_busy) {}
    void check_block(const Block&, Ctx&) override {
      ++*calls_;
      if (*calls_ > 2 && busy_) {
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(5)) {
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
      }
    }

   private:
    int* calls_;
    bool busy_;
  };
  const auto [text, blocks] = short_paragraphs(10);
  LintOptions options;
  options.rule_time_budget = std::chrono::milliseconds(12);
  const Document doc = parse(text, blocks);
  int calls = 0;
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<SleepyRule>(&calls, false));
  EXPECT_TRUE(dispatch::run(text, doc, std::move(rules), options, set_labelled("rules/sleepy.md")).empty());
  EXPECT_EQ(calls, 10);
  // Past the budget on the wall clock after two naps, then running: it is
  // weighed again as it runs, and stopped.
  calls = 0;
  rules.clear();
  rules.push_back(std::make_unique<SleepyRule>(&calls, true));
  EXPECT_EQ(dispatch::run(text, doc, std::move(rules), options, set_labelled("rules/sleepy.md")).size(), 1u);
  EXPECT_LT(calls, 10);
}

// A rule from a rule folder that runs out of its time on a text stops there
// with one finding that says so; a built-in rule is never timed.
TEST(Dispatch, RulesFromFoldersStopWhenTheirTimeRunsOut) {
  const auto [text, blocks] = short_paragraphs(20);
  const Document doc = parse(text, blocks);
  LintOptions options;
  options.rule_time_budget = std::chrono::milliseconds(12);

  int calls = 0;
  bool exited = false;
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<SlowRule>("pkg/slow", std::chrono::milliseconds(5), &calls, &exited));
  const std::vector<Diagnostic> out = dispatch::run(text, doc, std::move(rules), options, set_labelled("rules/slow.md"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rule_id, "pkg/slow");
  EXPECT_EQ(out[0].message,
            "This rule stopped here after 12 ms of matching and did not check the rest of the text: its "
            "patterns take too long to match; simplify them.");
  // 5 ms a block against 12 ms: three blocks on an idle machine (more when
  // the thread waits for a core, which the budget does not count), the
  // finding on the last.
  EXPECT_GE(calls, 3);
  EXPECT_LT(calls, 20);
  EXPECT_EQ(out[0].span.start, blocks[static_cast<std::size_t>(calls - 1)].second.start);
  EXPECT_FALSE(exited);

  calls = 0;
  std::vector<std::unique_ptr<Rule>> builtin;
  builtin.push_back(std::make_unique<SlowRule>("pkg/slow", std::chrono::milliseconds(1), &calls, &exited));
  EXPECT_TRUE(dispatch::run(text, doc, std::move(builtin), options, set_labelled("builtin/rules/slow.md")).empty());
  EXPECT_EQ(calls, 20);
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace brevix::core

#include "brevix/core/lint.h"

namespace brevix::core {
namespace {

// A capped run keeps the first findings of a rule, counts the rest, and
// scores them all; uncapped runs are unchanged.
TEST(Dispatch, CapOnFindingsPerRuleCountsTheRestAndKeepsTheScore) {
  std::string text = "The parties agree; the seller delivers";
  for (int i = 0; i < 40; ++i) text += "; the buyer pays";
  text += ". It is important to note that the term ends.\n";
  LintOptions options;
  const LintResult all = lint(text, options);
  options.max_findings_per_rule = 3;
  const LintResult capped = lint(text, options);

  std::size_t semis = 0;
  for (const Diagnostic& d : all.diagnostics) semis += d.rule_id == "core/no-semicolons";
  ASSERT_GT(semis, 3u);
  std::size_t kept = 0;
  for (const Diagnostic& d : capped.diagnostics) kept += d.rule_id == "core/no-semicolons";
  EXPECT_EQ(kept, 3u);
  ASSERT_EQ(capped.omitted.size(), 1u);
  EXPECT_EQ(capped.omitted[0], (std::pair<RuleId, std::uint64_t>{"core/no-semicolons", semis - 3}));
  EXPECT_EQ(capped.stats.score, all.stats.score);
  EXPECT_EQ(capped.stats.word_count, all.stats.word_count);
  // Other rules are untouched, and the kept ones are the first three.
  EXPECT_EQ(capped.diagnostics.size(), all.diagnostics.size() - (semis - 3));
  EXPECT_TRUE(all.omitted.empty());
  EXPECT_EQ(to_json(all), to_json(lint(text, LintOptions{})));
}

// The dispatcher's store of findings across many chunks: filtered in place,
// truncated, put in another order and handed over, every element arrives
// once, in order (ASan checks that each is destroyed once).
TEST(Chunked, KeepsOrderAcrossChunksThroughTruncatePermuteAndTake) {
  Chunked<std::string> items;
  const std::size_t n = 100'000;  // about three chunks of std::string
  for (std::size_t i = 0; i < n; ++i) items.push_back("item number " + std::to_string(i));
  ASSERT_EQ(items.size(), n);
  items.truncate(70'001);
  items.truncate(70'001);
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  permute(items, order);
  const std::vector<std::string> out = items.take();
  ASSERT_EQ(out.size(), 70'001u);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], "item number " + std::to_string(70'000 - i));
  EXPECT_EQ(items.size(), 0u);
  items.push_back("again");
  EXPECT_EQ(items.take(), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace brevix::core
