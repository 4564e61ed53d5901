#include "brevix/core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "brevix/core/text.h"
#include "regex_dialect.h"

namespace brevix::core {

namespace {

// Bounds on one search. Past them a search reports LimitExceeded instead of
// running on: about a million backtracking steps is far beyond any sane
// phrase pattern on a paragraph, and small enough to finish in milliseconds.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

// Per-thread match state: a JIT stack, a match context using it, and a pool
// of match data. Each search leases its own match data, so a callback of
// for_each_match may run other searches on the same thread.
struct ThreadState {
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_context* mctx = nullptr;
  std::vector<pcre2_match_data*> pool;

  ThreadState() {
    jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    mctx = pcre2_match_context_create(nullptr);
    if (!jit_stack || !mctx) fatal("out of memory creating regex match state");
    pcre2_jit_stack_assign(mctx, nullptr, jit_stack);
    pcre2_set_match_limit(mctx, kMatchLimit);
    pcre2_set_depth_limit(mctx, kDepthLimit);
    pcre2_set_heap_limit(mctx, kHeapLimitKiB);
  }
  ~ThreadState() {
    for (pcre2_match_data* md : pool) pcre2_match_data_free(md);
    pcre2_match_context_free(mctx);
    pcre2_jit_stack_free(jit_stack);
  }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

// Match data with room for at least `pairs` offset pairs, returned to the
// thread's pool when the lease ends.
class MatchData {
 public:
  explicit MatchData(std::uint32_t pairs) : ts_(thread_state()) {
    if (!ts_.pool.empty()) {
      md_ = ts_.pool.back();
      ts_.pool.pop_back();
      if (pcre2_get_ovector_count(md_) < pairs) {
        pcre2_match_data_free(md_);
        md_ = nullptr;
      }
    }
    if (!md_) {
      md_ = pcre2_match_data_create(std::max<std::uint32_t>(pairs, 32), nullptr);
      if (!md_) fatal("out of memory creating regex match data");
    }
  }
  ~MatchData() { ts_.pool.push_back(md_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

  pcre2_match_data* get() const { return md_; }

 private:
  ThreadState& ts_;
  pcre2_match_data* md_ = nullptr;
};

// Compile options of every pattern; the ASCII twin drops PCRE2_UCP.
constexpr std::uint32_t kCompileOptions =
    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C;

std::atomic<bool> g_ascii_twins{true};
std::atomic<bool> g_tails{true};

// True when every byte of `s` is ASCII; eight bytes at a time.
bool all_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t acc = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
  }
  for (; n > 0; ++p, --n) acc |= static_cast<unsigned char>(*p);
  return (acc & 0x8080808080808080ull) == 0;
}

pcre2_code* compile_pcre(const std::string& pcre, std::uint32_t options, int* err,
                         PCRE2_SIZE* err_off) {
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) fatal("out of memory creating a regex compile context");
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  // The front end limits dialect nesting; its translation may add a few
  // groups per level.
  pcre2_set_parens_nest_limit(cctx, 4 * detail::kNestLimit);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pcre.data()), pcre.size(),
                                   options, err, err_off, cctx);
  pcre2_compile_context_free(cctx);
  return code;
}

}  // namespace

namespace detail {
void use_ascii_twins(bool on) { g_ascii_twins = on; }
void use_necessary_tails(bool on) { g_tails = on; }
}  // namespace detail

// Unicode-aware matching (PCRE2_UCP) costs about twice as much as ASCII
// matching for patterns built on \w, \s and \b. On a subject made only of
// ASCII the two give the same matches: UCP changes what \w, \d, \s, \b and
// the POSIX classes mean for characters beyond ASCII only, and case folding
// depends on UTF mode, which both keep. So a pattern has an ASCII twin,
// compiled on first need, used for all-ASCII subjects.
struct Regex::Impl {
  // One compiled form of the pattern.
  // The JIT compilation is made on the first search, so that a run that
  // never searches with a pattern (ruled out by a prefilter, a rule turned
  // off, a pattern compiled only to be checked) never pays for it.
  struct Code {
    pcre2_code* code = nullptr;
    bool want_jit = false;
    mutable std::once_flag jit_once;
    mutable bool jit = false;

    const Code& ready() const {
      if (want_jit) {
        std::call_once(jit_once, [this] { jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0; });
      }
      return *this;
    }
  };

