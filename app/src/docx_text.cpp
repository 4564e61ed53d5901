#include "brevix/app/docx_text.h"

#include "brevix/docx/numbering.h"
#include "brevix/docx/extract.h"

namespace brevix::app {

std::expected<std::string, std::string> docx_text(const std::string& bytes) {
  auto text = docx::extract(bytes);
  if (!text) return std::unexpected(text.error().render());
  return std::move(*text);
}

std::expected<std::vector<core::ListLabel>, std::string> docx_list_labels(const std::string& bytes) {
  auto labels = docx::list_labels(bytes);
  if (!labels) return std::unexpected(labels.error().render());
  return std::move(*labels);
}

}  // namespace brevix::app
