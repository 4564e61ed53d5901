// The language server's wire format: messages framed by a header block
// ("Content-Length: N", optionally "Content-Type: ..."; each line ending in
// CRLF, the block ending in an empty line) followed by N bytes of JSON.
//
// MessageReader is a push parser: feed it bytes as they arrive, in pieces
// of any size, and take complete messages out. It never fails: a malformed
// header block (two Content-Length headers that differ included) or an
// oversize message comes out as an error frame (whose text is one line for
// the client), after which the reader resumes at the next "Content-Length"
// header it sees; an oversize body is neither held nor waited for. Memory
// is bounded by the message limit plus the bytes of one read.
//
// One reader per stream; not safe to share between threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevix::lsp {

// The largest message body accepted: 64 MiB. A larger one is answered with
// an error, and its bytes are passed over up to the next message.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;
// The largest header block accepted: 8 KiB.
inline constexpr std::size_t kMaxHeaderBytes = 8192;

struct Frame {
  enum class Kind { Message, Malformed, TooLarge };
  Kind kind = Kind::Message;
  // The message body, or for the two error kinds the one-line reason.
  std::string text;
};

class MessageReader {
 public:
  // Appends bytes read from the stream.
  void feed(std::string_view bytes);

  // The next complete frame, or nothing until more bytes arrive.
  std::optional<Frame> next();

  // True when bytes of an unfinished message are waiting (at end of input
  // they are lost).
  bool partial() const;

 private:
  enum class State { Header, Body, Resync };

  // Drops consumed bytes from the front of the buffer once they dominate it.
  void compact();

  std::string buf_;
  std::size_t pos_ = 0;  // first unconsumed byte of buf_
  State state_ = State::Header;
  std::size_t body_size_ = 0;   // for Body
};

// One message framed for the wire: its header block, then `body`.
std::string frame_message(std::string_view body);

}  // namespace brevix::lsp
