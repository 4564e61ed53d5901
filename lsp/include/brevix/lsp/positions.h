// Positions in a text as the protocol counts them: a zero-based line and a
// character offset within it, in UTF-16 code units or in UTF-8 bytes as
// negotiated. Lines end at LF, CRLF or a lone CR.
//
// A LineIndex borrows the text it indexes: the text must outlive it and
// stay unchanged. It is immutable once built and safe to read from many
// threads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brevix::lsp {

enum class PositionEncoding { Utf8, Utf16 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

class LineIndex {
 public:
  // `text` is valid UTF-8.
  explicit LineIndex(std::string_view text);

  // The byte offset of `pos`. A line past the last one means the end of the
  // text; a character past the end of its line means the end of the line
  // (before its line break); a character inside a UTF-8 sequence or between
  // the two halves of a surrogate pair means the start of that character.
  std::uint64_t offset(Position pos, PositionEncoding enc) const;

  // The position of byte `offset` (clamped to the text; an offset inside a
  // character or between CR and LF counts as the start of that character or
  // of the line break).
  Position position(std::uint64_t offset, PositionEncoding enc) const;

  // The positions of many offsets at once, in one pass over the text:
  // `sorted` must be in ascending order. Same answers as position().
  std::vector<Position> positions(std::span<const std::uint64_t> sorted, PositionEncoding enc) const;

  std::size_t line_count() const { return starts_.size(); }

 private:
  // End of line `line`'s content (its line break excluded).
  std::uint64_t content_end(std::size_t line) const;

  std::string_view text_;
  std::vector<std::uint64_t> starts_;
};

}  // namespace brevix::lsp
