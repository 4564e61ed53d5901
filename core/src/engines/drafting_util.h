// Small text helpers shared by the drafting analyses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevix::core::drafting {

inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_alpha(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// True when every byte of `w` is an ASCII letter.
inline bool is_letter_word(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    if (!is_ascii_alpha(c)) return false;
  }
  return true;
}

// The 1-based line of byte `at`.
inline std::uint64_t line_of(std::string_view text, std::uint64_t at) {
  std::uint64_t line = 1;
  for (std::uint64_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

}  // namespace brevix::core::drafting
