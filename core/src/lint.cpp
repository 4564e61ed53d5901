#include "brevix/core/lint.h"

#include <algorithm>
#include <map>

#include "brevix/core/dispatch.h"
#include "brevix/core/document.h"
#include "brevix/core/scoring.h"

namespace brevix::core {

namespace {

// Keeps the first `cap` findings of each rule in the text, counts the rest
// in `omitted`, and scores all of them.
LintResult finalize_capped(std::string_view text, std::vector<Diagnostic> all, const Document& doc,
                           std::uint64_t words, std::uint64_t cap) {
  // Findings of a rule are contiguous in dispatch order; rules in set order.
  std::map<std::string_view, std::vector<std::size_t>> by_rule;
  std::vector<std::string_view> rule_order;
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto [it, fresh] = by_rule.try_emplace(all[i].rule_id);
    if (fresh) rule_order.push_back(it->first);
    it->second.push_back(i);
  }
  double weighted = 0.0;
  std::vector<bool> drop(all.size(), false);
  std::vector<std::pair<RuleId, std::uint64_t>> omitted;
  for (std::string_view rule : rule_order) {
    std::vector<std::size_t>& idx = by_rule[rule];
    if (idx.size() <= cap) continue;
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
      const TextRange& x = all[a].span;
      const TextRange& y = all[b].span;
      return x.start != y.start ? x.start < y.start : x.end < y.end;
    });
    for (std::size_t k = cap; k < idx.size(); ++k) drop[idx[k]] = true;
    omitted.emplace_back(std::string(rule), idx.size() - cap);
  }
  if (omitted.empty()) return finalize(text, std::move(all), doc, words);
  // The score counts every finding, as finalize would have in this order.
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TextRange& x = all[a].span;
    const TextRange& y = all[b].span;
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
  for (std::size_t i : order) weighted += finding_weight(all[i]);
  std::vector<Diagnostic> kept;
  kept.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(all[i]));
  }
  all.clear();
  all.shrink_to_fit();
  LintResult result = finalize(text, std::move(kept), doc, words);
  result.stats.score = score(weighted, words);
  result.omitted = std::move(omitted);
  return result;
}

}  // namespace

LintResult lint(std::string_view text, const LintOptions& options) {
  return lint_with(text, options, built_in_set_for(options));
}

LintResult lint_with(std::string_view text, const LintOptions& options, const RuleSet& set) {
  std::vector<BlockSpan> spans =
      options.markdown.value_or(false) ? markdown_blocks(text) : plain_blocks(text);
  Document doc = parse(text, std::move(spans));
  const std::uint64_t words = word_count(text, doc);
  std::vector<Diagnostic> kept =
      dispatch::run(text, doc, set.instantiate(options), options, set, words);
  if (!options.max_findings_per_rule) return finalize(text, std::move(kept), doc, words);
  return finalize_capped(text, std::move(kept), doc, words, *options.max_findings_per_rule);
}

}  // namespace brevix::core
