/*
 * Translates between byte offsets in a UTF-8 text and line/character positions, counted in bytes
 * or in UTF-16 units as the caller's encoding asks. The constructor finds the line starts once; a
 * conversion then walks only the characters of the line concerned. Input beyond a line or the text
 * is clamped to its end, and a place inside a character moves back to that character's start.
 */
#include "brevix/lsp/positions.h"

#include <algorithm>

namespace brevix::lsp {

namespace {

// Bytes of the UTF-8 sequence led by `lead` (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

// "\n", "\r\n" and a lone "\r" each end a line, so "a\r\nb" gives the starts 0 and 3. The first
// start is 0 even for an empty text, which therefore has one line.
LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts_.push_back(i + 1);
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      starts_.push_back(i + 1);
    }
  }
}

std::uint64_t LineIndex::content_end(std::size_t line) const {
  std::uint64_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  if (end > starts_[line] && text_[end - 1] == '\n') --end;
  // Runs after the '\n' test, so both bytes of "\r\n" come off; the comparison with the start
  // keeps an empty line from going below it.
  if (end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::uint64_t LineIndex::offset(Position pos, PositionEncoding enc) const {
  if (pos.line >= starts_.size()) return text_.size();
  const std::uint64_t start = starts_[pos.line];
  const std::uint64_t end = content_end(pos.line);
  std::uint64_t i = start;
  std::uint64_t units = 0;
  while (i < end) {
    std::size_t len = sequence_length(static_cast<unsigned char>(text_[i]));
    // A four-byte sequence becomes a surrogate pair in UTF-16, hence two units.
    std::uint64_t width = enc == PositionEncoding::Utf8 ? len : (len == 4 ? 2 : 1);
    if (units + width > pos.character) break;
    units += width;
    i += len;
  }
  // A sequence cut short by the line end can carry i past it.
  return std::min(i, end);
}

Position LineIndex::position(std::uint64_t offset, PositionEncoding enc) const {
  offset = std::min<std::uint64_t>(offset, text_.size());
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  // upper_bound finds the first start beyond the offset; starts_[0] is 0, so an earlier one
  // exists.
  const std::size_t line = static_cast<std::size_t>(it - starts_.begin()) - 1;
  const std::uint64_t target = std::min(offset, content_end(line));
  std::uint64_t units = 0;
  for (std::uint64_t i = starts_[line]; i < target;) {
    std::size_t len = sequence_length(static_cast<unsigned char>(text_[i]));
    if (i + len > target) break;
    units += enc == PositionEncoding::Utf8 ? len : (len == 4 ? 2 : 1);
    i += len;
  }
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

// Goes on from the previous offset instead of from the line start, so the offsets must be
// ascending.
std::vector<Position> LineIndex::positions(std::span<const std::uint64_t> sorted,
                                           PositionEncoding enc) const {
  std::vector<Position> out;
  out.reserve(sorted.size());
  std::size_t line = 0;
  std::uint64_t at = 0;     // a character start on `line`
  std::uint64_t units = 0;  // code units from the line start to `at`
  for (std::uint64_t offset : sorted) {
    offset = std::min<std::uint64_t>(offset, text_.size());
    if (line + 1 < starts_.size() && offset >= starts_[line + 1]) {
      auto it = std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(line), starts_.end(), offset);
      line = static_cast<std::size_t>(it - starts_.begin()) - 1;
      at = starts_[line];
      units = 0;
    }
    const std::uint64_t target = std::min(offset, content_end(line));
    while (at < target) {
      std::size_t len = sequence_length(static_cast<unsigned char>(text_[at]));
      if (at + len > target) break;
      units += enc == PositionEncoding::Utf8 ? len : (len == 4 ? 2 : 1);
      at += len;
    }
    out.push_back({static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)});
  }
  return out;
}

}  // namespace brevix::lsp
