#include "engines/prefilter.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace brevix::core::engines {

namespace {

// Strings shorter than this occur almost everywhere: not worth a filter.
constexpr std::size_t kMinLiteral = 3;
// Bounds on the exact sets the analysis keeps before it falls back to
// "contains one of".
constexpr std::size_t kMaxExact = 16;
constexpr std::size_t kMaxLength = 200;
// Past this many table entries (16 MiB) a set of literals is not filtered.
constexpr std::size_t kMaxTable = std::size_t{1} << 22;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Past this many clauses a requirement keeps only its best ones.
constexpr std::size_t kMaxClauses = 8;

// What is known about the texts a piece of a pattern matches. Exact: it
// matches exactly one of `set` (folded). Otherwise every match meets every
// clause of `clauses`: it contains one of the clause's strings. No clause
// means nothing is known.
struct Info {
  bool exact = false;
  std::vector<std::string> set;
  std::vector<std::vector<std::string>> clauses;

  static Info any() { return {}; }
  static Info empty_width() { return {true, {""}, {}}; }
  static Info literal(char c) { return {true, {std::string(1, fold(c))}, {}}; }
  bool unknown() const { return !exact && clauses.empty(); }
};

void dedupe(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::size_t min_length(const std::vector<std::string>& v) {
  std::size_t m = SIZE_MAX;
  for (const std::string& s : v) m = std::min(m, s.size());
  return m;
}

// Of two clauses, whether `a` rules out at least as many texts as `b`:
// longer shortest string, then no more strings.
bool at_least_as_good(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t la = min_length(a), lb = min_length(b);
  if (la != lb) return la > lb;
  return a.size() <= b.size();
}

// The clause of `x` that rules out the most texts; the earliest on a tie.
const std::vector<std::string>& best_clause(const Info& x) {
  const std::vector<std::string>* best = &x.clauses.front();
  for (const auto& c : x.clauses) {
    if (!at_least_as_good(*best, c)) best = &c;
  }
  return *best;
}

// "Contains one of": an exact set qualifies when all its strings are long
// enough to be worth looking for.
Info to_required(Info x) {
  if (!x.exact) return x;
  if (x.set.empty() || min_length(x.set) < kMinLiteral) return Info::any();
  dedupe(x.set);
  return {false, {}, {std::move(x.set)}};
}

// Both requirements hold: every clause of each. Past kMaxClauses the clause
// that rules out the fewest texts goes.
Info both(Info a, Info b) {
  if (a.unknown()) return b;
  if (b.unknown()) return a;
  for (auto& c : b.clauses) {
    if (std::find(a.clauses.begin(), a.clauses.end(), c) == a.clauses.end()) {
      a.clauses.push_back(std::move(c));
    }
  }
  while (a.clauses.size() > kMaxClauses) {
    auto worst = a.clauses.begin();
    for (auto it = a.clauses.begin(); it != a.clauses.end(); ++it) {
      if (at_least_as_good(*worst, *it)) worst = it;  // the latest on a tie
    }
    a.clauses.erase(worst);
  }
  return a;
}

// The exact product of two exact sets, or nothing when it would grow past
// the bounds.
std::optional<Info> product(const Info& a, const Info& b) {
  if (a.set.size() * b.set.size() > kMaxExact) return std::nullopt;
  Info out{true, {}, {}};
  for (const std::string& x : a.set) {
    for (const std::string& y : b.set) {
      if (x.size() + y.size() > kMaxLength) return std::nullopt;
      out.set.push_back(x + y);
    }
  }
  dedupe(out.set);
  return out;
}

// Either requirement holds: so does the union of their best clauses.
Info alternate(Info a, Info b) {
  if (a.exact && b.exact && a.set.size() + b.set.size() <= kMaxExact) {
    a.set.insert(a.set.end(), b.set.begin(), b.set.end());
    dedupe(a.set);
    return a;
  }
  Info ra = to_required(std::move(a)), rb = to_required(std::move(b));
  if (ra.unknown() || rb.unknown()) return Info::any();
  std::vector<std::string> clause = best_clause(ra);
  const auto& other = best_clause(rb);
  clause.insert(clause.end(), other.begin(), other.end());
  dedupe(clause);
  return {false, {}, {std::move(clause)}};
}

// Repetition {min, max} (max SIZE_MAX for unbounded).
Info repeat(Info x, std::size_t min, std::size_t max) {
  if (max == 0) return Info::empty_width();
  if (min == 0) {
    if (max == 1 && x.exact && x.set.size() < kMaxExact) {
      x.set.push_back("");
      dedupe(x.set);
      return x;
    }
    return Info::any();
  }
  if (min == 1 && max == 1) return x;
  return to_required(std::move(x));
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// A recursive-descent reader of the dialect that computes Info and gives up
// (failed = true) on anything it does not model.
class Analyzer {
 public:
  explicit Analyzer(std::string_view p) : p_(p) {}

  std::optional<Info> run() {
    Info info = alternation();
    if (failed_ || i_ != p_.size()) return std::nullopt;
    return info;
  }

 private:
  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }
  Info fail() {
    failed_ = true;
    return Info::any();
  }

  Info alternation() {
    if (++depth_ > 200) return fail();
    Info info = sequence();
    while (!failed_ && !at_end() && peek() == '|') {
      ++i_;
      info = alternate(std::move(info), sequence());
    }
    --depth_;
    return info;
  }

  // A concatenation: the exact product of its run of exact atoms while it
  // stays small, and otherwise the requirements of all its pieces.
  Info sequence() {
    bool all_exact = true;
    Info required = Info::any();
    Info run = Info::empty_width();  // the current run of exact atoms
    while (!failed_ && !at_end() && peek() != '|' && peek() != ')') {
      Info a = repeated_atom();
      if (a.exact) {
        if (std::optional<Info> p = product(run, a)) {
          run = std::move(*p);
          continue;
        }
        required = both(std::move(required), to_required(std::move(run)));
        run = std::move(a);
      } else {
        required = both(both(std::move(required), to_required(std::move(run))), std::move(a));
        run = Info::empty_width();
      }
      all_exact = false;
    }
    if (all_exact) return run;
    return both(std::move(required), to_required(std::move(run)));
  }

  Info repeated_atom() {
    Info info = atom();
    while (!failed_ && !at_end()) {
      const char c = peek();
      std::size_t min = 0, max = 0;
      if (c == '?') {
        min = 0, max = 1;
        ++i_;
      } else if (c == '*') {
        min = 0, max = SIZE_MAX;
        ++i_;
      } else if (c == '+') {
        min = 1, max = SIZE_MAX;
        ++i_;
      } else if (c == '{') {
        if (!counted(min, max)) return fail();
      } else {
        break;
      }
      if (peek() == '?') ++i_;  // lazy: the same texts match
      info = repeat(std::move(info), min, max);
    }
    return info;
  }

  // "{n}", "{n,}" or "{n,m}".
  bool counted(std::size_t& min, std::size_t& max) {
    ++i_;
    auto number = [&](std::size_t& out) {
      std::size_t start = i_;
      out = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        out = std::min<std::size_t>(out * 10 + (peek() - '0'), 1'000'000);
        ++i_;
      }
      return i_ > start;
    };
    if (!number(min)) return false;
    max = min;
    if (peek() == ',') {
      ++i_;
      if (peek() == '}') {
        max = SIZE_MAX;
      } else if (!number(max)) {
        return false;
      }
    }
    if (peek() != '}') return false;
    ++i_;
    return true;
  }

  Info atom() {
    const char c = peek();
    switch (c) {
      case '(':
        return group();
      case '[':
        return char_class();
      case '\\':
        return escape();
      case '.':
        ++i_;
        return Info::any();
      case '^':
      case '$':
        ++i_;
        return Info::empty_width();
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
      case ']':
      case ')':
      case '|':
        return fail();
      default:
        break;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A non-ASCII character: its other-case forms differ in bytes.
      i_ += utf8_length(static_cast<unsigned char>(c));
      return Info::any();
    }
    ++i_;
    return Info::literal(c);
  }

  Info escape() {
    ++i_;
    if (at_end()) return fail();
    const char c = peek();
    ++i_;
    if (static_cast<unsigned char>(c) >= 0x80) {
      i_ += utf8_length(static_cast<unsigned char>(c)) - 1;
      return Info::any();
    }
    // \< and \> are the word-start and word-end assertions.
    if (c == '<' || c == '>') return Info::empty_width();
    if (!is_ascii_alnum(c)) return Info::literal(c);
    switch (c) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
        return Info::empty_width();
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 'n':
      case 't':
      case 'r':
      case 'f':
      case 'v':
      case 'a':
      case 'e':
        return Info::any();
      case 'p':
      case 'P':
      case 'x':
      case 'u':
        if (peek() == '{') {
          std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return fail();
          i_ = close + 1;
        } else {
          i_ += c == 'x' ? 2 : c == 'u' ? 4 : 1;
          if (i_ > p_.size()) return fail();
        }
        return Info::any();
      default:
        return fail();
    }
  }

