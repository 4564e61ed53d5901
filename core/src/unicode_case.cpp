/*
 * Changes the case of UTF-8 text one code point at a time. The string functions decode at a byte
 * position, append the mapped form to the output and step on by the decoded length. ASCII is
 * mapped by arithmetic, while other characters go through append_mapped(), which binary-searches
 * sorted tables. Capital sigma depends on its neighbours, so to_lower() looks both ways in the
 * input before it picks a small form.
 */
#include "unicode_case.h"

#include <algorithm>

#include "brevix/core/text.h"
#include "unicode_tables.h"

namespace brevix::core {

namespace {

// Needs ranges that are sorted and do not overlap. upper_bound() gives the first range starting
// after `cp`, so just the one before it can hold `cp`: with 65-90 and 97-122, 95 lands on the
// second and fails against 90. A `cp` below the first range stops at `ranges`, before `it - 1` is
// formed.
bool in_ranges(const detail::CodeRange* ranges, std::size_t count, char32_t cp) {
  const auto* end = ranges + count;
  const auto* it = std::upper_bound(
      ranges, end, cp, [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

bool is_cased(char32_t cp) { return in_ranges(detail::kCased, detail::kCasedCount, cp); }
bool is_case_ignorable(char32_t cp) {
  return in_ranges(detail::kCaseIgnorable, detail::kCaseIgnorableCount, cp);
}

template <typename Row>
const Row* find_row(const Row* rows, std::size_t count, char32_t cp) {
  const Row* end = rows + count;
  const Row* it =
      std::lower_bound(rows, end, cp, [](const Row& r, char32_t c) { return r.from < c; });
  return it != end && it->from == cp ? it : nullptr;
}

// Appends the mapping of `cp` from a pair of one-to-one and one-to-many
// tables, or `cp` itself when it has none.
void append_mapped(std::string& out, char32_t cp, const detail::CaseMap1* one, std::size_t n1,
                   const detail::CaseMap3* many, std::size_t n3) {
  if (const auto* r = find_row(one, n1, cp)) {
    append_utf8(out, r->to);
  } else if (const auto* m = find_row(many, n3, cp)) {
    // Zero marks an unused slot, which would otherwise be written out as a NUL byte.
    for (char32_t c : m->to) {
      if (c != 0) append_utf8(out, c);
    }
  } else {
    append_utf8(out, cp);
  }
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// True when, skipping case-ignorable characters from `i` in the direction
// given, the next character is cased.
bool cased_after_ignorables(std::string_view s, std::size_t i, bool forward) {
  // Going forward, `i` is the start of the first character to test; going backward, it is the
  // position just past it, so to_lower() passes the sigma's own start.
  if (forward) {
    while (i < s.size()) {
      Decoded d = decode_utf8(s, i);
      if (!is_case_ignorable(d.cp)) return is_cased(d.cp);
      i += d.len;
    }
    return false;
  }
  while (i > 0) {
    i = prev_char_start(s, i);
    char32_t cp = decode_utf8(s, i).cp;
    if (!is_case_ignorable(cp)) return is_cased(cp);
  }
  return false;
}

}  // namespace

void append_upper(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp);
    return;
  }
  append_mapped(out, cp, detail::kUpper1, detail::kUpper1Count, detail::kUpper3,
                detail::kUpper3Count);
}

std::string to_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_utf8(s, i);
    append_upper(out, d.cp);
    i += d.len;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_utf8(s, i);
    if (d.cp < 0x80) {
      out += static_cast<char>(d.cp >= 'A' && d.cp <= 'Z' ? d.cp - 'A' + 'a' : d.cp);
    } else if (d.cp == kCapitalSigma) {
      // Final sigma: a cased letter before it (across case-ignorables) and
      // none after it.
      bool final = cased_after_ignorables(s, i, false) &&
                   !cased_after_ignorables(s, i + d.len, true);
      // In "ΑΣ" the sigma follows a cased letter and ends the text, so it becomes U+03C2; alone,
      // it has nothing cased before it and becomes U+03C3.
      append_utf8(out, final ? kFinalSigma : kSmallSigma);
    } else {
      append_mapped(out, d.cp, detail::kLower1, detail::kLower1Count, detail::kLower3,
                    detail::kLower3Count);
    }
    i += d.len;
  }
  return out;
}

std::string upper_first(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  Decoded d = decode_utf8(s, 0);
  out.reserve(s.size() + 4);
  append_upper(out, d.cp);
  out.append(s.substr(d.len));
  return out;
}

}  // namespace brevix::core
