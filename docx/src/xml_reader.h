// A streaming XML event reader on expat, for the parts of a package.
//
// Every event carries the range of raw bytes it was read from, so a caller
// can copy untouched markup byte for byte. An element written as one
// self-closing tag is reported as a single Empty event. Character data
// arrives with entities resolved, possibly in several Text events; CDATA
// content arrives as Text events marked `cdata`. Comments and processing
// instructions arrive as Other events. The input is read as UTF-8 whatever
// its declaration says, and a document type declaration is refused (Word
// never writes one, and refusing it rules out entity expansion attacks).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brevix::docx::detail {

enum class XmlKind : std::uint8_t { Start, End, Empty, Text, Other };

struct XmlView {
  XmlKind kind;
  std::string_view name;         // qualified name of Start, End and Empty
  const char** attrs = nullptr;  // Start and Empty: name, value, ..., nullptr
  std::string_view text;         // Text: the resolved characters
  bool cdata = false;            // Text inside a CDATA section
  std::uint64_t begin = 0;       // raw bytes [begin, end) in the input; the
  std::uint64_t end = 0;         // End of an Empty element has none
};

// The part of a qualified name after its prefix: "t" for "w:t".
inline std::string_view local_name(std::string_view qname) {
  auto colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void on_event(const XmlView& event) = 0;
};

// Word nests a few dozen elements at most (tables in tables included); a
// part nested deeper than this is refused, so that nesting cannot make the
// readers' per-element state grow without bound.
inline constexpr std::uint64_t kMaxXmlDepth = 1000;

// Reads all of `xml`, calling `handler` for each event in document order.
// On malformed input returns the reader's message with its line and column,
// for example "mismatched tag (line 3, column 7)" or "elements nested more
// than 1000 levels deep (line 1, column 7001)". Views passed to the
// handler are valid only during the call.
std::expected<void, std::string> read_xml(std::string_view xml, XmlHandler& handler);

// The same reader fed piece by piece, for a part inflated in pieces: the
// events, byte offsets and messages are those read_xml gives for the whole
// input, while the reader holds no more than a few pieces of it at a time.
// After the first error, further pieces are ignored and the error is kept.
class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Reads the next piece; `last` marks the end of the input (an empty last
  // piece is fine).
  void feed(std::string_view piece, bool last);

  // The error that stopped reading, if any; once the last piece is fed,
  // no error means the input was well-formed.
  const std::optional<std::string>& error() const { return error_; }

  struct State;  // the reader's callbacks' state

 private:
  std::unique_ptr<State> s_;
  std::optional<std::string> error_;
};

}  // namespace brevix::docx::detail
