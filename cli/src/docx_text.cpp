/*
 * Wraps the document extractor so that callers get its error as one rendered line.
 */
#include "docx_text.h"

#include "brevix/docx/project.h"

namespace brevix::cli {

std::expected<std::string, std::string> docx_text(const std::string& bytes) {
  auto text = docx::extract(bytes);
  if (!text) return std::unexpected(text.error().render());
  return std::move(*text);
}

}  // namespace brevix::cli
