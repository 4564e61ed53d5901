/*
 * Checks LineIndex, which converts between byte offsets in a text and line and character positions
 * in UTF-8 or UTF-16 units. The first test fixes exact values in both directions, the second
 * covers input that falls outside the text or inside a character, and the third compares the bulk
 * conversion with single ones. Lines and characters count from zero, and LF, CRLF and a lone CR
 * each end a line.
 */
#include "brevix/lsp/positions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brevix::lsp {

// GoogleTest finds this by argument-dependent lookup, so it stands in the named namespace and not
// in the unnamed one below. Failures then print as line:character.
void PrintTo(const Position& p, std::ostream* os) { *os << p.line << ':' << p.character; }

namespace {

using Enc = PositionEncoding;

// Each byte offset that starts a character (or a line break, or the end)
// and its position in both encodings; conversion goes both ways.
TEST(LineIndex, OffsetsAndPositionsBothWays) {
  const struct {
    const char* name;
    std::string text;
    std::uint64_t offset;
    Position utf16;
    Position utf8;
  } cases[] = {
      {"ASCII", "abc\ndef", 5, {1, 1}, {1, 1}},
      {"end of a line", "abc\ndef", 3, {0, 3}, {0, 3}},
      {"end of the text", "abc\ndef", 7, {1, 3}, {1, 3}},
      {"empty text", "", 0, {0, 0}, {0, 0}},
      {"after a final line break", "ab\n", 3, {1, 0}, {1, 0}},
      {"accented letter (2 bytes)", "caf\u00e9 x", 6, {0, 5}, {0, 6}},
      {"CJK (3 bytes)", "\u6cd5\u5f8b x", 7, {0, 3}, {0, 7}},
      {"astral emoji (4 bytes, 2 units)", "a\U0001F600b", 5, {0, 3}, {0, 5}},
      {"astral after astral", "\U0001F600\U0001F600!", 8, {0, 4}, {0, 8}},
      {"CRLF line", "ab\r\ncd", 5, {1, 1}, {1, 1}},
      {"end of a CRLF line", "ab\r\ncd", 2, {0, 2}, {0, 2}},
      {"lone CR ends a line", "ab\rcd", 4, {1, 1}, {1, 1}},
      {"astral on a CRLF line", "x\r\n\U0001F600y", 7, {1, 2}, {1, 4}},
  };
  for (const auto& c : cases) {
    LineIndex index(c.text);
    EXPECT_EQ(index.position(c.offset, Enc::Utf16), c.utf16) << c.name;
    EXPECT_EQ(index.position(c.offset, Enc::Utf8), c.utf8) << c.name;
    EXPECT_EQ(index.offset(c.utf16, Enc::Utf16), c.offset) << c.name;
    EXPECT_EQ(index.offset(c.utf8, Enc::Utf8), c.offset) << c.name;
    const std::uint64_t one[] = {c.offset};
    EXPECT_EQ(index.positions(one, Enc::Utf16).front(), c.utf16) << c.name;
  }
}

// Positions a client may send that name no character start.
TEST(LineIndex, OutOfRangePositionsClamp) {
  // Byte layout: "a" 0, emoji 1 to 4, "b" 5, CR 6, LF 7, "c" 8, "é" 9 and 10, which makes the size
  // 11.
  const std::string text = "a\U0001F600b\r\nc\u00e9";
  LineIndex index(text);
  const struct {
    const char* name;
    Position pos;
    Enc enc;
    std::uint64_t offset;
  } cases[] = {
      {"past the end of a line: before its line break", {0, 99}, Enc::Utf16, 6},
      {"past the last line: end of text", {7, 0}, Enc::Utf16, text.size()},
      {"between surrogate halves: the character's start", {0, 2}, Enc::Utf16, 1},
      {"inside a UTF-8 sequence: the character's start", {0, 3}, Enc::Utf8, 1},
      {"inside é", {1, 2}, Enc::Utf8, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(index.offset(c.pos, c.enc), c.offset) << c.name;
  // Between CR and LF counts as the end of the line.
  EXPECT_EQ(index.position(7, Enc::Utf16), (Position{0, 4}));
  // An offset past the end gives the position of the end of the text.
  EXPECT_EQ(index.position(1000, Enc::Utf16), (Position{1, 2}));
}

TEST(LineIndex, ManyOffsetsInOnePassMatchOneByOne) {
  const std::string text = "\u00e9a\r\n\U0001F600 b\rc\n\n\u6cd5x";
  LineIndex index(text);
  std::vector<std::uint64_t> offsets;
  // Every byte offset is included, even those inside a character or between CR and LF, and the end
  // itself.
  for (std::uint64_t i = 0; i <= text.size(); ++i) offsets.push_back(i);
  for (Enc enc : {Enc::Utf8, Enc::Utf16}) {
    const auto all = index.positions(offsets, enc);
    for (std::uint64_t i = 0; i <= text.size(); ++i) EXPECT_EQ(all[i], index.position(i, enc)) << i;
  }
}

}  // namespace
}  // namespace brevix::lsp
