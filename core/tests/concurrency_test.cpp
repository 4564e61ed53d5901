// Lint runs on several threads at once must agree with runs on one thread.
// Built with ThreadSanitizer (make tsan) these tests also catch data races in
// the values that runs share: the built-in rule set, built on first use,
// compiled patterns and the literal prefilter.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"

namespace brevix::core {
namespace {

constexpr int kThreads = 6;

// Prose that gives most engines something to report, in Markdown so that
// both block readers run.
std::string sample_text() {
  std::string text = "# Memo\n\n";
  for (int i = 0; i < 12; ++i) {
    text += "It is important to note that the said party shall, in order to comply, delve into "
            "the matter \u2014 arguably a crucial one. Great question. The court, the clerk and "
            "the parties agree; the record is long (very long) and robust.\n\n";
    text += "- In order to pay, the buyer signs prior to delivery.\n\n```\nin order to\n```\n\n";
  }
  return text;
}

LintOptions markdown_options() {
  LintOptions o;
  o.markdown = true;
  return o;
}

// Runs `job(t)` on kThreads threads released at the same moment.
template <typename Job>
void on_threads_at_once(Job job) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      job(t);
    });
  }
  for (auto& th : threads) th.join();
}

TEST(ConcurrentLint, FirstUseOfTheBuiltInSetFromManyThreadsAtOnce) {
  // Nothing has linted yet in this process: the threads race to build the
  // built-in set and every lazily compiled pattern.
  const std::string text = sample_text();
  std::vector<std::string> plain(kThreads), markdown(kThreads);
  on_threads_at_once([&](int t) {
    plain[t] = to_json(lint(text, {}));
    markdown[t] = to_json(lint(text, markdown_options()));
  });
  const LintResult serial = lint(text, {});
  ASSERT_FALSE(serial.diagnostics.empty());
  const std::string want_plain = to_json(serial);
  const std::string want_markdown = to_json(lint(text, markdown_options()));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(plain[t], want_plain) << "thread " << t;
    EXPECT_EQ(markdown[t], want_markdown) << "thread " << t;
  }
}

TEST(ConcurrentLint, CopiesOfOneSetWithDifferentOptionsOnManyThreads) {
  // Copies share the compiled rules; each thread lints with its own options.
  const RuleSet shared = RuleSet::built_in();
  ASSERT_FALSE(shared.rules().empty());
  const std::string text = sample_text();
  std::vector<LintOptions> options(kThreads, markdown_options());
  options[1].severity = std::vector<std::pair<std::string, Severity>>{{"no-legalese", Severity::Error}};
  options[2].thresholds = std::vector<std::pair<std::string, double>>{{"no-em-dash-overuse", 0}};
  options[3].disable = std::vector<std::string>{shared.rules().front().meta.id};
  options[4].enable = std::vector<std::string>{shared.rules().back().meta.id};
  options[5].markdown = false;
  std::vector<std::string> want(kThreads);
  for (int t = 0; t < kThreads; ++t) want[t] = to_json(lint_with(text, options[t], shared));

  std::vector<std::string> got(kThreads * 3);
  on_threads_at_once([&](int t) {
    const RuleSet own = shared;
    for (int k = 0; k < 3; ++k) got[t * 3 + k] = to_json(lint_with(text, options[t], k == 1 ? shared : own));
  });
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[t * 3 + k], want[t]) << "thread " << t << " run " << k;
  }
}

}  // namespace
}  // namespace brevix::core
