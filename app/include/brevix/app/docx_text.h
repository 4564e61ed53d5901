// The text of a Word document's body, as the lint sees it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "brevix/core/document.h"

namespace brevix::app {

// The projected body text of the .docx bytes, or the one-line error.
std::expected<std::string, std::string> docx_text(const std::string& bytes);

// The numbers Word shows before list paragraphs, at their offsets in that
// text, or the one-line error.
std::expected<std::vector<core::ListLabel>, std::string> docx_list_labels(const std::string& bytes);

}  // namespace brevix::app
