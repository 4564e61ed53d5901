// revise::apply on arbitrary XML with arbitrary pieces: an error, or XML that
// is well-formed, places each comment whole (as many range starts, range
// ends and references as comments), and equals the input when nothing was
// placed.
//
// Input layout: byte 0 gives the number of pieces (mod 16), then 8 bytes per
// piece, then the XML.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/docx/extract.h"
#include "revise.h"

using namespace brevix;

namespace {

std::size_t count(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t pieces = data[0] % 16;
  std::size_t at = 1;
  if (size < at + pieces * 8) return 0;
  const std::string_view xml(reinterpret_cast<const char*>(data) + at + pieces * 8, size - at - pieces * 8);

  // Pieces aimed at the elements that exist, so most of them land.
  auto proj = docx::project(xml);
  const std::uint64_t elements = proj ? proj->runs.size() : 0;
  docx::EditMap edits;
  for (std::size_t i = 0; i < pieces; ++i, at += 8) {
    const std::uint8_t* b = data + at;
    docx::RunEdit e;
    e.comment = "c&<" + std::to_string(b[0]);
    const std::uint64_t wt = b[1] % (elements + 2);
    std::uint64_t len = 0;
    if (proj && wt < elements) len = proj->runs[wt].end - proj->runs[wt].start;
    e.start = b[2] % (len + 2);
    e.end = b[3] % (len + 2);
    e.comment_id = b[4] % 8;
    e.opens = b[5] & 1;
    e.closes = b[5] & 2;
    if (b[5] & 4) e.replacement = std::string(b[6] % 5, static_cast<char>(b[7]));
    edits[wt].push_back(e);
  }

  docx::IdCounters ids{900000, 1};
  auto out = docx::revise::apply(xml, edits, "a\"<&'", std::string("d>"), ids);
  if (!out) return 0;
  auto again = docx::project(out->xml);
  if (!again) core::fatal("revised XML is not well-formed");
  if (out->comments.empty() && out->xml != xml) core::fatal("nothing placed but the XML changed");
  // Markers are counted as text: a CDATA section rewritten as escaped text
  // could hold one, so the count is checked only without CDATA.
  const std::size_t added = out->comments.size();
  if (xml.find("<![CDATA[") == std::string_view::npos &&
      (count(out->xml, "<w:commentRangeStart ") != count(xml, "<w:commentRangeStart ") + added ||
       count(out->xml, "<w:commentRangeEnd ") != count(xml, "<w:commentRangeEnd ") + added ||
       count(out->xml, "<w:commentReference ") != count(xml, "<w:commentReference ") + added)) {
    core::fatal("a comment was placed in part");
  }
  if (out->commented > added) core::fatal("more comment-only pieces than comments");
  return 0;
}
