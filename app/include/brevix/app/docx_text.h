// The text of a Word document's body, as the lint sees it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "brevix/core/document.h"

namespace brevix::app {

struct DocxText {
  std::string text;  // the projected body text
  // The numbers Word shows before list paragraphs, at their offsets in that
  // text, or the one-line error.
  std::expected<std::vector<core::ListLabel>, std::string> labels;
};

// The projected body text of the .docx bytes and its list numbers, read in
// one pass over the document, or the one-line error that stopped the text.
std::expected<DocxText, std::string> docx_text(const std::string& bytes);

}  // namespace brevix::app