  std::string source;
  std::string pcre;  // the translation, kept to compile the twin
  Code main;
  std::uint32_t groups = 0;
  std::vector<std::string> names;
  bool needs_ucp = true;  // false: the twin would be the same program
  bool use_jit = true;    // false: patterns the JIT cannot keep within the match limit
  mutable std::once_flag twin_once;
  mutable Code twin;
  // A tail of the pattern that every match ends with (see necessary_tail):
  // where it has no match, neither has the pattern. Compiled on its own on
  // the first search, so that loading a rule costs no more for it.
  std::string tail_pcre;  // empty: none
  mutable std::once_flag tail_once;
  mutable std::unique_ptr<Impl> tail;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    pcre2_code_free(main.code);
    pcre2_code_free(twin.code);
  }

  // The compiled form to search `subject` with.
  const Code& code_for(const Subject& subject) const {
    if (!needs_ucp || !g_ascii_twins.load(std::memory_order_relaxed) || !subject.ascii()) {
      return main.ready();
    }
    std::call_once(twin_once, [this] {
      int err = 0;
      PCRE2_SIZE off = 0;
      twin.code = compile_pcre(pcre, kCompileOptions & ~PCRE2_UCP, &err, &off);
      twin.want_jit = twin.code && use_jit;
    });
    return twin.code ? twin.ready() : main.ready();
  }

  // False when the pattern's necessary tail finds no match in `subject` from
  // `start`, so that neither can the pattern; true otherwise (no tail, a
  // match, or a search that stopped at a limit).
  bool may_match(const Subject& subject, std::size_t start, pcre2_match_data* md) const {
    if (tail_pcre.empty() || !g_tails.load(std::memory_order_relaxed)) return true;
    std::call_once(tail_once, [this] { tail = compile_tail(tail_pcre); });
    if (!tail) return true;
    return search(tail->code_for(subject), subject.text(), start, md) != PCRE2_ERROR_NOMATCH;
  }

  // A translation compiled as a tail, or null when PCRE2 refuses it.
  static std::unique_ptr<Impl> compile_tail(const std::string& pcre);

  // Runs one search with `c`; returns the pcre2 return code.
  static int search(const Code& c, std::string_view subject, std::size_t start,
                    pcre2_match_data* md) {
    ThreadState& ts = thread_state();
    auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    if (c.jit) {
      return pcre2_jit_match(c.code, s, subject.size(), start, PCRE2_NO_UTF_CHECK, md, ts.mctx);
    }
    return pcre2_match(c.code, s, subject.size(), start, PCRE2_NO_UTF_CHECK, md, ts.mctx);
  }
};

namespace {

// True when the translation has an empty alternative between two others
// ("||", outside classes and escapes). PCRE2's JIT does not count such
// alternatives against the match limit, so chains of them can run for
// minutes; the interpreter stops at the limit. A single empty branch, as in
// "(a|)", stays on the JIT.
bool has_empty_middle_alternative(std::string_view pcre) {
  bool in_class = false;
  char prev = 0;
  for (std::size_t i = 0; i < pcre.size(); ++i) {
    const char c = pcre[i];
    if (c == '\\') {
      ++i;
      prev = 'x';
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      prev = 'x';
      continue;
    }
    if (c == '[') {
      in_class = true;
      if (i + 1 < pcre.size() && pcre[i + 1] == '^') ++i;
      if (i + 1 < pcre.size() && pcre[i + 1] == ']') ++i;  // a leading "]" is a member
      prev = 'x';
      continue;
    }
    if (c == '|' && prev == '|') return true;
    prev = c;
  }
  return false;
}

// True when the translation may mean something else without PCRE2_UCP. Only
// plain literals are known not to: no escapes, classes or groups.
bool translation_needs_ucp(std::string_view pcre) {
  return pcre.find_first_of("\\[(") != std::string_view::npos;
}

// Where the PCRE2 class opening at p[j] ends (just past its "]"), or 0.
std::size_t class_end(std::string_view p, std::size_t j) {
  ++j;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a leading "]" is a member
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t close = p.find(":]", j + 2);
      if (close == std::string_view::npos) return 0;
      j = close + 2;
    } else {
      ++j;
    }
  }
  return j < p.size() ? j + 1 : 0;
}

