// finalize for the lint pipeline, which has let the document go (its
// sentences are freed before the findings get their excerpts) and whose
// findings the dispatcher has already put in text order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "brevix/core/types.h"

namespace brevix::core {

// finalize(text, diagnostics, doc, words) for a document of `sentences`
// sentences, with `diagnostics` already in the order finalize would sort
// them into (dispatch::run's order): they are not sorted again. Without
// `excerpts` the findings' excerpts are left empty (LintOptions::excerpts).
LintResult finalize_counted(std::string_view text, std::vector<Diagnostic> diagnostics,
                            std::uint64_t sentences, std::uint64_t words, bool excerpts = true);

}  // namespace brevix::core