  Info group() {
    ++i_;
    if (peek() == '?') {
      ++i_;
      if (peek() == ':') {
        ++i_;
      } else if (peek() == 'P' && peek(1) == '<') {
        if (!skip_name(2)) return fail();
      } else if (peek() == '<' && peek(1) != '=' && peek(1) != '!') {
        if (!skip_name(1)) return fail();
      } else {
        // Flags: "(?flags)" applies to the rest, "(?flags:...)" to a group.
        // Case is ignored anyway; free spacing changes what text means.
        while (!at_end() && std::strchr("imsUu-", peek()) != nullptr) ++i_;
        if (peek() == ')') {
          ++i_;
          return Info::empty_width();
        }
        if (peek() != ':') return fail();
        ++i_;
      }
    }
    Info inner = alternation();
    if (failed_ || peek() != ')') return fail();
    ++i_;
    return inner;
  }

  // Skips "<name>" starting `skip` bytes ahead.
  bool skip_name(std::size_t skip) {
    i_ += skip;
    std::size_t close = p_.find('>', i_);
    if (close == std::string_view::npos) return false;
    i_ = close + 1;
    return true;
  }

  // A class of a few ASCII characters is an exact set of one-byte strings;
  // anything else (negation, ranges, escapes for classes, non-ASCII members)
  // is one unknown character. Nested classes and set operations are not
  // modelled.
  Info char_class() {
    ++i_;
    bool known = true;
    if (peek() == '^') {
      known = false;
      ++i_;
    }
    std::vector<std::string> members;
    bool first = true;
    while (true) {
      if (at_end()) return fail();
      const char c = peek();
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (c == '[') return fail();
      if ((c == '&' || c == '-' || c == '~') && peek(1) == c) return fail();
      if (c == '\\') {
        ++i_;
        if (at_end()) return fail();
        const char e = peek();
        if (static_cast<unsigned char>(e) >= 0x80) {
          i_ += utf8_length(static_cast<unsigned char>(e));
          known = false;
        } else if (!is_ascii_alnum(e)) {
          members.push_back(std::string(1, fold(e)));
          ++i_;
        } else if (e == 'p' || e == 'P' || e == 'x' || e == 'u') {
          ++i_;
          if (peek() == '{') {
            std::size_t close = p_.find('}', i_);
            if (close == std::string_view::npos) return fail();
            i_ = close + 1;
          } else {
            return fail();
          }
          known = false;
        } else {
          ++i_;
          known = false;
        }
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        i_ += utf8_length(static_cast<unsigned char>(c));
        known = false;
        continue;
      }
      if (peek(1) == '-' && peek(2) != ']' && peek(2) != '\0') {
        // A range a-z.
        if (peek(2) == '\\' || peek(2) == '[') return fail();
        i_ += 2;
        i_ += utf8_length(static_cast<unsigned char>(peek()));
        known = false;
        continue;
      }
      members.push_back(std::string(1, fold(c)));
      ++i_;
    }
    dedupe(members);
    if (!known || members.empty() || members.size() > 8) return Info::any();
    return {true, std::move(members), {}};
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<std::vector<std::string>> required_literals(std::string_view pattern) {
  Requirement clauses = required_clauses(pattern);
  if (clauses.empty()) return std::nullopt;
  return std::move(clauses.front());
}

namespace {

// Words so frequent in English prose that a clause made only of them rules
// out almost no paragraph, while each occurrence costs the scan a mark.
constexpr std::string_view kCommonWords[] = {
    "and",  "are",  "but",  "can",   "for",   "from",  "had",  "has",   "have", "her",
    "his",  "its",  "not",  "one",   "our",   "shall", "such", "that",  "the",  "their",
    "them", "then", "there", "these", "they", "this",  "was",  "were",  "which", "will",
    "with", "you",
};

bool only_common_words(const std::vector<std::string>& clause) {
  for (const std::string& s : clause) {
    if (std::find(std::begin(kCommonWords), std::end(kCommonWords), s) == std::end(kCommonWords)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Requirement required_clauses(std::string_view pattern) {
  std::optional<Info> info = Analyzer(pattern).run();
  if (!info) return {};
  Info required = to_required(std::move(*info));
  if (required.unknown()) return {};
  // The best clause first, then the others worth a look.
  Requirement out{best_clause(required)};
  for (auto& c : required.clauses) {
    if (c != out.front() && !only_common_words(c)) out.push_back(std::move(c));
  }
  return out;
}

namespace {

std::vector<Requirement> as_requirements(
    const std::vector<std::optional<std::vector<std::string>>>& literals) {
  std::vector<Requirement> out;
  out.reserve(literals.size());
  for (const auto& set : literals) {
    out.push_back(set ? Requirement{*set} : Requirement{});
  }
  return out;
}

}  // namespace

Prefilter::Prefilter(const std::vector<std::optional<std::vector<std::string>>>& literals)
    : Prefilter(as_requirements(literals)) {}

Prefilter::Prefilter(const std::vector<Requirement>& requirements)
    : patterns_(requirements.size()), always_(requirements.size(), 1) {
  // Byte classes: one per distinct folded byte used by a literal.
  for (const Requirement& r : requirements) {
    for (const auto& clause : r) {
      for (const std::string& s : clause) {
        for (char ch : s) {
          auto b = static_cast<unsigned char>(fold(ch));
          if (b == 'k' || b == 's') folds_ks_ = true;
          if (byte_class_[b] == 0) {
            byte_class_[b] = static_cast<std::uint8_t>(classes_);
            if (b >= 'a' && b <= 'z')
              byte_class_[b - 'a' + 'A'] = static_cast<std::uint8_t>(classes_);
            ++classes_;
          }
        }
      }
    }
  }
  auto give_up = [&] {
    always_.assign(patterns_, 1);
    filtered_ = 0;
    clauses_ = 0;
  };
  // The trie, as a goto table; 0 marks a missing edge before completion.
  // At most one state per literal byte besides the root: reserving that
  // room up front spares the table its copies as it grows.
  std::size_t literal_bytes = 0;
  for (const Requirement& r : requirements) {
    for (const auto& clause : r) {
      for (const std::string& s : clause) literal_bytes += s.size();
    }
  }
  const std::size_t max_states = std::min(literal_bytes + 1, kMaxTable / classes_ + 1);
  std::vector<std::uint32_t> go;
  go.reserve(max_states * classes_);
  go.resize(classes_, 0);
  std::vector<std::vector<std::uint32_t>> outputs(1);
  outputs.reserve(max_states);
  // Clauses are numbered once however many patterns share them, so that a
  // common word costs one mark per occurrence.
  struct ByValue {
    bool operator()(const std::vector<std::string>* a, const std::vector<std::string>* b) const {
      return *a < *b;
    }
  };
  std::map<const std::vector<std::string>*, std::uint32_t, ByValue> numbers;
  std::vector<std::uint32_t> clause_ids;    // each pattern's clauses, pattern after pattern
  std::vector<std::uint32_t> clause_begin;  // per pattern, into clause_ids; one more at the end
  clause_begin.reserve(patterns_ + 1);
  for (std::size_t p = 0; p < requirements.size(); ++p) {
    clause_begin.push_back(static_cast<std::uint32_t>(clause_ids.size()));
    if (requirements[p].empty()) continue;
    always_[p] = 0;
    ++filtered_;
    for (const auto& clause : requirements[p]) {
      auto [it, added] = numbers.emplace(&clause, static_cast<std::uint32_t>(clauses_));
      clause_ids.push_back(it->second);
      if (!added) continue;
      for (const std::string& s : clause) {
        std::uint32_t state = 0;
        for (char ch : s) {
          const std::uint32_t cls = byte_class_[static_cast<unsigned char>(ch)];
          std::uint32_t& next = go[state * classes_ + cls];
          if (next == 0) {
            if (go.size() + classes_ > kMaxTable) {
              give_up();
              return;
            }
            next = static_cast<std::uint32_t>(outputs.size());
            outputs.emplace_back();
            go.resize(go.size() + classes_, 0);
          }
          state = go[state * classes_ + cls];
        }
        outputs[state].push_back(static_cast<std::uint32_t>(clauses_));
      }
      ++clauses_;
    }
  }
  clause_begin.push_back(static_cast<std::uint32_t>(clause_ids.size()));
  // Which patterns use each clause, and how many distinct clauses each needs.
  need_.assign(patterns_, 0);
  std::vector<std::vector<std::uint32_t>> users(clauses_);
  for (std::size_t p = 0; p < patterns_; ++p) {
    std::vector<std::uint32_t> own(clause_ids.begin() + clause_begin[p],
                                   clause_ids.begin() + clause_begin[p + 1]);
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    need_[p] = static_cast<std::uint32_t>(own.size());
    for (std::uint32_t c : own) users[c].push_back(static_cast<std::uint32_t>(p));
  }
  users_begin_.reserve(clauses_ + 1);
  for (const auto& u : users) {
    users_begin_.push_back(static_cast<std::uint32_t>(users_.size()));
    users_.insert(users_.end(), u.begin(), u.end());
  }
  users_begin_.push_back(static_cast<std::uint32_t>(users_.size()));
  // Breadth-first: failure links and the complete transition table.
  const std::size_t states = outputs.size();
  std::vector<std::uint32_t> fail(states, 0);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t c = 0; c < classes_; ++c) {
    if (go[c] != 0) queue.push_back(go[c]);
  }
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    const auto& inherited = outputs[fail[s]];
    outputs[s].insert(outputs[s].end(), inherited.begin(), inherited.end());
    for (std::uint32_t c = 0; c < classes_; ++c) {
      std::uint32_t& next = go[s * classes_ + c];
      if (next != 0) {
        fail[next] = go[fail[s] * classes_ + c];
        queue.push_back(next);
      } else {
        next = go[fail[s] * classes_ + c];
      }
    }
  }
  // Each entry holds the next state's row offset, shifted left once, with
  // the low bit set when that state reports patterns.
  delta_.resize(go.size());
  for (std::size_t k = 0; k < go.size(); ++k) {
    delta_[k] = (go[k] * classes_) << 1 | (outputs[go[k]].empty() ? 0u : 1u);
  }
  out_begin_.reserve(states + 1);
  for (auto& o : outputs) {
    std::sort(o.begin(), o.end());
    o.erase(std::unique(o.begin(), o.end()), o.end());
    out_begin_.push_back(static_cast<std::uint32_t>(out_.size()));
    out_.insert(out_.end(), o.begin(), o.end());
  }
  out_begin_.push_back(static_cast<std::uint32_t>(out_.size()));
}

void Prefilter::scan(std::string_view text, std::vector<std::uint8_t>& may_run) const {
  may_run = always_;
  if (filtered_ == 0) return;
  // The Kelvin sign and long s match "k" and "s" when case is ignored; a
  // text holding them is not filtered.
  if (folds_ks_ && (text.find("\u017f") != std::string_view::npos ||
                    text.find("\u212a") != std::string_view::npos)) {
    may_run.assign(patterns_, 1);
    return;
  }
  // The clauses met so far, and per pattern how many of its clauses are met,
  // follow the patterns' flags in the same buffer, so that a scan allocates
  // nothing once the caller's buffer has grown.
  may_run.resize(2 * patterns_ + clauses_, 0);
  std::uint8_t* met = may_run.data() + patterns_;
  std::uint8_t* count = met + clauses_;
  std::size_t remaining = clauses_;
  // Locals, so that the marks written through `met` (which may alias
  // anything) do not make the loop reload the tables at every byte.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::uint32_t* delta = delta_.data();
  const std::uint8_t* byte_class = byte_class_;
  const std::uint32_t* out_begin = out_begin_.data();
  const std::uint32_t* out = out_.data();
  const std::uint32_t classes = classes_;
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t e = delta[row + byte_class[bytes[i]]];
    row = e >> 1;
    if ((e & 1) == 0) continue;
    const std::uint32_t state = row / classes;
    for (std::uint32_t k = out_begin[state]; k < out_begin[state + 1]; ++k) {
      const std::uint32_t c = out[k];
      if (met[c]) continue;
      met[c] = 1;
      --remaining;
      // A pattern may run once its text meets every one of its clauses.
      for (std::uint32_t u = users_begin_[c]; u < users_begin_[c + 1]; ++u) {
        const std::uint32_t p = users_[u];
        if (++count[p] == need_[p]) may_run[p] = 1;
      }
    }
    if (remaining == 0) break;
  }
  may_run.resize(patterns_);
}

}  // namespace brevix::core::engines