// Length of the PCRE2 atom at `i` of a translation, quantifiers included,
// or 0 when it is not one this reader knows (it then gives up).
std::size_t atom_length(std::string_view p, std::size_t i) {
  const std::size_t start = i;
  auto skip_class = [&](std::size_t j) { return class_end(p, j); };
  auto skip_escape = [&](std::size_t j) -> std::size_t {  // j at "\\"
    if (j + 1 >= p.size()) return 0;
    const char e = p[j + 1];
    if ((e == 'x' || e == 'p' || e == 'P' || e == 'N') && j + 2 < p.size() && p[j + 2] == '{') {
      const std::size_t close = p.find('}', j + 3);
      return close == std::string_view::npos ? 0 : close + 1;
    }
    if (static_cast<unsigned char>(e) >= 0x80) return 0;
    return j + 2;
  };
  const char c = p[i];
  if (c == '\\') {
    i = skip_escape(i);
  } else if (c == '[') {
    i = skip_class(i);
  } else if (c == '(') {
    int depth = 0;
    while (i < p.size()) {
      if (p[i] == '\\') {
        i = skip_escape(i);
        if (i == 0) return 0;
        continue;
      }
      if (p[i] == '[') {
        i = skip_class(i);
        if (i == 0) return 0;
        continue;
      }
      if (p[i] == '(') ++depth;
      if (p[i] == ')' && --depth == 0) break;
      ++i;
    }
    if (i >= p.size()) return 0;
    ++i;
  } else if (c == ')' || c == '|' || c == '*' || c == '+' || c == '?' || c == '{') {
    return 0;
  } else {
    const auto lead = static_cast<unsigned char>(c);
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  if (i == 0 || i > p.size()) return 0;
  // Quantifiers, each with an optional lazy or possessive mark.
  while (i < p.size()) {
    if (p[i] == '*' || p[i] == '+' || p[i] == '?') {
      ++i;
    } else if (p[i] == '{') {
      const std::size_t close = p.find('}', i);
      if (close == std::string_view::npos) return 0;
      for (std::size_t j = i + 1; j < close; ++j) {
        if (!(p[j] >= '0' && p[j] <= '9') && p[j] != ',') return 0;
      }
      i = close + 1;
    } else {
      break;
    }
    if (i < p.size() && (p[i] == '?' || p[i] == '+')) ++i;
  }
  return i - start;
}

// True when the group or escape at the start of `atom` begins every match
// with one ASCII punctuation character: "\\," or "(\\(...)" without a
// top-level alternative. Such a tail is quick to look for.
bool starts_with_punctuation(std::string_view atom) {
  std::size_t i = 0;
  if (atom[0] == '(') {
    i = 1;
    if (atom.substr(1, 2) == "?:") i = 3;
    // No alternative at the group's own level.
    int depth = 0;
    for (std::size_t j = i; j < atom.size(); ++j) {
      if (atom[j] == '\\') {
        ++j;
      } else if (atom[j] == '[') {
        const std::size_t end = class_end(atom, j);
        if (end == 0) return false;
        j = end - 1;
      } else if (atom[j] == '(') {
        ++depth;
      } else if (atom[j] == ')') {
        if (depth-- == 0) break;
      } else if (atom[j] == '|' && depth == 0) {
        return false;
      }
    }
  }
  if (i + 1 >= atom.size() || atom[i] != '\\') return false;
  const char e = atom[i + 1];
  if (static_cast<unsigned char>(e) >= 0x80 || e <= ' ' || e == 0x7F) return false;
  if ((e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) return false;
  // A repetition that allows none (as in "\\,?") would not begin every match.
  const std::size_t after = i + 2;
  if (after < atom.size() && (atom[after] == '?' || atom[after] == '*' || atom[after] == '{')) {
    return false;
  }
  if (i > 0) {
    const char last = atom.back();
    if (last == '?' || last == '*' || last == '}') return false;  // the group may be skipped
  }
  return true;
}

// A tail of a translation that every match of it ends with: the pattern is a
// concatenation A S at its top level, and S begins with a punctuation
// character. A match of the pattern at [s, e) holds a match of S at [m, e)
// of the same subject (assertions see the same text around it), so a subject
// where S finds nothing has no match of the pattern either. The longest such
// S is chosen, behind the leading option setting ("(?i)") that also applies
// to it. Nothing when the pattern has a top-level alternative, an option
// setting elsewhere at its top level, or no such tail.
std::optional<std::string> necessary_tail(std::string_view p) {
  std::string options;
  std::size_t i = 0;
  if (p.starts_with("(?")) {
    std::size_t j = 2;
    while (j < p.size() && ((p[j] >= 'a' && p[j] <= 'z') || (p[j] >= 'A' && p[j] <= 'Z') ||
                            p[j] == '-' || p[j] == '^')) {
      ++j;
    }
    if (j < p.size() && p[j] == ')') {
      options = std::string(p.substr(0, j + 1));
      i = j + 1;
    }
  }
  std::optional<std::size_t> tail;
  std::size_t atoms = 0;
  while (i < p.size()) {
    const std::size_t len = atom_length(p, i);
    if (len == 0) return std::nullopt;
    const std::string_view atom = p.substr(i, len);
    if (atom.starts_with("(?") && atom.size() > 2 && atom[2] != ':' && atom[2] != '=' &&
        atom[2] != '!' && atom[2] != '<' && atom[2] != '>' && atom[2] != '|') {
      // An option setting such as "(?i)" changes the rest: no tail crosses it.
      if (atom.find(':') == std::string_view::npos) return std::nullopt;
    }
    if (!tail && atoms > 0 && starts_with_punctuation(atom)) tail = i;
    ++atoms;
    i += len;
  }
  if (!tail) return std::nullopt;
  return options + std::string(p.substr(*tail));
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  auto translated = detail::translate_dialect(pattern);
  if (!translated) return std::unexpected(translated.error());

  auto impl = std::make_shared<Impl>();
  impl->source = std::string(pattern);
  int err = 0;
  PCRE2_SIZE err_off = 0;
  const std::string& pcre = translated->pcre;
  impl->main.code = compile_pcre(pcre, kCompileOptions, &err, &err_off);
  if (!impl->main.code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return std::unexpected(
        detail::compile_error_text(reinterpret_cast<const char*>(buf), *translated, err_off));
  }
  impl->use_jit = !has_empty_middle_alternative(pcre);
  impl->main.want_jit = impl->use_jit;
  impl->needs_ucp = translation_needs_ucp(pcre);
  impl->pcre = pcre;
  pcre2_pattern_info(impl->main.code, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
  // Group names come from the dialect: PCRE2 sees only unnamed groups, so
  // names PCRE2 would refuse (dots, brackets, length) still work.
  if (translated->names.size() != impl->groups) fatal("regex translation changed the group count");
  impl->names = std::move(translated->names);
  if (auto tail = necessary_tail(pcre)) impl->tail_pcre = std::move(*tail);
  return Regex(std::move(impl));
}

std::unique_ptr<Regex::Impl> Regex::Impl::compile_tail(const std::string& pcre) {
  int err = 0;
  PCRE2_SIZE err_off = 0;
  auto t = std::make_unique<Impl>();
  t->main.code = compile_pcre(pcre, kCompileOptions, &err, &err_off);
  if (!t->main.code) return nullptr;
  t->use_jit = !has_empty_middle_alternative(pcre);
  t->main.want_jit = t->use_jit;
  t->needs_ucp = translation_needs_ucp(pcre);
  t->pcre = pcre;
  return t;
}

Regex Regex::compile_or_die(std::string_view pattern, std::string_view what) {
  auto re = compile(pattern);
  if (!re) fatal(what);
  return std::move(*re);
}

std::string_view Regex::pattern() const { return impl_->source; }
std::uint32_t Regex::group_count() const { return impl_->groups; }
const std::vector<std::string>& Regex::group_names() const { return impl_->names; }

std::optional<std::uint32_t> Regex::group_number(std::string_view name) const {
  for (std::uint32_t i = 0; i < impl_->names.size(); ++i) {
    if (!impl_->names[i].empty() && impl_->names[i] == name) return i + 1;
  }
  return std::nullopt;
}

Subject::Subject(std::string_view text) : text_(text), ascii_(all_ascii(text)) {}

bool Regex::is_match(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return false;
  MatchData md(1);
  const Subject in(subject);
  if (!impl_->may_match(in, start, md.get())) return false;
  // 0 means the match succeeded but the groups did not fit: still a match.
  return Impl::search(impl_->code_for(in), subject, start, md.get()) >= 0;
}

namespace {

Match to_match(const pcre2_match_data* md, std::uint32_t groups, int rc) {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(const_cast<pcre2_match_data*>(md));
  Match m;
  m.whole = {ov[0], ov[1]};
  m.groups.resize(groups);
  for (std::uint32_t g = 1; g <= groups; ++g) {
    if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET) {
      m.groups[g - 1] = Span{ov[2 * g], ov[2 * g + 1]};
    }
  }
  return m;
}

// Length of the character starting at `i`, or 1 at the very end.
std::size_t char_len(std::string_view s, std::size_t i) {
  return i < s.size() ? decode_utf8(s, i).len : 1;
}

}  // namespace

std::optional<Match> Regex::find(std::string_view subject, std::size_t start,
                                 MatchStatus* status) const {
  return find(Subject(subject), start, status);
}

std::optional<Match> Regex::find(const Subject& in, std::size_t start, MatchStatus* status) const {
  if (status) *status = MatchStatus::Ok;
  const std::string_view subject = in.text();
  if (start > subject.size()) return std::nullopt;
  MatchData md(impl_->groups + 1);
  if (!impl_->may_match(in, start, md.get())) return std::nullopt;
  int rc = Impl::search(impl_->code_for(in), subject, start, md.get());
  if (rc > 0) return to_match(md.get(), impl_->groups, rc);
  if (rc != PCRE2_ERROR_NOMATCH && status) *status = MatchStatus::LimitExceeded;
  return std::nullopt;
}

namespace {

// The shared iteration loop: after a match ending at e, search again from e;
// an empty match at the end of the previous match is skipped by searching
// once more one character later.
template <typename OnHit>
MatchStatus iterate(const Regex::Impl& impl, const Subject& in, std::size_t start,
                    std::uint32_t pairs, OnHit&& on_hit) {
  MatchData lease(pairs);
  pcre2_match_data* md = lease.get();
  const std::string_view subject = in.text();
  if (start > subject.size() || !impl.may_match(in, start, md)) return MatchStatus::Ok;
  const Regex::Impl::Code& code = impl.code_for(in);
  std::size_t pos = start;
  std::optional<std::size_t> last_end;
  while (pos <= subject.size()) {
    int rc = Regex::Impl::search(code, subject, pos, md);
    if (rc == PCRE2_ERROR_NOMATCH) return MatchStatus::Ok;
    if (rc < 0) return MatchStatus::LimitExceeded;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    std::size_t s = ov[0], e = ov[1];
    if (s == e && last_end && s == *last_end) {
      // Empty match touching the previous one: retry one character later.
      if (pos >= subject.size()) return MatchStatus::Ok;
      pos = s + char_len(subject, s);
      continue;
    }
    if (!on_hit(md, rc)) return MatchStatus::Ok;
    last_end = e;
    pos = e;
  }
  return MatchStatus::Ok;
}

}  // namespace

MatchStatus Regex::for_each_match(std::string_view subject, std::size_t start,
                                  const std::function<bool(const Match&)>& on_match) const {
  return for_each_match(Subject(subject), start, on_match);
}

MatchStatus Regex::for_each_match(const Subject& subject, std::size_t start,
                                  const std::function<bool(const Match&)>& on_match) const {
  const std::uint32_t groups = impl_->groups;
  return iterate(*impl_, subject, start, groups + 1, [&](pcre2_match_data* md, int rc) {
    return on_match(to_match(md, groups, rc));
  });
}

MatchStatus Regex::for_each_span(std::string_view subject, std::size_t start,
                                 const std::function<bool(Span)>& on_match) const {
  return for_each_span(Subject(subject), start, on_match);
}

MatchStatus Regex::for_each_span(const Subject& subject, std::size_t start,
                                 const std::function<bool(Span)>& on_match) const {
  return iterate(*impl_, subject, start, 1, [&](pcre2_match_data* md, int) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    return on_match(Span{ov[0], ov[1]});
  });
}

std::string Regex::expand(std::string_view tmpl, const Match& m, std::string_view subject) const {
  std::string out;
  out.reserve(tmpl.size() + 16);
  auto group_text = [&](std::optional<std::uint32_t> n) -> std::string_view {
    if (!n) return {};
    if (*n == 0) return subject.substr(m.whole.start, m.whole.end - m.whole.start);
    if (*n > m.groups.size() || !m.groups[*n - 1]) return {};
    const Span& g = *m.groups[*n - 1];
    return subject.substr(g.start, g.end - g.start);
  };
  auto resolve = [&](std::string_view ref) -> std::optional<std::uint32_t> {
    // A number may carry one leading "+", as in "${+1}".
    std::string_view num = ref.starts_with('+') ? ref.substr(1) : ref;
    bool digits = !num.empty();
    for (char c : num) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      while (num.size() > 1 && num.front() == '0') num.remove_prefix(1);
      if (num.size() > 9) return std::nullopt;  // no pattern has that many groups
      return static_cast<std::uint32_t>(std::stoul(std::string(num)));
    }
    return group_number(ref);
  };
  auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c != '$' || i + 1 >= tmpl.size()) {
      out += c;
      ++i;
      continue;
    }
    char next = tmpl[i + 1];
    if (next == '$') {
      out += '$';
      i += 2;
    } else if (next == '{') {
      std::size_t close = tmpl.find('}', i + 2);
      if (close == std::string_view::npos) {
        out += c;  // no closing brace: the dollar is literal
        ++i;
        continue;
      }
      out += group_text(resolve(tmpl.substr(i + 2, close - i - 2)));
      i = close + 1;
    } else if (is_name_char(next)) {
      std::size_t j = i + 1;
      while (j < tmpl.size() && is_name_char(tmpl[j])) ++j;
      out += group_text(resolve(tmpl.substr(i + 1, j - i - 1)));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

// The largest count of the quantifier at `i` (0 when there is none, -1 for
// no upper bound); `i` moves past it.
long quantifier_max(std::string_view p, std::size_t& i) {
  if (i >= p.size()) return 0;
  long max = 0;
  if (p[i] == '*' || p[i] == '+') {
    max = -1;
    ++i;
  } else if (p[i] == '?') {
    max = 1;
    ++i;
  } else if (p[i] == '{') {
    std::size_t j = i + 1;
    std::string lo, hi;
    bool comma = false;
    for (; j < p.size() && p[j] != '}'; ++j) {
      if (p[j] == ',') {
        if (comma) return 0;
        comma = true;
      } else if (p[j] >= '0' && p[j] <= '9') {
        (comma ? hi : lo) += p[j];
      } else {
        return 0;  // a literal brace
      }
    }
    if (j >= p.size() || (lo.empty() && !comma)) return 0;
    max = !comma ? std::stol(lo.substr(0, 9)) : hi.empty() ? -1 : std::stol(hi.substr(0, 9));
    i = j + 1;
  } else {
    return 0;
  }
  if (i < p.size() && (p[i] == '?' || p[i] == '+')) ++i;  // lazy or possessive marker
  return max;
}

}  // namespace

