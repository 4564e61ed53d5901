#include "segment.h"

#include <algorithm>
#include <array>
#include <string>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "segment_reference.h"

namespace brevix::core {

namespace {

// Lower-case keys, each with its period. Compared after ASCII lower-casing:
// the only non-ASCII letter whose full lower case is ASCII is the Kelvin sign
// (to "k"), and no key holds a "k", so this equals full Unicode lower-casing.
constexpr std::array<std::string_view, 54> ABBREVIATIONS = {
    "v.",    "vs.",   "id.",   "ibid.", "no.",   "nos.",  "fed.", "r.",    "civ.",
    "crim.", "p.",    "proc.", "evid.", "cir.",  "ct.",   "cl.",  "u.s.",  "s.",
    "ed.",   "l.",    "rev.",  "stat.", "reg.",  "sec.",  "art.", "para.", "pp.",
    "seq.",  "e.g.",  "i.e.",  "etc.",  "cf.",   "inc.",  "corp.", "ltd.", "co.",
    "mr.",   "mrs.",  "ms.",   "dr.",   "prof.", "hon.",  "jan.", "feb.",  "mar.",
    "apr.",  "jun.",  "jul.",  "aug.",  "sep.",  "sept.", "oct.", "nov.",  "dec."};

constexpr std::array<std::string_view, 6> CITATION_SIGNALS = {"See also", "See",    "But see",
                                                              "Cf.",      "Accord", "E.g.,"};

const Regex& ordinal_re() {
  static const Regex re = Regex::compile_or_die(R"((?i)^\d+(d|st|nd|rd|th)$)", "ordinal regex");
  return re;
}
const Regex& reporter_re() {
  static const Regex re =
      Regex::compile_or_die(R"(\d+\s+[A-Z][A-Za-z.]{0,15}\s+\d+)", "reporter regex");
  return re;
}
const Regex& case_style_re() {
  static const Regex re =
      Regex::compile_or_die("[A-Z][\\w.'\u2019-]*\\s+vs?\\.\\s+[A-Z]", "case-style regex");
  return re;
}
const Regex& enum_re() {
  static const Regex re = Regex::compile_or_die(
      R"(^\(?([0-9]{1,3}|[A-Za-z]|[ivxlcIVXLC]{1,3})\)?$)", "enum regex");
  return re;
}

bool is_terminator(char32_t c) { return c == '.' || c == '?' || c == '!'; }
bool is_closer(char32_t c) {
  return c == '"' || c == '\'' || c == ')' || c == ']' || c == 0x201D || c == 0x2019;
}
bool is_opener(char32_t c) {
  return c == '"' || c == '\'' || c == '(' || c == 0x201C || c == 0x2018;
}
bool is_abbrev_char(char32_t c) {
  return is_alphanumeric(c) || c == '\'' || c == '(' || c == ')' || c == '-' || c == '.' ||
         c == 0x2019;
}

// True when the single period at byte i of block `b` ends an abbreviation,
// an initial, an ordinal or a line-start enumerator rather than a sentence.
bool is_abbreviation(std::string_view b, std::size_t i) {
  std::size_t w = i;
  while (w > 0) {
    const std::size_t p = prev_char_start(b, w);
    if (!is_abbrev_char(decode_utf8(b, p).cp)) break;
    w = p;
  }
  if (w == i) return false;
  std::string_view word = b.substr(w, i - w);
  std::string key = ascii_lower(word);
  key += '.';
  if (std::find(ABBREVIATIONS.begin(), ABBREVIATIONS.end(), key) != ABBREVIATIONS.end()) {
    return true;
  }
  if (i - w == 1 && b[w] >= 'A' && b[w] <= 'Z') return true;
  if (ordinal_re().is_match(word)) return true;
  if (enum_re().is_match(word)) {
    // An enumerator only at the start of its line: nothing but white space
    // between the line start and the word.
    for (std::size_t p = w; p > 0;) {
      p = prev_char_start(b, p);
      const char32_t c = decode_utf8(b, p).cp;
      if (c == '\n') return true;
      if (!is_white_space(c)) return false;
    }
    return true;
  }
  return false;
}

// ASCII bytes by what the segmenter asks of them; bytes from 0x80 on are
// parts of longer characters and are decoded instead.
enum : std::uint8_t { kSpace = 1, kAlpha = 2, kDigit = 4, kTerm = 8 };
constexpr std::array<std::uint8_t, 256> kAsciiClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x09; c <= 0x0D; ++c) t[c] = kSpace;
  t[' '] = kSpace;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kAlpha;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kAlpha;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['.'] = t['?'] = t['!'] = kTerm;
  return t;
}();

// Length of the letter or number at byte i of s, or 0 when the character
// there is neither.
inline std::size_t alnum_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return (kAsciiClass[c] & (kAlpha | kDigit)) ? 1 : 0;
  const Decoded d = decode_utf8(s, i);
  return is_alphanumeric(d.cp) ? d.len : 0;
}

// Length of a word-joining character at byte i ("'", "-" or U+2019), or 0.
inline std::size_t joiner_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '\'' || c == '-') return 1;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) == 0x99) {
    return 3;
  }
  return 0;
}

