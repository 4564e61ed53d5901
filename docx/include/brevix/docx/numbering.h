// The numbers Word shows before list paragraphs: computed from the document's
// numbering definitions (word/numbering.xml) and the paragraphs' numbering
// properties, since Word stores them nowhere in the text.
//
// Handles decimal, lower/upper letter and lower/upper roman formats and level
// texts of several levels ("%1.%2."), numbering set on the paragraph or on
// its paragraph style, each list counting on from its start value with
// deeper levels restarting under a new parent. Bullets and unknown formats
// give no label.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/docx/error.h"

namespace brevix::docx {

// One label per numbered paragraph, in document order, `at` being the
// paragraph's start in the text that extract() gives. A document without
// numbering definitions gives none. Errors: those of Package::read and
// get_str, and Malformed for bad XML.
std::expected<std::vector<core::ListLabel>, DocxError> list_labels(std::string_view docx_bytes);

// The text of a document and its list labels, read together in one pass
// over the main document part.
struct DocumentText {
  std::string text;  // as extract() gives it
  std::expected<std::vector<core::ListLabel>, DocxError> labels;  // as list_labels() gives them
};

// What extract() and list_labels() give for `docx_bytes`, reading the main
// document part once and never whole. Fails with the error extract() would
// give; when the text is read, `labels` holds list_labels()'s result.
std::expected<DocumentText, DocxError> read_document(std::string_view docx_bytes);

// The label a level text shows: "%1.%2." with counters {4, 2} and formats
// {"decimal", "decimal"} is "4.2."; nothing when a level it names has a
// format without a number (bullet, none) or no counter yet.
std::optional<std::string> format_level_text(std::string_view lvl_text,
                                             const std::vector<std::uint64_t>& counters,
                                             const std::vector<std::string>& formats);

}  // namespace brevix::docx
