// The prefilters never change what the patterns find.
//
// Input: one or more patterns of the rule-file dialect separated by tabs, a
// line feed, then the text. For every pattern that compiles:
// - the prefilter over all the patterns (their required clauses, and their
//   single best literal sets) lets the text through whenever the pattern
//   finds a match in it;
// - the prefiltered path (search only where the prefilter lets the text
//   through) finds every match, with its groups, that searching the text
//   unfiltered finds, and searching a Subject finds what searching the plain
//   text finds;
// - as leading patterns, their alternation rules out the text only when no
//   pattern matches at its start.
// An unfiltered search that stops at the regex limits is not compared with
// the clause prefilter: it answers for matches, not for how long a search
// would run.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "engines/leading.h"
#include "engines/prefilter.h"

using namespace brevix::core;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Found {
  MatchStatus status = MatchStatus::Ok;
  std::vector<Span> whole;
  std::vector<std::vector<std::optional<Span>>> groups;
  bool operator==(const Found&) const = default;
};

template <typename In>
Found all_matches(const Regex& re, const In& in) {
  Found f;
  f.status = re.for_each_match(in, 0, [&](const Match& m) {
    f.whole.push_back(m.whole);
    f.groups.push_back(m.groups);
    return true;
  });
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos || nl > 600 || size - nl > 4000) return 0;
  const std::string_view line = in.substr(0, nl);
  const std::string_view text = in.substr(nl + 1);
  if (!is_valid_utf8(line) || !is_valid_utf8(text)) return 0;

  std::vector<std::string_view> patterns;
  for (std::size_t at = 0; patterns.size() < 8;) {
    const std::size_t tab = line.find('\t', at);
    patterns.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  std::vector<std::optional<Regex>> compiled;
  std::vector<engines::Requirement> clauses;
  std::vector<std::optional<std::vector<std::string>>> literals;
  for (std::string_view p : patterns) {
    auto re = Regex::compile(p);
    compiled.push_back(re ? std::optional<Regex>(std::move(*re)) : std::nullopt);
    clauses.push_back(re ? engines::required_clauses(p) : engines::Requirement{});
    literals.push_back(re ? engines::required_literals(p) : std::nullopt);
  }
  const engines::Prefilter by_clauses(clauses);
  const engines::Prefilter by_literals(literals);
  std::vector<std::uint8_t> may_clauses, may_literals;
  by_clauses.scan(text, may_clauses);
  by_literals.scan(text, may_literals);
  const Subject subject(text);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!compiled[i]) continue;
    const Regex& re = *compiled[i];
    const Found unfiltered = all_matches(re, text);
    if (all_matches(re, subject) != unfiltered) fail("a Subject search differs from the text's");
    if (unfiltered.status != MatchStatus::Ok) continue;
    const Found filtered = may_clauses[i] ? all_matches(re, subject) : Found{};
    if (filtered != unfiltered) fail("the clause prefilter changed what a pattern finds");
    if (!may_literals[i] && !unfiltered.whole.empty()) {
      fail("the literal prefilter ruled out a text the pattern matches");
    }
  }

  // The same patterns as the items of a leading rule.
  std::vector<Regex> wrapped;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (!compiled[i]) return 0;  // such a rule does not load
    auto w = Regex::compile(wrap_leading_pattern(patterns[i]));
    if (!w) return 0;
    wrapped.push_back(std::move(*w));
  }
  auto any = Regex::compile(leading_alternation(patterns));
  if (!any) return 0;
  MatchStatus status = MatchStatus::Ok;
  if (any->find(subject, 0, &status) || status != MatchStatus::Ok) return 0;
  for (const Regex& w : wrapped) {
    MatchStatus item = MatchStatus::Ok;
    if (w.find(text, 0, &item) || item != MatchStatus::Ok) {
      fail("the leading alternation ruled out a pattern that matches or stops at a limit");
    }
  }
  return 0;
}
