/*
 * Pins down the text helpers: UTF-8 validation, Unicode character properties, trimming, UTF-16
 * length, escaping for display and shortening. Each test passes literal input to free functions
 * and shares no state with the others. Many inputs are spelled as raw bytes, which fixes the
 * encoding and allows malformed text.
 */
#include <gtest/gtest.h>

#include "brevix/core/text.h"

namespace brevix::core {
namespace {

TEST(Utf8, ValidationFindsFirstBadByte) {
  // `bad` is the offset where the faulty sequence starts, not where the fault shows: "ab\xc3"
  // gives 2, its lead byte. Valid text gives npos.
  struct Case {
    std::string s;
    std::size_t bad;
  };
  const std::size_t ok = std::string::npos;
  for (const Case& c : std::vector<Case>{
           {"plain ascii text", ok},
           {"caf\xc3\xa9", ok},
           {"\xf0\x9f\x98\x80", ok},
           {"ab\xc3", 2},                // truncated
           {"a\xc0\xaf", 1},             // overlong
           {"\xed\xa0\x80", 0},          // surrogate
           {"\xf4\x90\x80\x80", 0},      // above U+10FFFF
           {"0123456789\xff", 10},       // after the 8-byte fast path
       }) {
    EXPECT_EQ(first_invalid_utf8(c.s), c.bad) << c.s;
  }
}

TEST(Unicode, PropertiesFollowTheRegexEngine) {
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'ж'));
  EXPECT_TRUE(is_alphabetic(U'中'));
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_uppercase(U'É'));
  EXPECT_FALSE(is_uppercase(U'é'));
  // Numeric is wider than 0 to 9: superscript two and the Arabic-Indic three both count.
  EXPECT_TRUE(is_numeric(U'²'));
  EXPECT_TRUE(is_numeric(U'٣'));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_TRUE(is_white_space(0xA0));
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space is not White_Space
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xc2\xa0 a b\r\n"), "a b");
  EXPECT_EQ(trim("   "), "");
  // One unit for "a", two for the emoji's surrogate pair and one for "é" make 4, from 7 bytes.
  EXPECT_EQ(utf16_length("a\xf0\x9f\x98\x80\xc3\xa9"), 4u);
}

}  // namespace
}  // namespace brevix::core

namespace brevix::core {
namespace {

// What reaches a terminal: control characters and bytes that are not UTF-8
// escaped, everything printable (tabs too) as it was.
TEST(Text, PrintableEscapesControlsAndBadBytes) {
  struct Case {
    std::string in, out;
  };
  // The literal holding \x9b is split because the following "2" would otherwise be read as part of
  // the hex escape.
  for (const Case& c : std::vector<Case>{
           {"plain café 📄\tname.txt", "plain café 📄\tname.txt"},
           {"a\x1b[2Jb", "a\\x1B[2Jb"},
           {"cr\rlf\n", "cr\\x0Dlf\\x0A"},
           {"del\x7f", "del\\x7F"},
           {"c1 \xc2\x9b" "2J", "c1 \\u{9B}2J"},
           {"bad \xff\xfe end", "bad \\xFF\\xFE end"},
           {"cut \xe2\x80", "cut \\xE2\\x80"},
       }) {
    EXPECT_EQ(printable(c.in), c.out) << c.in;
  }
}

// The limit counts characters and the ellipsis comes on top: eleven characters at limit 10 keep
// ten plus "…".
TEST(Text, ShortenCutsOnCharacterBoundaries) {
  EXPECT_EQ(shorten("short", 10), "short");
  EXPECT_EQ(shorten("exactly10!", 10), "exactly10!");
  EXPECT_EQ(shorten("eleven char", 10), "eleven cha…");
  EXPECT_EQ(shorten("日本語の契約書", 3), "日本語…");
  EXPECT_EQ(shorten("\xff\xfe\xfd", 2), "\xff\xfe…");
}

}  // namespace
}  // namespace brevix::core
