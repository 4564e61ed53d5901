// The rule-file regex dialect front end: parses a pattern of the dialect,
// refuses what the dialect does not have, and re-emits it as PCRE2 syntax
// with the same meaning.
//
// The dialect: Unicode-aware \w \d \s \b, inline flags (?imsUxu), leftmost-
// first alternation, named groups (?P<n>...) and (?<n>...), `$` only at the
// very end unless (?m), character classes with nested classes, POSIX ASCII
// classes and the set operations && -- ~~, stacked repetitions (a** is
// (a*)*), and \x{...} \u{...} escapes. No look-around, back-references,
// atomic groups, recursion, conditionals, callouts, verbs, \Q...\E or octal
// escapes. The output is compiled with PCRE2_UTF | PCRE2_UCP |
// PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX and newline LF.
//
// Known differences: \w is PCRE2's letters, numbers and "_" (so "²" is a word
// character and combining marks are not); under (?i), \p{Lu} and the like
// still match only their own category (PCRE2 does not case-fold property
// classes). Class set operations become look-aheads, and a class whose
// translation passes a few KiB is refused as too complex.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::core::detail {

struct Translation {
  std::string pcre;                 // PCRE2 source
  std::vector<std::size_t> origin;  // origin[i]: dialect offset that produced pcre[i]
  std::vector<std::string> names;   // names[g - 1]: name of group g, "" when unnamed
  std::size_t source_size = 0;      // length of the dialect pattern
};

// Groups, classes and stacked repetitions may nest this deep.
inline constexpr std::size_t kNestLimit = 250;

// The PCRE2 translation of a dialect pattern, or an error text such as
// "regex parse error: look-around is not supported at offset 3".
std::expected<Translation, std::string> translate_dialect(std::string_view pattern);

// Error text for a PCRE2 compile failure of a translation: the PCRE2 message
// with the offset mapped back into the dialect pattern.
std::string compile_error_text(std::string_view pcre_message, const Translation& t,
                               std::size_t pcre_offset);

// Whether searches of all-ASCII subjects use a pattern's ASCII twin (on by
// default). Tests and fuzzing turn it off to compare the two; not for use
// while other threads search.
void use_ascii_twins(bool on);

// Whether searches first look for a pattern's necessary tail (on by
// default), and skip the pattern where the tail finds nothing. Tests and
// fuzzing turn it off to compare; not for use while other threads search.
void use_necessary_tails(bool on);

}  // namespace brevix::core::detail
