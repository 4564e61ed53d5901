/*
 * Turns the bytes of a DOCX file into text plus list labels; a labels failure is carried inside
 * the result, so the text still arrives.
 */
#include "brevix/app/docx_text.h"

#include "brevix/docx/numbering.h"

namespace brevix::app {

std::expected<DocxText, std::string> docx_text(const std::string& bytes) {
  auto read = docx::read_document(bytes);
  if (!read) return std::unexpected(read.error().render());
  DocxText out{std::move(read->text), std::vector<core::ListLabel>{}};
  if (read->labels) {
    out.labels = std::move(*read->labels);
  } else {
    out.labels = std::unexpected(read->labels.error().render());
  }
  return out;
}

}  // namespace brevix::app
