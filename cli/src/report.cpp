#include "report.h"

namespace brevix::cli {

std::optional<Format> parse_format(std::string_view name) {
  if (name == "text") return Format::Text;
  if (name == "json") return Format::Json;
  if (name == "jsonl") return Format::Jsonl;
  if (name == "sarif") return Format::Sarif;
  if (name == "github") return Format::Github;
  if (name == "checkstyle") return Format::Checkstyle;
  return std::nullopt;
}

}  // namespace brevix::cli