// Hands each token of text[range] to `sink(begin, end, kind)` (absolute
// offsets) in order: the same tokens as tokenize_reference, read a byte at a
// time where the byte is ASCII.
template <typename Sink>
void scan_tokens(std::string_view text, TextRange range, Sink&& sink) {
  const std::string_view s = slice(text, range);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint8_t cls;
    std::size_t len = 1;
    if (c < 0x80) {
      cls = kAsciiClass[c];
    } else {
      const Decoded d = decode_utf8(s, i);
      len = d.len;
      cls = is_white_space(d.cp) ? kSpace : is_alphabetic(d.cp) ? kAlpha : 0;
    }
    if (cls & kSpace) {
      i += len;
      continue;
    }
    const std::size_t begin = i;
    TokenKind kind;
    if (cls & kAlpha) {
      kind = TokenKind::Word;
      i += len;
      while (i < n) {
        if (const std::size_t l = alnum_len(s, i)) {
          i += l;
          continue;
        }
        const std::size_t j = joiner_len(s, i);
        if (j == 0 || i + j >= n) break;
        const std::size_t l = alnum_len(s, i + j);
        if (l == 0) break;
        i += j + l;
      }
    } else if (cls & kDigit) {
      kind = TokenKind::Number;
      ++i;
      while (i < n) {
        const char d = s[i];
        if (d >= '0' && d <= '9') {
          ++i;
        } else if ((d == '.' || d == ',') && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') {
          i += 2;
        } else {
          break;
        }
      }
    } else {
      kind = TokenKind::Punct;
      i += len;
    }
    sink(range.start + begin, range.start + i, kind);
  }
}

// What a sentence keeps of its tokens (see Sentence).
void summarize_tokens(std::string_view text, Sentence& sent) {
  sent.words = 0;
  sent.first_word = {};
  // Tokens are never empty, so an empty first_word means none yet.
  scan_tokens(text, sent.range, [&sent](std::uint64_t b, std::uint64_t e, TokenKind kind) {
    if (kind == TokenKind::Punct) return;
    ++sent.words;
    if (kind == TokenKind::Word && sent.first_word.empty()) sent.first_word = {b, e};
  });
}

}  // namespace

void append_tokens(std::string_view text, TextRange range, std::vector<Token>& out) {
  scan_tokens(text, range, [&out](std::uint64_t b, std::uint64_t e, TokenKind kind) {
    out.push_back({{b, e}, kind});
  });
}

bool is_citation_sentence(std::string_view sentence) {
  std::size_t p = 0;
  while (p < sentence.size()) {
    Decoded d = decode_utf8(sentence, p);
    if (!(is_white_space(d.cp) || d.cp == '"' || d.cp == '\'' || d.cp == 0x2018 || d.cp == 0x201C)) {
      break;
    }
    p += d.len;
  }
  const std::string_view r = sentence.substr(p);
  // A reporter citation holds ASCII digits; most sentences hold none.
  if (std::any_of(r.begin(), r.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      reporter_re().is_match(r)) {
    return true;
  }
  for (std::string_view signal : CITATION_SIGNALS) {
    if (r.size() > signal.size() && r.starts_with(signal) &&
        is_white_space(decode_utf8(r, signal.size()).cp)) {
      if (case_style_re().is_match(r.substr(signal.size()))) return true;
    }
  }
  return false;
}

std::vector<Sentence> split_sentences(std::string_view text, TextRange range) {
  // Sentences collect in a per-thread scratch vector and are copied out once
  // at their exact size: a document holds every block's sentences at once.
  thread_local std::vector<Sentence> out;
  out.clear();
  const std::string_view b = slice(text, range);
  const std::size_t len = b.size();
  auto cp_at = [&](std::size_t i) { return decode_utf8(b, i); };
  auto done = [] { return std::vector<Sentence>(out.begin(), out.end()); };

  auto emit = [&](std::size_t s, std::size_t e) {
    if (e <= s) return;
    Sentence sent;
    sent.range = {range.start + s, range.start + e};
    summarize_tokens(text, sent);
    sent.is_citation = is_citation_sentence(b.substr(s, e - s));
    out.push_back(sent);
  };

  // Offsets are bytes of the block; every terminator is one byte, and no
  // byte of a longer character is one, so inside a sentence the scan looks
  // only for terminator bytes.
  bool inside = false;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < len) {
    if (!inside) {
      const auto byte = static_cast<unsigned char>(b[i]);
      if (byte < 0x80) {
        if (kAsciiClass[byte] & kSpace) {
          ++i;
          continue;
        }
      } else {
        const Decoded d = cp_at(i);
        if (is_white_space(d.cp)) {
          i += d.len;
          continue;
        }
      }
      start = i;
      inside = true;
    }
    while (i < len && !(kAsciiClass[static_cast<unsigned char>(b[i])] & kTerm)) ++i;
    if (i == len) break;
    const char32_t c = static_cast<unsigned char>(b[i]);
    std::size_t j = i + 1;
    while (j < len && is_terminator(static_cast<unsigned char>(b[j]))) ++j;
    if (j == len) {
      emit(start, len);
      return done();
    }
    std::size_t k = j;
    for (Decoded e = cp_at(k); is_closer(e.cp); e = cp_at(k)) {
      k += e.len;
      if (k == len) break;
    }
    if (k == len) {
      emit(start, len);
      return done();
    }
    std::size_t m = k;
    for (Decoded e = cp_at(m); is_white_space(e.cp); e = cp_at(m)) {
      m += e.len;
      if (m == len) break;
    }
    if (m == len) {
      emit(start, k);
      return done();
    }
    if (m == k) {
      i = j;
      continue;
    }
    const char32_t next = cp_at(m).cp;
    const bool starts_sentence = is_uppercase(next) || (next >= '0' && next <= '9') || is_opener(next);
    if (starts_sentence && !(c == '.' && j == i + 1 && is_abbreviation(b, i))) {
      emit(start, k);
      inside = false;
      i = m;
    } else {
      i = j;
    }
  }
  if (inside) emit(start, start + trim_end(b.substr(start)).size());
  return done();
}

