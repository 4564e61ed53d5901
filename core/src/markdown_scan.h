// Internal entry point of the Markdown block finder, for tests and fuzzing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"

namespace brevix::core::detail {

struct MarkdownScan {
  std::vector<BlockSpan> blocks;
  // Blocks whose source bytes did not match the text the parser reported for
  // them. Each such block was placed by a coarser rule (or dropped, when even
  // that would overlap its neighbour); zero for every input seen so far.
  std::size_t unverified = 0;
};

// The blocks markdown_blocks returns, and how sure the scan was of them.
MarkdownScan scan_markdown(std::string_view text);

// The same, parsing the text in pieces of about `piece_bytes` (see
// scan_markdown's definition): the blocks are the same whatever the size,
// which the tests and the fuzz target check with small pieces.
MarkdownScan scan_markdown(std::string_view text, std::size_t piece_bytes);

}  // namespace brevix::core::detail
