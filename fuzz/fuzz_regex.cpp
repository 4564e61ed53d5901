// Arbitrary pattern text through the regex dialect front end. Checks that
// the front end never crashes, that its errors are one line, that every
// pattern it accepts is valid PCRE2 (only PCRE2's own size limits may still
// refuse it), that matching and template expansion stay inside the subject on
// character boundaries, and that the fast paths (the ASCII twin, the
// necessary tail) find exactly what the plain search finds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "regex_dialect.h"

using namespace brevix::core;

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) fatal(what);
}

// PCRE2 errors that a well-formed translation may still meet: numbers and
// sizes beyond PCRE2's limits, and property names PCRE2 does not know.
bool is_resource_or_name_error(int code) {
  switch (code) {
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG:
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
    case PCRE2_ERROR_TOO_MANY_CAPTURES:
    case PCRE2_ERROR_HEAP_FAILED:
    case PCRE2_ERROR_MALFORMED_UNICODE_PROPERTY:
    case PCRE2_ERROR_UNKNOWN_UNICODE_PROPERTY:
      return true;
    default:
      return false;
  }
}

void check_translation_compiles(std::string_view pattern, const detail::Translation& t) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  pcre2_set_parens_nest_limit(cctx, 4 * detail::kNestLimit);
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pcre.data()), t.pcre.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY |
                                       PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C,
                                   &err, &off, cctx);
  pcre2_compile_context_free(cctx);
  if (code) {
    pcre2_code_free(code);
    // What compiles here must compile through the public entry point too.
    Regex::compile_or_die(pattern, "accepted pattern failed to compile");
    return;
  }
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(err, buf, sizeof buf);
  check(is_resource_or_name_error(err),
        "translation is not valid PCRE2 (" + std::string(reinterpret_cast<char*>(buf)) + " at " +
            std::to_string(off) + "): " + t.pcre);
}

void exercise(const Regex& re, std::string_view subject) {
  std::size_t last_end = 0, count = 0;
  re.for_each_match(subject, 0, [&](const Match& m) {
    check(m.whole.start <= m.whole.end && m.whole.end <= subject.size(), "match outside subject");
    check(m.whole.start >= last_end, "matches overlap or go backwards");
    check(is_char_boundary(subject, m.whole.start) && is_char_boundary(subject, m.whole.end),
          "match off a character boundary");
    check(m.groups.size() == re.group_count(), "wrong group count");
    for (const auto& g : m.groups) {
      if (g) check(g->start <= g->end && g->end <= subject.size(), "group outside subject");
    }
    std::string out = re.expand("[$0|$1|${2}|$$|${name}|$]", m, subject);
    check(is_valid_utf8(out), "expansion is not UTF-8");
    last_end = m.whole.end;
    return ++count < 64;
  });
}

// On an all-ASCII subject a pattern's ASCII twin must find exactly what the
// Unicode program finds (unless one of them hits a search limit).
void compare_twins(const Regex& re, std::string_view subject) {
  using Found = std::vector<std::pair<Span, std::vector<std::optional<Span>>>>;
  auto run = [&](bool twins, Found& found) {
    detail::use_ascii_twins(twins);
    return re.for_each_match(subject, 0, [&](const Match& m) {
      found.emplace_back(m.whole, m.groups);
      return found.size() < 64;
    });
  };
  Found unicode, ascii;
  const MatchStatus a = run(false, unicode);
  const MatchStatus b = run(true, ascii);
  if (a == MatchStatus::Ok && b == MatchStatus::Ok) {
    check(unicode == ascii, "ASCII twin differs on \"" + std::string(subject) + "\": " +
                                std::string(re.pattern()));
  }
}

// Searches look for a pattern's necessary tail first and skip the pattern
// where the tail finds nothing: every match, group and span must be what the
// pattern finds on its own (unless one of them hits a search limit).
void compare_tails(const Regex& re, std::string_view subject) {
  using Found = std::vector<std::pair<Span, std::vector<std::optional<Span>>>>;
  auto run = [&](bool tails, Found& found, bool& is_match) {
    detail::use_necessary_tails(tails);
    is_match = re.is_match(subject, 1 < subject.size() ? 1 : 0);
    const MatchStatus st = re.for_each_match(subject, 0, [&](const Match& m) {
      found.emplace_back(m.whole, m.groups);
      return found.size() < 64;
    });
    detail::use_necessary_tails(true);
    return st;
  };
  Found alone, tailed;
  bool alone_is = false, tailed_is = false;
  const MatchStatus a = run(false, alone, alone_is);
  const MatchStatus b = run(true, tailed, tailed_is);
  if (a == MatchStatus::Ok && b == MatchStatus::Ok) {
    check(alone == tailed && alone_is == tailed_is,
          "the necessary tail changed what is found on \"" + std::string(subject) +
              "\": " + std::string(re.pattern()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string pattern(reinterpret_cast<const char*>(data), size);
  auto t = detail::translate_dialect(pattern);
  if (!t) {
    check(t.error().starts_with("regex parse error: "), "error without prefix: " + t.error());
    check(t.error().find('\n') == std::string::npos, "error spans lines: " + t.error());
    return 0;
  }
  check(t->origin.size() == t->pcre.size(), "offset map out of step");
  check_translation_compiles(pattern, *t);
  auto re = Regex::compile(pattern);
  if (!re) {
    check(re.error().find('\n') == std::string::npos, "error spans lines: " + re.error());
    return 0;
  }
  exercise(*re, "The Caf\xc3\xa9 costs $5 \xe2\x80\x94 na\xc3\xafve \xce\xb1\xce\xb2 2020\xe2\x80\x93"
                "2024.\n\nAb AB ab_1 \xef\xac\x81\r\n");
  if (is_valid_utf8(pattern)) exercise(*re, pattern);
  compare_twins(*re, "The Cafe costs $5 -- naive ab 2020-2024.\n\nAb AB ab_1 K k S s _x_\r\n\t\v\f'q' (x)");
  bool ascii = true;
  for (char c : pattern) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) compare_twins(*re, pattern);
  compare_tails(*re, "One, two, and three; (four) five. Six: seven! \"Eight\" -- nine? 10.5, 11\n"
                     "\xc3\x89t\xc3\xa9, (caf\xc3\xa9) \xe2\x80\x94 x_y, z.");
  if (is_valid_utf8(pattern)) compare_tails(*re, pattern);
  return 0;
}