std::vector<Token> tokenize(std::string_view text, TextRange range) {
  std::vector<Token> out;
  append_tokens(text, range, out);
  return out;
}

namespace detail {

// The segmenter as first written, a character at a time: the definition
// the fast paths above are checked against.
std::vector<Sentence> split_sentences_reference(std::string_view text, TextRange range) {
  std::vector<Sentence> out;
  const std::string_view b = slice(text, range);
  const std::size_t len = b.size();
  auto cp_at = [&](std::size_t i) { return decode_utf8(b, i); };

  auto emit = [&](std::size_t s, std::size_t e) {
    if (e <= s) return;
    Sentence sent;
    sent.range = {range.start + s, range.start + e};
    for (const Token& t : tokenize_reference(text, sent.range)) {
      if (t.kind == TokenKind::Punct) continue;
      ++sent.words;
      if (t.kind == TokenKind::Word && sent.first_word.empty()) sent.first_word = t.range;
    }
    sent.is_citation = is_citation_sentence(b.substr(s, e - s));
    out.push_back(std::move(sent));
  };

  // Offsets are bytes of the block; every terminator is one byte.
  bool inside = false;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < len) {
    const Decoded d = cp_at(i);
    const char32_t c = d.cp;
    if (!inside && is_white_space(c)) {
      i += d.len;
      continue;
    }
    if (!inside) {
      start = i;
      inside = true;
    }
    if (!is_terminator(c)) {
      i += d.len;
      continue;
    }
    std::size_t j = i + 1;
    while (j < len && is_terminator(static_cast<unsigned char>(b[j]))) ++j;
    if (j == len) {
      emit(start, len);
      return out;
    }
    std::size_t k = j;
    for (Decoded e = cp_at(k); is_closer(e.cp); e = cp_at(k)) {
      k += e.len;
      if (k == len) break;
    }
    if (k == len) {
      emit(start, len);
      return out;
    }
    std::size_t m = k;
    for (Decoded e = cp_at(m); is_white_space(e.cp); e = cp_at(m)) {
      m += e.len;
      if (m == len) break;
    }
    if (m == len) {
      emit(start, k);
      return out;
    }
    if (m == k) {
      i = j;
      continue;
    }
    const char32_t next = cp_at(m).cp;
    const bool starts_sentence = is_uppercase(next) || (next >= '0' && next <= '9') || is_opener(next);
    if (starts_sentence && !(c == '.' && j == i + 1 && is_abbreviation(b, i))) {
      emit(start, k);
      inside = false;
      i = m;
    } else {
      i = j;
    }
  }
  if (inside) emit(start, start + trim_end(b.substr(start)).size());
  return out;
}

std::vector<Token> tokenize_reference(std::string_view text, TextRange range) {
  std::vector<Token> out;
  const std::string_view s = slice(text, range);
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) { return decode_utf8(s, i); };
  std::size_t i = 0;
  while (i < n) {
    Decoded d = at(i);
    if (is_white_space(d.cp)) {
      i += d.len;
      continue;
    }
    const std::size_t begin = i;
    TokenKind kind;
    if (is_alphabetic(d.cp)) {
      kind = TokenKind::Word;
      i += d.len;
      while (i < n) {
        Decoded e = at(i);
        if (is_alphanumeric(e.cp)) {
          i += e.len;
        } else if ((e.cp == '\'' || e.cp == '-' || e.cp == 0x2019) && i + e.len < n &&
                   is_alphanumeric(at(i + e.len).cp)) {
          i += e.len + at(i + e.len).len;
        } else {
          break;
        }
      }
    } else if (d.cp >= '0' && d.cp <= '9') {
      kind = TokenKind::Number;
      ++i;
      while (i < n) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
          ++i;
        } else if ((c == '.' || c == ',') && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') {
          i += 2;
        } else {
          break;
        }
      }
    } else {
      kind = TokenKind::Punct;
      i += d.len;
    }
    out.push_back({{range.start + begin, range.start + i}, kind});
  }
  return out;
}

}  // namespace detail

}  // namespace brevix::core
