#include "regex_dialect.h"

namespace brevix::core::detail {

// The full dialect front end replaces this pass-through.
std::expected<std::string, std::string> translate_dialect(std::string_view pattern) {
  // Unicode mode is always on; "(?u)" only restates it.
  if (pattern.starts_with("(?u)")) pattern.remove_prefix(4);
  return std::string(pattern);
}

std::string compile_error_text(std::string_view pcre_message, std::string_view,
                               std::string_view, std::size_t translated_offset) {
  return "regex parse error at offset " + std::to_string(translated_offset) + ": " +
         std::string(pcre_message);
}

}  // namespace brevix::core::detail
