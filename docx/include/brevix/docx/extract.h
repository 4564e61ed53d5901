// Text extraction: the body of the main document part (the one the package
// relationships name; "word/document.xml" in most) as one plain text, and
// where each text element's characters lie in it.
//
// Every element whose local name is "t" is a text element (w:t of runs, with
// any prefix); deleted text (w:delText) and field instructions are not. A
// paragraph end appends "\n\n", an empty br or cr element "\n", an empty tab
// element "\t"; nothing else is inserted. Content Word does not show adds
// nothing: hidden runs, deleted and moved-away text, the branches of an
// mc:AlternateContent Word does not pick, ignorable markup of an unknown
// namespace (see ShownFilter in the library's sources). The tracked-change
// writer numbers text elements with the same rules, so ordinals agree
// between the two.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/docx/error.h"

namespace brevix::docx {

struct RunText {
  std::uint64_t wt = 0;     // ordinal of the text element, 0, 1, 2, ...
  std::uint64_t start = 0;  // byte offset of its first character in the text
  std::uint64_t end = 0;    // one past its last byte; start for an empty element
  friend bool operator==(const RunText&, const RunText&) = default;
};

struct Projection {
  std::string text;
  std::vector<RunText> runs;  // one per text element, in document order
};

// The projected text of a DOCX file. Errors: those of Package::read and
// get_str; MissingPart for the main part (or the main document relationship
// in "_rels/.rels"); Xml when that relationship's target leaves the package
// or is not of a Word document's content type; Malformed for bad XML.
std::expected<std::string, DocxError> extract(std::string_view docx_bytes);

// The projection of the main document part's XML. Malformed carries the XML
// reader's message with its line and column.
std::expected<Projection, DocxError> project(std::string_view document_xml);

}  // namespace brevix::docx
