// Regular expressions of the rule-file dialect, compiled to PCRE2 with JIT.
//
// A Regex is an immutable compiled pattern. Copies share the compiled code,
// and one Regex may be used from many threads at once: match data and the JIT
// stack belong to the calling thread.
//
// Subjects must be valid UTF-8 (validate once per text at the edge of the
// system; matching never re-checks). Offsets are byte offsets into the whole
// subject. Searching inside a larger text with a start offset lets `\b` and
// `^` look at the character before the start.
//
// A subject made only of ASCII is searched with a second compilation of the
// pattern without Unicode properties (made on first need): the matches are
// the same and the search about twice as fast.
//
// Matching backtracks, so every search is bounded: about a million
// backtracking steps (match limit), a depth limit, a 64 MiB heap limit and a
// JIT stack of at most 4 MiB per thread. A search that hits a bound never
// crashes and never passes for "no match": find() sets
// MatchStatus::LimitExceeded and returns nullopt, and the iteration functions
// stop at that point and return LimitExceeded, keeping the matches already
// reported. Callers that lint text must tell the user that the rest of that
// text was not checked for the pattern. Only is_match() folds a limit hit
// into "no match"; use it where a false answer is the safe one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::core {

// Byte range of a match or of a capture group; unset groups are nullopt.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Match {
  Span whole;
  // groups[0] is group 1; one entry per capture group of the pattern.
  std::vector<std::optional<Span>> groups;
};

enum class MatchStatus { Ok, LimitExceeded };

// A subject searched by several patterns: whether it is all ASCII (which
// picks the compiled form a search uses) is found once, when it is made,
// instead of at every search. It views the text; the text must outlive it
// and stay unchanged.
class Subject {
 public:
  explicit Subject(std::string_view text);
  std::string_view text() const { return text_; }
  bool ascii() const { return ascii_; }

 private:
  std::string_view text_;
  bool ascii_ = false;
};

class Regex {
 public:
  // Compiles a dialect pattern (see core/src/regex_dialect.h for the dialect).
  // The error is a one-line compiler-style message naming what is wrong and
  // the byte offset in `pattern`, for example
  // "regex parse error: look-around is not supported at offset 3".
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  // Compiles a fixed pattern of the program; a failure stops the process with
  // `what` (for example "ordinal regex").
  static Regex compile_or_die(std::string_view pattern, std::string_view what);

  std::string_view pattern() const;

  // Number of capture groups, and their names in group order ("" for an
  // unnamed group): names()[0] names group 1.
  std::uint32_t group_count() const;
  const std::vector<std::string>& group_names() const;
  // Number of the group named `name`, or nullopt.
  std::optional<std::uint32_t> group_number(std::string_view name) const;

  // True when the pattern matches somewhere in subject[start, end). Limit hits
  // count as "no match" here; use find() where the difference matters.
  bool is_match(std::string_view subject, std::size_t start = 0) const;

  // The leftmost match starting at or after `start`, or nullopt.
  std::optional<Match> find(std::string_view subject, std::size_t start = 0,
                            MatchStatus* status = nullptr) const;
  std::optional<Match> find(const Subject& subject, std::size_t start = 0,
                            MatchStatus* status = nullptr) const;

  // Calls `on_match` for each non-overlapping match left to right from
  // `start`, until it returns false or the subject ends. After a match ending
  // at e the search resumes at e; an empty match ending where the previous
  // match ended is skipped by resuming one character later (so `|a` on "a"
  // gives (0,0) and (1,1)). Returns LimitExceeded when a search hit a limit
  // (the iteration stops there).
  MatchStatus for_each_match(std::string_view subject, std::size_t start,
                             const std::function<bool(const Match&)>& on_match) const;
  MatchStatus for_each_match(const Subject& subject, std::size_t start,
                             const std::function<bool(const Match&)>& on_match) const;

  // Same as for_each_match but only reports whole-match spans (no groups);
  // faster for patterns whose groups are not needed.
  MatchStatus for_each_span(std::string_view subject, std::size_t start,
                            const std::function<bool(Span)>& on_match) const;
  MatchStatus for_each_span(const Subject& subject, std::size_t start,
                            const std::function<bool(Span)>& on_match) const;

  // Builds a replacement from `tmpl` for match `m` of `subject`: "$$" is one
  // dollar sign; "$" followed by the longest run of ASCII letters, digits and
  // underscores names a group (a number when all digits, else a name);
  // "${...}" names a group with braces (a number may carry one leading "+").
  // Unset or unknown groups insert nothing; a "$" that starts no reference
  // is copied. So "$1a" names the group "1a", and "${1}a" is group 1 then "a".
  std::string expand(std::string_view tmpl, const Match& m, std::string_view subject) const;

  struct Impl;

 private:
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// True when a dialect pattern repeats a group that itself holds an unbounded
// repetition, as in "(a+)+" or "(.*a){12}$": such a pattern can backtrack
// for a very long time on text that almost matches. A syntactic check for
// warnings; it does not compile the pattern.
bool has_nested_repetition(std::string_view pattern);

}  // namespace brevix::core
