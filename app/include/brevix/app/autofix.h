// Applying fixes to a text or Markdown file, and showing them as a diff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/types.h"

namespace brevix::app {

struct FixOutcome {
  std::string text;          // the text with the accepted fixes applied
  std::size_t applied = 0;   // fixes applied
  std::size_t skipped = 0;   // fixes left out (overlap, code block, not machine-applicable)
};

// Applies every machine-applicable fix that does not overlap one accepted
// before it, in the order (start, end) of its first edit. A fix is taken
// whole or not at all, and never when an edit touches one of the `protected`
// ranges (code blocks).
FixOutcome apply_fixes(std::string_view text, const std::vector<core::Diagnostic>& diagnostics,
                       const std::vector<core::TextRange>& protected_ranges);

// The code blocks of `text` when it is Markdown (none otherwise): the
// ranges fixes never touch.
std::vector<core::TextRange> code_blocks(std::string_view text, bool markdown);

// A unified diff (3 lines of context) from `before` to `after`, labelled
// a/PATH and b/PATH; empty when they are equal.
std::string unified_diff(std::string_view path, std::string_view before, std::string_view after);

}  // namespace brevix::app
