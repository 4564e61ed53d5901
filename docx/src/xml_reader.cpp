#include "xml_reader.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace brevix::docx::detail {

namespace {

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct State {
  XML_Parser parser = nullptr;
  std::string_view input;
  XmlHandler* handler = nullptr;
  bool in_cdata = false;
  bool swallow_end = false;  // the next end event closes an Empty element
  std::uint64_t depth = 0;   // open elements
  std::string stop_reason;
};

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
  std::string_view raw = s.input.substr(v.begin, v.end - v.begin);
  const bool empty = raw.size() >= 2 && raw.ends_with("/>");
  v.kind = empty ? XmlKind::Empty : XmlKind::Start;
  v.name = name;
  v.attrs = attrs;
  s.swallow_end = empty;
  if (!empty && ++s.depth > kMaxXmlDepth) {
    s.stop_reason = "elements nested more than " + std::to_string(kMaxXmlDepth) + " levels deep";
    XML_StopParser(s.parser, XML_FALSE);
    return;
  }
  s.handler->on_event(v);
}

void on_end(void* data, const XML_Char* name) {
  auto& s = *static_cast<State*>(data);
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

std::expected<void, std::string> read_xml(std::string_view xml, XmlHandler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::unexpected(std::string("out of memory"));
  State s;
  s.parser = parser.get();
  s.input = xml;
  s.handler = &handler;
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, on_start, on_end);
  XML_SetCharacterDataHandler(s.parser, on_text);
  XML_SetCommentHandler(s.parser, on_comment);
  XML_SetProcessingInstructionHandler(s.parser, on_pi);
  XML_SetCdataSectionHandler(s.parser, on_cdata_start, on_cdata_end);
  XML_SetStartDoctypeDeclHandler(s.parser, on_doctype);

  // Fed in slices that fit expat's int length; byte indices stay absolute.
  constexpr std::size_t kSlice = 1u << 30;
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min(kSlice, xml.size() - pos);
    const bool last = pos + n == xml.size();
    if (XML_Parse(s.parser, xml.data() + pos, static_cast<int>(n), last ? 1 : 0) != XML_STATUS_OK) {
      const auto line = XML_GetCurrentLineNumber(s.parser);
      const auto column = XML_GetCurrentColumnNumber(s.parser) + 1;
      std::string what = !s.stop_reason.empty()
                             ? s.stop_reason
                             : std::string(XML_ErrorString(XML_GetErrorCode(s.parser)));
      return std::unexpected(what + " (line " + std::to_string(line) + ", column " +
                             std::to_string(column) + ")");
    }
    pos += n;
  } while (pos < xml.size());
  return {};
}

}  // namespace brevix::docx::detail
