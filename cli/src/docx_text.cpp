#include "docx_text.h"

namespace brevix::cli {

std::expected<std::string, std::string> docx_text(const std::string&) {
  return std::unexpected(std::string("Word documents are not supported in this build"));
}

}  // namespace brevix::cli
