#include "brevix/core/lint.h"

#include <optional>

#include "dispatch.h"
#include "finalize.h"
#include "brevix/core/document.h"
#include "brevix/core/profile.h"
#include "brevix/core/scoring.h"

namespace brevix::core {

namespace {

// The score of a capped run: the kept findings and the left-out ones
// together. Their weights are whole numbers adding up to far less than 2^53
// (see dispatch::Omitted), so the whole-number total is exactly the double
// finalize would add up in text order.
std::int32_t score_with(const std::vector<Diagnostic>& kept, const dispatch::Omitted& omitted,
                        std::uint64_t words) {
  std::uint64_t total = omitted.weight;
  for (const Diagnostic& d : kept) total += static_cast<std::uint64_t>(finding_weight(d));
  return score(static_cast<double>(total), words);
}

}  // namespace

LintResult lint(std::string_view text, const LintOptions& options) {
  return lint_with(text, options, built_in_set_for(options));
}

LintResult lint_with(std::string_view text, const LintOptions& given, const RuleSet& set) {
  const Profile* profile = given.profile ? find_profile(*given.profile) : nullptr;
  const LintOptions applied = profile ? with_profile(given) : LintOptions{};
  const LintOptions& options = profile ? applied : given;
  std::vector<BlockSpan> spans =
      options.markdown.value_or(false) ? markdown_blocks(text) : plain_blocks(text);
  Document doc = parse(text, std::move(spans));
  const std::uint64_t words = word_count(text, doc);
  dispatch::Omitted omitted;
  std::vector<Diagnostic> kept =
      dispatch::run(text, doc, set.instantiate(options), options, set, words,
                    options.max_findings_per_rule ? &omitted : nullptr);
  if (profile) guard_findings(text, *profile, kept);
  // The findings are all made: the document goes before they get their
  // excerpts, so the two are never held together.
  std::uint64_t sentences = 0;
  for (const Block& b : doc.blocks) sentences += b.sentences.size();
  doc = Document{};
  const std::optional<std::int32_t> capped_score =
      omitted.counts.empty() ? std::nullopt : std::optional(score_with(kept, omitted, words));
  LintResult result = finalize_counted(text, std::move(kept), sentences, words, options.excerpts);
  if (capped_score) {
    result.stats.score = *capped_score;
    result.omitted = std::move(omitted.counts);
  }
  return result;
}

}  // namespace brevix::core
