/*
 * Checks, escapes, encodes, classifies and trims UTF-8 text without keeping any state.
 * first_invalid_utf8 is the one place that decides what is well-formed; valid_char_len asks it
 * about a single character, which lets printable and shorten step through malformed input. The
 * trims rely on decode_utf8 and is_white_space instead, and the classes beyond ASCII, apart from
 * white space, are binary searches in range tables.
 */
#include "brevix/core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "unicode_tables.h"

namespace brevix::core {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// The offset returned is that of the lead byte, even when a later byte is the bad one: "a"
// followed by E2 82 gives 1.
std::size_t first_invalid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      // The mask tests the top bit of all eight bytes, so byte order does not matter; copying
      // avoids an unaligned read.
      std::uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 could only start overlong forms, F5 and up would pass U+10FFFF, and 80 to BF are
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return i;
    }
    if (i + len > n) return i;
    // Keeps the payload bits of the lead byte: for E2 82 AC the mask is 0F, and 2, 02 and 2C
    // combine to U+20AC.
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view s) { return first_invalid_utf8(s) == std::string_view::npos; }

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t valid_char_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // A rough length from the lead byte; bytes such as C0 or F8 get one too and are turned down by
  // the check below.
  const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  return first_invalid_utf8(s.substr(i, len)) == std::string_view::npos ? len : 0;
}

}  // namespace

std::string printable(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = valid_char_len(s, i);
    // A bad byte is escaped alone, so the characters after it are still read from their own start.
    // Tab stays, a line feed becomes \x0A.
    if (len == 0 || ((c < 0x20 && c != '\t') || c == 0x7F)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    if (len == 2 && decode_utf8(s, i).cp < 0xA0) {  // C1 controls
      const char32_t cp = decode_utf8(s, i).cp;
      out += "\\u{";
      out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
      out += '}';
      i += 2;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string shorten(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < max_chars) {
    const std::size_t len = valid_char_len(s, i);
    i += len == 0 ? 1 : len;
    ++chars;
  }
  // The mark is added only when something was cut and is not counted: "abcd" at 3 gives "abc…",
  // while "abc" stays as it is.
  if (i >= s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + "\xE2\x80\xA6";  // "…"
}

// `cp` must be a Unicode scalar value, as the branches look only at its size.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

bool in_ranges(const detail::CodeRange* ranges, std::size_t count, char32_t cp) {
  const auto* end = ranges + count;
  // The table must be sorted with no overlaps: then only the last range starting at or before `cp`
  // can hold it. `it == ranges` means `cp` lies before the first.
  const auto* it = std::upper_bound(ranges, end, cp,
                                    [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

}  // namespace

namespace detail {

// ASCII is for the caller to handle: a plain space gives false here.
bool is_white_space_beyond_ascii(char32_t cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_alphabetic_beyond_ascii(char32_t cp) {
  return in_ranges(kAlphabetic, kAlphabeticCount, cp);
}

bool is_uppercase_beyond_ascii(char32_t cp) { return in_ranges(kUppercase, kUppercaseCount, cp); }

bool is_numeric_beyond_ascii(char32_t cp) { return in_ranges(kNumeric, kNumericCount, cp); }

bool is_word_char_beyond_ascii(char32_t cp) { return in_ranges(kWord, kWordCount, cp); }

}  // namespace detail

std::uint64_t utf16_length(std::string_view s) {
  std::uint64_t units = 0;
  for (unsigned char c : s) {
    // Every lead byte counts one unit; a 4-byte lead counts one more.
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = decode_utf8(s, i);
    if (!is_white_space(d.cp)) break;
    i += d.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0) {
    // Steps back to a character start, since a wide space such as U+3000 ends in a continuation
    // byte.
    std::size_t p = prev_char_start(s, e);
    if (!is_white_space(decode_utf8(s, p).cp)) break;
    e = p;
  }
  return s.substr(0, e);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace brevix::core
