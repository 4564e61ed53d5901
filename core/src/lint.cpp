#include "brevix/core/lint.h"

#include "brevix/core/dispatch.h"
#include "brevix/core/document.h"
#include "brevix/core/scoring.h"

namespace brevix::core {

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
  return finalize(text, std::move(kept), doc, words);
}

}  // namespace brevix::core
