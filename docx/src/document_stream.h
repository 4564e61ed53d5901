// Reading the main document part as it is inflated, never whole: the readers
// of a large document (its text, its list numbers) go through here.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "brevix/docx/error.h"
#include "brevix/docx/package.h"
#include "parts.h"
#include "xml_reader.h"

namespace brevix::docx::detail {

// Whether a text handed over in pieces is valid UTF-8 as a whole; a
// character may be cut between two pieces.
class Utf8Stream {
 public:
  void feed(std::string_view piece);
  // True when everything fed was valid UTF-8.
  bool finish();

 private:
  std::string joined_;  // the held-back start of a cut character, then the piece
  std::string carry_;
  bool valid_ = true;
};

// Reads the package `docx_bytes` (every part but the main document kept, as
// Package::read) and hands the main document part's XML events to `handler`
// as the part is inflated, the main part being the one main_part_name names.
// Fails with the errors of Package::read and of main_part_name. The main
// document's own error goes to `document_error`, the first of: MissingPart
// NAME; Malformed "NAME is not valid UTF-8"; Malformed with the XML reader's
// message. These are the errors, and their order, of reading the package
// and then the part with get_str and read_xml. `main_part`, when given, is
// set to the main part's name as the package spells it.
std::expected<Package, DocxError> read_with_document(std::string_view docx_bytes, XmlHandler& handler,
                                                     std::optional<DocxError>& document_error,
                                                     std::string* main_part = nullptr);

}  // namespace brevix::docx::detail
