#include <gtest/gtest.h>

#include "brevix/core/text.h"

namespace brevix::core {
namespace {

TEST(Utf8, ValidationFindsFirstBadByte) {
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
  EXPECT_TRUE(is_numeric(U'²'));
  EXPECT_TRUE(is_numeric(U'٣'));
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_TRUE(is_white_space(0xA0));
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space is not White_Space
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xc2\xa0 a b\r\n"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(utf16_length("a\xf0\x9f\x98\x80\xc3\xa9"), 4u);
}

}  // namespace
}  // namespace brevix::core
