#include "brevix/core/lint.h"

#include <algorithm>

#include "dispatch.h"
#include "finalize.h"
#include "brevix/core/document.h"
#include "brevix/core/scoring.h"

namespace brevix::core {

namespace {

// The score of a capped run: the kept findings and the left-out ones
// together, summed in text order as finalize sums them.
std::int32_t score_with(const std::vector<Diagnostic>& kept, const dispatch::Omitted& omitted,
                        std::uint64_t words) {
  std::vector<std::pair<TextRange, double>> all;
  all.reserve(kept.size() + omitted.weights.size());
  for (const Diagnostic& d : kept) all.emplace_back(d.span, finding_weight(d));
  all.insert(all.end(), omitted.weights.begin(), omitted.weights.end());
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.first.start != b.first.start ? a.first.start < b.first.start : a.first.end < b.first.end;
  });
  double weighted = 0.0;
  for (const auto& [span, w] : all) weighted += w;
  return score(weighted, words);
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
  dispatch::Omitted omitted;
  std::vector<Diagnostic> kept =
      dispatch::run(text, doc, set.instantiate(options), options, set, words,
                    options.max_findings_per_rule ? &omitted : nullptr);
  // The findings are all made: the document goes before they get their
  // excerpts, so the two are never held together.
  std::uint64_t sentences = 0;
  for (const Block& b : doc.blocks) sentences += b.sentences.size();
  doc = Document{};
  if (omitted.counts.empty()) return finalize_counted(text, std::move(kept), sentences, words);
  const std::int32_t capped_score = score_with(kept, omitted, words);
  LintResult result = finalize_counted(text, std::move(kept), sentences, words);
  result.stats.score = capped_score;
  result.omitted = std::move(omitted.counts);
  return result;
}

}  // namespace brevix::core
