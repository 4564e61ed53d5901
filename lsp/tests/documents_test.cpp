/*
 * Runs apply_changes on small texts and compares either the edited text or the error message. The
 * table test covers edits that succeed and the second test a range that is refused, both building
 * zero-based, half-open ranges through at(). A change without a range replaces the whole text.
 */
#include "brevix/lsp/documents.h"

#include <gtest/gtest.h>

namespace brevix::lsp {
namespace {

Range at(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) { return {{l1, c1}, {l2, c2}}; }

TEST(ApplyChanges, IncrementalEditsInOrder) {
  // The encoding decides what a character number counts: the emoji is two UTF-16 units but four
  // UTF-8 bytes, so the same "a" is 2..3 in one case and 4..5 in the other.
  const struct {
    const char* name;
    std::string before;
    std::vector<TextChange> changes;
    PositionEncoding enc;
    std::string after;
  } cases[] = {
      {"insert", "hello world", {{at(0, 5, 0, 5), ","}}, PositionEncoding::Utf16, "hello, world"},
      {"delete across lines", "one\ntwo\nthree", {{at(0, 3, 2, 0), " "}}, PositionEncoding::Utf16, "one three"},
      {"replace after an emoji (UTF-16)", "\U0001F600ab", {{at(0, 2, 0, 3), "X"}}, PositionEncoding::Utf16,
       "\U0001F600Xb"},
      {"replace after an emoji (UTF-8)", "\U0001F600ab", {{at(0, 4, 0, 5), "X"}}, PositionEncoding::Utf8,
       "\U0001F600Xb"},
      {"CRLF kept whole", "a\r\nb", {{at(1, 0, 1, 1), "c"}}, PositionEncoding::Utf16, "a\r\nc"},
      {"join CRLF lines", "a\r\nb", {{at(0, 1, 1, 0), ""}}, PositionEncoding::Utf16, "ab"},
      {"each change sees the one before", "abc",
       {{at(0, 0, 0, 0), "\u00e9\n"}, {at(1, 1, 1, 2), "B"}}, PositionEncoding::Utf16, "\u00e9\naBc"},
      {"full text then a range", "old", {{std::nullopt, "new\ntext"}, {at(1, 0, 1, 4), "line"}},
       PositionEncoding::Utf16, "new\nline"},
      {"append at end past the last line", "x", {{at(5, 0, 5, 0), "!"}}, PositionEncoding::Utf16, "x!"},
  };
  for (const auto& c : cases) {
    auto out = apply_changes(c.before, c.changes, c.enc);
    // ASSERT stops here on an error, since the next line dereferences the result.
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.after) << c.name;
  }
}

TEST(ApplyChanges, BackwardRangeIsRefused) {
  auto out = apply_changes("abc", {{at(0, 2, 0, 1), "x"}}, PositionEncoding::Utf16);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "change range ends (line 0, character 1) before it starts (line 0, character 2)");
}

}  // namespace
}  // namespace brevix::lsp
