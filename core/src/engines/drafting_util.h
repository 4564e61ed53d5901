// Small text helpers shared by the drafting analyses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>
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

// The first `needle` in `text` that starts in [from, limit), or npos. It
// reads no further than that window, so a search for a closing mark within
// a few bytes costs those bytes, not the rest of the text.
inline std::size_t find_before(std::string_view text, std::string_view needle, std::size_t from,
                               std::size_t limit) {
  limit = std::min(limit, text.size());
  if (from >= limit || needle.empty()) return std::string_view::npos;
  return text.substr(0, std::min(text.size(), limit + needle.size() - 1)).find(needle, from);
}

// Line numbers of byte offsets, found by bisection over the line ends.
class Lines {
 public:
  explicit Lines(std::string_view text) {
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
      ends_.push_back(i);
    }
  }
  // The 1-based line of byte `at`.
  std::uint64_t of(std::uint64_t at) const {
    return 1 + static_cast<std::uint64_t>(std::lower_bound(ends_.begin(), ends_.end(), at) -
                                          ends_.begin());
  }

 private:
  std::vector<std::uint64_t> ends_;
};

}  // namespace brevix::core::drafting
