// Drives markdown_blocks and parse on arbitrary Markdown (made valid UTF-8)
// and checks the block invariants: every range non-empty, inside the text, on
// character boundaries, and after the previous one. Every block's source must
// also match the text the CommonMark parser gathered for it, so a block placed
// by the coarse fallback counts as a finding. Parsed in small pieces, the text
// must give the same blocks as parsed whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brevix/core/document.h"
#include "brevix/core/text.h"
#include "fuzz_util.h"
#include "markdown_scan.h"

using namespace brevix::core;

using brevix::fuzz::check;
using brevix::fuzz::to_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = to_utf8(data, size);
  detail::MarkdownScan scan = detail::scan_markdown(text, text.size() + 1);
  check(scan.unverified == 0, "a block's source does not match the parser's text");
  // Small pieces, and pieces that often end inside a later block.
  for (const std::size_t piece : {size % 7 + 1, size / 3 + 1}) {
    const detail::MarkdownScan pieces = detail::scan_markdown(text, piece);
    check(pieces.blocks == scan.blocks && pieces.unverified == scan.unverified,
          "parsed in pieces, the text gives other blocks than parsed whole");
  }
  std::uint64_t last_end = 0;
  for (const auto& [kind, r] : scan.blocks) {
    check(r.start < r.end && r.end <= text.size(), "range empty or outside the text");
    check(is_char_boundary(text, r.start) && is_char_boundary(text, r.end), "range off a boundary");
    check(r.start >= last_end, "blocks overlap or out of order");
    check(kind <= BlockKind::CodeBlock, "unknown block kind");
    last_end = r.end;
  }
  Document doc = parse(text, std::move(scan.blocks));
  for (const Block& b : doc.blocks) {
    for (const Sentence& s : b.sentences) check(b.range.contains(s.range), "sentence outside block");
  }
  return 0;
}
