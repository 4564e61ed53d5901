/*
 * Turns block spans into a document, splitting all but code blocks into sentences, and finds the
 * paragraphs of a plain text by its blank lines.
 */
#include "brevix/core/document.h"

#include <cstring>

#include "segment.h"
#include "brevix/core/text.h"

namespace brevix::core {

Document parse(std::string_view text, std::vector<BlockSpan> spans) {
  Document doc;
  doc.blocks.reserve(spans.size());
  for (auto& [kind, range] : spans) {
    Block b;
    b.kind = kind;
    b.range = range;
    if (kind != BlockKind::CodeBlock) b.sentences = split_sentences(text, range);
    doc.blocks.push_back(std::move(b));
  }
  return doc;
}

std::vector<BlockSpan> plain_blocks(std::string_view text) {
  std::vector<BlockSpan> out;
  bool open = false;
  std::uint64_t start = 0, end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    // Counts the newline in, so `pos` moves on even over an empty line and the loop ends.
    std::size_t line_end = nl ? static_cast<const char*>(nl) - text.data() + 1 : text.size();
    std::string_view line = text.substr(pos, line_end - pos);
    std::string_view lead_trimmed = trim_start(line);
    if (lead_trimmed.empty()) {
      if (open) out.emplace_back(BlockKind::Paragraph, TextRange{start, end});
      open = false;
    } else {
      if (!open) {
        open = true;
        start = pos + (line.size() - lead_trimmed.size());
      }
      // Set again on each non-blank line, so the range stops before the last one's trailing
      // whitespace: "  ab \n cd\n\n" gives {2, 9}.
      end = pos + trim_end(line).size();
    }
    pos = line_end;
  }
  // A last paragraph with no blank line after it is still open here.
  if (open) out.emplace_back(BlockKind::Paragraph, TextRange{start, end});
  return out;
}

}  // namespace brevix::core
