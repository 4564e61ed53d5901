// finalize for a caller that has let the document go: the lint pipeline
// frees the document's sentences before the findings get their excerpts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brevix/core/types.h"

namespace brevix::core {

// finalize(text, diagnostics, doc, words) for a document of `sentences`
// sentences.
LintResult finalize_counted(std::string_view text, std::vector<Diagnostic> diagnostics,
                            std::uint64_t sentences, std::uint64_t words);

}  // namespace brevix::core
