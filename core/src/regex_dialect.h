// The rule-file regex dialect front end: checks a pattern against what the
// dialect allows and re-emits it as PCRE2 syntax.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brevix::core::detail {

// PCRE2 source for a dialect pattern, or a compiler-style error text.
std::expected<std::string, std::string> translate_dialect(std::string_view pattern);

// Error text for a PCRE2 compile failure of the translated pattern.
std::string compile_error_text(std::string_view pcre_message, std::string_view pattern,
                               std::string_view translated, std::size_t translated_offset);

}  // namespace brevix::core::detail
