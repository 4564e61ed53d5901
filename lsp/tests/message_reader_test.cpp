/*
 * Feeds byte streams to MessageReader and checks the frames it returns, including those for bad
 * headers and oversized messages. read_all drives the table test by alternating feed and next, and
 * the later tests call the reader directly to look at an unfinished message and at the output of
 * frame_message. The frames must not depend on how the stream was cut up, so the same cases run
 * with several piece sizes.
 */
#include "brevix/lsp/message_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevix::lsp {
namespace {

// Frames as "M:body", "X:reason" (malformed) or "L:reason" (too large).
std::vector<std::string> read_all(const std::string& stream, std::size_t piece) {
  // One reader serves the whole stream, because a header or body may be split between pieces.
  // `piece` must be above zero or the loop would not advance.
  MessageReader reader;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < stream.size(); i += piece) {
    reader.feed(std::string_view(stream).substr(i, piece));
    // One feed can complete several frames, so next() is called until it has nothing to give.
    while (auto f = reader.next()) {
      const char* tag = f->kind == Frame::Kind::Message ? "M:" : f->kind == Frame::Kind::Malformed ? "X:" : "L:";
      out.push_back(tag + f->text);
    }
  }
  return out;
}

TEST(MessageReader, FramesInAnyPieces) {
  const std::string big = std::to_string(kMaxMessageBytes + 1);
  // A refused header block gives one error frame, and reading resumes at the next usable header:
  // the "{}" after a block without a length is dropped. Counts compare as numbers, so "2" and
  // "002" agree, while thirty nines, too many for 64 bits, are still reported in full without
  // their leading zero. The nested header case has 17 + 4 + 1 = 22 body bytes, which must not be
  // parsed as a header.
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::string> frames;
  } cases[] = {
      {"one", "Content-Length: 2\r\n\r\n{}", {"M:{}"}},
      {"two in a row", "Content-Length: 3\r\n\r\n[1]Content-Length: 1\r\n\r\n7", {"M:[1]", "M:7"}},
      {"other headers and any case",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:  4 \r\n\r\nnull",
       {"M:null"}},
      {"bare LF line ends", "Content-Length: 2\n\n{}", {"M:{}"}},
      {"body holding header-like bytes", "Content-Length: 22\r\n\r\nContent-Length: 9\r\n\r\nx", {"M:Content-Length: 9\r\n\r\nx"}},
      {"empty body", "Content-Length: 0\r\n\r\nContent-Length: 1\r\n\r\n1", {"M:", "M:1"}},
      {"no Content-Length, then a good message",
       "Content-Type: x\r\n\r\n{}Content-Length: 2\r\n\r\n{}",
       {"X:header block without Content-Length", "M:{}"}},
      {"length not a number", "Content-Length: 1e3\r\n\r\n{}Content-Length: 1\r\n\r\n5",
       {"X:malformed Content-Length '1e3' (expected a decimal byte count)", "M:5"}},
      {"negative length", "Content-Length: -4\r\n\r\nContent-Length: 1\r\n\r\n5",
       {"X:malformed Content-Length '-4' (expected a decimal byte count)", "M:5"}},
      {"a line that is not a header", "garbage\r\nContent-Length: 1\r\n\r\n5",
       {"X:malformed header line 'garbage' (expected 'Name: value')", "M:5"}},
      {"longer than the limit: skipped unread",
       "Content-Length: " + big + "\r\n\r\n" + std::string(kMaxMessageBytes + 1, 'x') + "Content-Length: 1\r\n\r\n5",
       {"L:message of " + big + " bytes is larger than the 64 MiB limit", "M:5"}},
      {"a header block that never ends", std::string(9000, 'a'),
       {"X:header block longer than 8 KiB without an empty line"}},
      {"a count that never arrives: not waited for",
       "Content-Length: 999999999999999999\r\n\r\n{}Content-Length: 1\r\n\r\n5",
       {"L:message of 999999999999999999 bytes is larger than the 64 MiB limit", "M:5"}},
      {"a count past 18 digits", "Content-Length: 0" + std::string(30, '9') + "\r\n\r\nContent-Length: 1\r\n\r\n5",
       {"L:message of " + std::string(30, '9') + " bytes is larger than the 64 MiB limit", "M:5"}},
      {"the same count twice", "Content-Length: 2\r\ncontent-length: 002\r\n\r\n{}", {"M:{}"}},
      {"two different counts: the block is refused whole",
       "Content-Length: 2\r\nContent-Length: 9\r\n\r\n{}Content-Length: 1\r\n\r\n5",
       {"X:two different Content-Length headers ('2' and '9')", "M:5"}},
  };
  for (const auto& c : cases) {
    // Size 1 splits every CRLF, 7 cuts at shifting places, and the full size delivers all frames
    // in one feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.stream.size()}) {
      if (piece == 1 && c.stream.size() > 100000) continue;  // byte by byte only where it is quick
      EXPECT_EQ(read_all(c.stream, piece), c.frames) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(MessageReader, PartialMessageIsReported) {
  MessageReader reader;
  // Only 4 of the 10 promised bytes arrive here; the next feed brings the other 6.
  reader.feed("Content-Length: 10\r\n\r\n{\"a\"");
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.partial());
  reader.feed(":true}");
  auto f = reader.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text, "{\"a\":true}");
  EXPECT_FALSE(reader.partial());
}

TEST(MessageReader, FramesWhatItWrites) {
  MessageReader reader;
  // The length has to count bytes: "é" takes two, making this body 8 bytes for 7 characters. A
  // character count would cut off the closing brace.
  reader.feed(frame_message("{\"é\":1}"));
  auto f = reader.next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, Frame::Kind::Message);
  EXPECT_EQ(f->text, "{\"é\":1}");
}

}  // namespace
}  // namespace brevix::lsp