bool has_nested_repetition(std::string_view p) {
  // For each open group: whether it holds an unbounded repetition.
  std::vector<bool> open{false};
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    bool atom_unbounded = false;  // what the atom just read holds
    if (c == '\\') {
      // An escape, with the braces of \p{...}, \x{...} and \u{...}.
      const char e = i + 1 < p.size() ? p[i + 1] : '\0';
      i += 2;
      if ((e == 'p' || e == 'P' || e == 'x' || e == 'u') && i < p.size() && p[i] == '{') {
        while (i < p.size() && p[i] != '}') ++i;
        ++i;
      }
    } else if (c == '[') {
      // A class, possibly nested; "]" right after "[" or "[^" is literal.
      int depth = 0;
      do {
        if (p[i] == '\\') {
          i += 2;
          continue;
        }
        if (p[i] == '[') {
          ++depth;
          ++i;
          if (i < p.size() && p[i] == '^') ++i;
          if (i < p.size() && p[i] == ']') ++i;
          continue;
        }
        if (p[i] == ']') --depth;
        ++i;
      } while (i < p.size() && depth > 0);
    } else if (c == '(') {
      open.push_back(false);
      ++i;
      continue;
    } else if (c == ')') {
      ++i;
      if (open.size() > 1) {
        atom_unbounded = open.back();
        open.pop_back();
      }
      const long max = quantifier_max(p, i);
      if (atom_unbounded && (max == -1 || max > 1)) return true;
      open.back() = open.back() || atom_unbounded || max == -1;
      continue;
    } else {
      ++i;
    }
    const long max = quantifier_max(p, i);
    open.back() = open.back() || max == -1;
  }
  return false;
}

}  // namespace brevix::core
