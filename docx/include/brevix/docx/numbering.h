// The numbers Word shows before list paragraphs: computed from the document's
// numbering definitions (word/numbering.xml) and the paragraphs' numbering
// properties, since Word stores them nowhere in the text.
//
// Handles decimal, lower/upper letter and lower/upper roman formats and level
// texts of several levels ("%1.%2."), numbering set on the paragraph or on
// its paragraph style, numbering taken from a list style (an abstract
// definition's numStyleLink, followed to the definition whose styleLink
// names that style; links that go round give no label), each list counting
// on from its start value with deeper levels restarting under a new parent.
// Bullets and unknown formats give no label.
//
// Every label is bounded: a number longer than kMaxNumberChars (a letter
// repeated past z that many times) or a label longer than kMaxLabelChars
// gives no label, and the labels of one document hold at most the main
// document part's size plus kLabelSlack bytes, later paragraphs getting
// none past it. Counting is linear in the paragraphs, whatever the
// definitions say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/docx/error.h"

namespace brevix::docx {

// The longest number a label shows: "zz…z" of 32 letters is the 832nd item
// of a lettered list. Roman numerals stop at 3999 and decimals fit anyway.
inline constexpr std::size_t kMaxNumberChars = 32;
// The longest label, in bytes: Word's own are a few characters.
inline constexpr std::size_t kMaxLabelChars = 64;
// What the labels of one document may hold beyond the size of its main
// document part, in bytes.
inline constexpr std::uint64_t kLabelSlack = 64 * 1024;

// One label per numbered paragraph, in document order, `at` being the
// paragraph's start in the text that extract() gives. A document without
// numbering definitions gives none. Errors: those of Package::read and
// get_str, and Malformed for bad XML, whose message starts with the part's
// name ("word/numbering.xml: …", "word/styles.xml: …") unless it is the
// main document's.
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
// format without a number (bullet, none) or no counter yet, or when a
// number or the label would be longer than kMaxNumberChars or
// kMaxLabelChars. Reads no more of `lvl_text` than such a label needs.
std::optional<std::string> format_level_text(std::string_view lvl_text,
                                             const std::vector<std::uint64_t>& counters,
                                             const std::vector<std::string>& formats);

}  // namespace brevix::docx
