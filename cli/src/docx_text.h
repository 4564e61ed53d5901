// The text of a Word document's body, as the lint sees it.
#pragma once

#include <expected>
#include <string>

namespace brevix::cli {

// The projected body text of the .docx bytes, or the one-line error.
std::expected<std::string, std::string> docx_text(const std::string& bytes);

}  // namespace brevix::cli
