/*
 * Wraps expat so that its callbacks become one stream of events, each with its byte range in the
 * input. Input is fed in pieces; expat calls the callbacks below, which fill a view and pass it to
 * the caller's handler. A callback that refuses the input records its reason and stops the parser,
 * and the feeding loop turns that failure into the kept error.
 */
#include "xml_reader.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace brevix::docx::detail {

struct XmlStream::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  bool in_cdata = false;
  bool swallow_end = false;  // the next end event closes an Empty element
  std::uint64_t depth = 0;   // open elements
  std::string stop_reason;
};

namespace {

using State = XmlStream::State;

// Counted from the start of the whole input, across pieces, unlike the buffer offset used in
// on_start.
std::uint64_t index_of(const State& s) {
  return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(s.parser));
}
std::uint64_t count_of(const State& s) {
  return static_cast<std::uint64_t>(XML_GetCurrentByteCount(s.parser));
}

void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& s = *static_cast<State*>(data);
  XmlView v;
  v.begin = index_of(s);
  v.end = v.begin + count_of(s);
  // The tag's bytes are in the reader's buffer while it reports them.
  int offset = 0;
  int size = 0;
  const char* buffer = XML_GetInputContext(s.parser, &offset, &size);
  const std::uint64_t count = v.end - v.begin;
  // expat reports a self-closing tag as a start and an end, so only the raw bytes tell it apart.
  // If they are out of reach, the element is treated as Start and its end is reported as well.
  const bool empty = buffer != nullptr && count >= 2 && static_cast<std::uint64_t>(offset) + count <= static_cast<std::uint64_t>(size) &&
                     std::string_view(buffer + offset, count).ends_with("/>");
  v.kind = empty ? XmlKind::Empty : XmlKind::Start;
  v.name = name;
  v.attrs = attrs;
  s.swallow_end = empty;
  // A self-closing element opens no level, so it passes even inside 1000 open ones; the 1001st
  // open element is refused before the handler sees it.
  if (!empty && ++s.depth > kMaxXmlDepth) {
    s.stop_reason = "elements nested more than " + std::to_string(kMaxXmlDepth) + " levels deep";
    XML_StopParser(s.parser, XML_FALSE);
    return;
  }
  s.handler->on_event(v);
}

void on_end(void* data, const XML_Char* name) {
  auto& s = *static_cast<State*>(data);
  // The end of a self-closing element follows its start directly, so one flag is enough and depth
  // stays untouched.
  if (s.swallow_end) {
    s.swallow_end = false;
    return;
  }
  --s.depth;
  XmlView v;
  v.kind = XmlKind::End;
  v.name = name;
  v.begin = index_of(s);
  v.end = v.begin + count_of(s);
  s.handler->on_event(v);
}

void on_text(void* data, const XML_Char* text, int len) {
  auto& s = *static_cast<State*>(data);
  XmlView v;
  v.kind = XmlKind::Text;
  v.text = std::string_view(text, static_cast<std::size_t>(len));
  v.cdata = s.in_cdata;
  v.begin = index_of(s);
  v.end = v.begin + count_of(s);
  s.handler->on_event(v);
}

void on_other(State& s) {
  XmlView v;
  v.kind = XmlKind::Other;
  v.begin = index_of(s);
  v.end = v.begin + count_of(s);
  s.handler->on_event(v);
}

void on_comment(void* data, const XML_Char*) { on_other(*static_cast<State*>(data)); }
void on_pi(void* data, const XML_Char*, const XML_Char*) { on_other(*static_cast<State*>(data)); }
void on_cdata_start(void* data) { static_cast<State*>(data)->in_cdata = true; }
void on_cdata_end(void* data) { static_cast<State*>(data)->in_cdata = false; }

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& s = *static_cast<State*>(data);
  s.stop_reason = "document type declarations are not allowed";
  XML_StopParser(s.parser, XML_FALSE);
}

}  // namespace

XmlStream::XmlStream(XmlHandler& handler) : s_(std::make_unique<State>()) {
  s_->parser = XML_ParserCreate("UTF-8");
  if (s_->parser == nullptr) {
    error_ = "out of memory";
    return;
  }
  s_->handler = &handler;
  XML_Parser p = s_->parser;
  XML_SetUserData(p, s_.get());
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetCommentHandler(p, on_comment);
  XML_SetProcessingInstructionHandler(p, on_pi);
  XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
}

XmlStream::~XmlStream() {
  if (s_->parser != nullptr) XML_ParserFree(s_->parser);
}

void XmlStream::feed(std::string_view piece, bool last) {
  // Also keeps a null parser, left by a failed creation, from being used.
  if (error_) return;
  // Handed over in slices that fit the reader's int length.
  constexpr std::size_t kSlice = 1u << 30;
  // Runs once even for an empty piece, since expat must get the final flag to report an unfinished
  // document.
  do {
    const std::size_t n = std::min(kSlice, piece.size());
    const bool final_slice = last && n == piece.size();
    if (XML_Parse(s_->parser, piece.data(), static_cast<int>(n), final_slice ? 1 : 0) != XML_STATUS_OK) {
      const auto line = XML_GetCurrentLineNumber(s_->parser);
      // expat counts columns from 0.
      const auto column = XML_GetCurrentColumnNumber(s_->parser) + 1;
      // After a stop by a callback, expat's own message would say only that parsing was aborted.
      std::string what = !s_->stop_reason.empty()
                             ? s_->stop_reason
                             : std::string(XML_ErrorString(XML_GetErrorCode(s_->parser)));
      error_ = what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
      return;
    }
    piece.remove_prefix(n);
  } while (!piece.empty());
}

std::expected<void, std::string> read_xml(std::string_view xml, XmlHandler& handler) {
  // Fed in pieces, so that the reader never copies the whole input.
  constexpr std::size_t kPiece = 1u << 16;
  XmlStream stream(handler);
  std::size_t pos = 0;
  // An empty input still makes one call, with `last` set, and so fails as having no element.
  do {
    const std::size_t n = std::min(kPiece, xml.size() - pos);
    stream.feed(xml.substr(pos, n), pos + n == xml.size());
    pos += n;
  } while (pos < xml.size() && !stream.error());
  if (stream.error()) return std::unexpected(*stream.error());
  return {};
}

}  // namespace brevix::docx::detail
