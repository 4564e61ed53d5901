// UTF-8 and Unicode character helpers shared by the core, the DOCX library
// and the command layer.
//
// Decoding functions assume valid UTF-8 (check once with is_valid_utf8 at the
// edge of the system). Character classes follow the Unicode properties of the
// same Unicode version as the regular expression engine, so the segmenter and
// the patterns agree on what a letter is. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevix::core {

// Stops the process with `message` on standard error. For invariants that
// cannot fail for validated input (a fixed pattern that does not compile, a
// built-in package that does not load).
[[noreturn]] void fatal(std::string_view message);

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Byte offset of the first ill-formed sequence, or npos when valid.
std::size_t first_invalid_utf8(std::string_view s);

struct Decoded {
  char32_t cp;
  std::size_t len;  // 1 to 4
};

// Decodes the character starting at byte `i` of valid UTF-8 `s`.
inline Decoded decode_utf8(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xE0) {
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)), 2};
  }
  if (b0 < 0xF0) {
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) |
                                  ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                                  (static_cast<unsigned char>(s[i + 2]) & 0x3F)),
            3};
  }
  return {static_cast<char32_t>(((b0 & 0x07) << 18) |
                                ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                                ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(s[i + 3]) & 0x3F)),
          4};
}

// Start of the character that ends just before byte `i` (i > 0).
inline std::size_t prev_char_start(std::string_view s, std::size_t i) {
  do {
    --i;
  } while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  return i;
}

inline bool is_char_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i == s.size() ||
         (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// Appends the UTF-8 encoding of `cp`.
void append_utf8(std::string& out, char32_t cp);

// The look-ups for characters beyond ASCII; the functions below answer ASCII
// with a byte test, inline.
namespace detail {
bool is_white_space_beyond_ascii(char32_t cp);
bool is_alphabetic_beyond_ascii(char32_t cp);
bool is_uppercase_beyond_ascii(char32_t cp);
bool is_numeric_beyond_ascii(char32_t cp);
bool is_word_char_beyond_ascii(char32_t cp);
}  // namespace detail

// Unicode White_Space.
inline bool is_white_space(char32_t cp) {
  if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
  return detail::is_white_space_beyond_ascii(cp);
}
// Unicode Alphabetic.
inline bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return detail::is_alphabetic_beyond_ascii(cp);
}
// Unicode Uppercase.
inline bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return detail::is_uppercase_beyond_ascii(cp);
}
// General categories Nd, Nl, No.
inline bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return detail::is_numeric_beyond_ascii(cp);
}
inline bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') || (cp >= '0' && cp <= '9');
  return detail::is_alphabetic_beyond_ascii(cp) || detail::is_numeric_beyond_ascii(cp);
}
// A character of the patterns' \w (and so of \b): letters, numbers and "_".
inline bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    const char32_t l = cp | 0x20;
    return (l >= 'a' && l <= 'z') || (cp >= '0' && cp <= '9') || cp == '_';
  }
  return detail::is_word_char_beyond_ascii(cp);
}

// Number of UTF-16 code units of the UTF-8 text `s`.
std::uint64_t utf16_length(std::string_view s);

// `s` with Unicode White_Space removed from both ends / the start / the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// `s` with ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view s);

// `s` made safe to print on a terminal or in a log: control characters
// (C0 other than tab, DEL, C1) are written as "\xNN" or "\u{NN}", and bytes
// that are not UTF-8 as "\xNN", so a file name or message cannot send escape
// sequences. Printable text, tabs included, is unchanged.
std::string printable(std::string_view s);

// `s` cut to at most `max_chars` characters (on a character boundary, or a
// byte boundary where `s` is not UTF-8), with "…" appended when cut: for
// values echoed in one-line messages.
std::string shorten(std::string_view s, std::size_t max_chars);

}  // namespace brevix::core
