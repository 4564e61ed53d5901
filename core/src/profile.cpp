/*
 * Loads the profiles built into the program, merges a chosen one into the caller's options, and
 * uses its terms of art to hold back findings and fixes. The embedded files are parsed once, on
 * first use, and the lookups all share that one list. with_profile works on options alone, while
 * guard_findings works on results: it first drops findings, then lowers the standing of fixes that
 * fix_changes_meaning objects to. Term searches run on a lower-cased window of the text, so
 * offsets into the text must be shifted by the window's start before they are used.
 */
#include "brevix/core/profile.h"

#include <algorithm>
#include <string>

#include "brevix/core/text.h"
#include "brevix/core/yaml.h"
#include "builtin_files.h"

namespace brevix::core {

namespace {

using yaml::Node;
using yaml::NodeKind;

// A profile file is part of the program: a fault in one is a fault of the
// build, so reading stops the process with the file's name and the problem.
[[noreturn]] void bad_profile(std::string_view name, std::string_view what) {
  fatal("built-in profile " + std::string(name) + " is invalid: " + std::string(what));
}

// Either returns a complete profile or stops the process, so callers have no error to handle.
// Unknown keys are refused too, which means a new key needs a branch here before a profile file
// can use it.
Profile read_profile(std::string_view package_name, std::string_view text) {
  auto doc = yaml::parse(text);
  if (!doc) bad_profile(package_name, doc.error().render());
  const Node& root = doc->nodes[doc->root];
  if (root.kind != NodeKind::Mapping) bad_profile(package_name, "expected a mapping");
  auto node = [&](std::uint32_t i) -> const Node& { return doc->nodes[i]; };
  auto scalars = [&](const Node& n, std::string_view key) {
    std::vector<std::string> out;
    if (n.kind != NodeKind::Sequence) bad_profile(package_name, std::string(key) + ": expected a list");
    for (std::uint32_t c : n.children) {
      if (node(c).kind != NodeKind::Scalar) bad_profile(package_name, std::string(key) + ": expected words");
      out.push_back(node(c).text);
    }
    return out;
  };
  Profile p;
  p.rules_package = std::string(package_name);
  // A mapping node keeps keys and values in turn among its children, hence the step of two: child
  // 0 is a key, child 1 its value, child 2 the next key.
  for (std::size_t i = 0; i + 1 < root.children.size(); i += 2) {
    const std::string& key = node(root.children[i]).text;
    const Node& v = node(root.children[i + 1]);
    if (key == "name") {
      p.name = v.text;
    } else if (key == "description") {
      p.description = v.text;
    } else if (key == "packages") {
      p.packages = scalars(v, key);
    } else if (key == "disable") {
      p.disable = scalars(v, key);
    } else if (key == "terms_of_art") {
      // term_of_art_at does a plain byte search in lower-cased text, so a term kept with a capital
      // letter would never be found.
      for (std::string& t : scalars(v, key)) p.terms_of_art.push_back(ascii_lower(t));
    } else if (key == "severity" || key == "thresholds") {
      if (v.kind != NodeKind::Mapping) bad_profile(package_name, key + ": expected a mapping");
      for (std::size_t j = 0; j + 1 < v.children.size(); j += 2) {
        const std::string& rule = node(v.children[j]).text;
        const std::string& value = node(v.children[j + 1]).text;
        if (key == "severity") {
          auto sev = parse_severity(value);
          if (!sev) bad_profile(package_name, "severity: " + value + " is not a severity");
          p.severity.emplace_back(rule, *sev);
        } else {
          char* end = nullptr;
          const double d = std::strtod(value.c_str(), &end);
          // strtod leaves `end` at the first character it could not use, so "3x" is refused
          // because `end` points at the x. Empty text needs its own test: nothing is consumed and
          // `end` already points at the terminator.
          if (value.empty() || *end != '\0') bad_profile(package_name, "thresholds: " + value + " is not a number");
          p.thresholds.emplace_back(rule, d);
        }
      }
    } else {
      bad_profile(package_name, "unknown key " + key);
    }
  }
  // Checked after the loop so that a file with no name key, which leaves p.name empty, is refused
  // as well.
  if (p.name != package_name) bad_profile(package_name, "its name must be its folder's");
  return p;
}

const std::vector<Profile>& profiles() {
  // A function-local static is initialised once, even when threads race to the first call. The
  // list is const afterwards, so pointers and spans into it stay valid for the rest of the run.
  static const std::vector<Profile> all = [] {
    std::vector<Profile> out;
    for (const detail::EmbeddedFile& f : detail::contract_files()) {
      if (f.path == "profile.yaml") out.push_back(read_profile("contract", f.bytes));
    }
    if (out.empty()) fatal("built-in profile contract has no profile.yaml");
    return out;
  }();
  return all;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a word, so an
// accented letter does not look like a word boundary. The cast matters where char is signed, since
// such bytes would compare as negative.
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether `lower` (the text in ASCII lower case) holds a whole-word
// occurrence of a term of art overlapping [start, end): `inside` asks
// for one that covers the whole range instead.
bool term_of_art_at(std::string_view lower, std::size_t start, std::size_t end,
                    const Profile& profile, bool inside) {
  for (const std::string& term : profile.terms_of_art) {
    // A match that starts earlier than this ends before `start` and cannot matter. The test keeps
    // the unsigned subtraction from wrapping near the beginning of the text.
    const std::size_t from = start >= term.size() ? start - term.size() : 0;
    for (std::size_t at = lower.find(term, from); at != std::string_view::npos && at < end + 1;
         at = lower.find(term, at + 1)) {
      const std::size_t stop = at + term.size();
      // A match with a word byte on either side is part of a longer word, as "term" is in "terms",
      // so the search moves on by one byte. The edges of `lower` count as boundaries.
      if ((at > 0 && word_byte(lower[at - 1])) || (stop < lower.size() && word_byte(lower[stop]))) {
        continue;
      }
      // Touching is not overlapping: for the range [10, 14), a five-byte term at 5 ends at 10 and
      // is passed over, while one at 6 ends at 11 and counts. The max treats an empty range as one
      // byte long, so an insertion point within a term still overlaps it.
      if (inside ? (at <= start && stop >= end) : (at < std::max(end, start + 1) && stop > start)) {
        return true;
      }
    }
  }
  return false;
}

// Compared with whole lower-cased words, so entries must be lower case and a single word each. A
// compound such as "twenty-one" is still caught, because the hyphen splits it into two words.
constexpr std::string_view kNumberWords[] = {
    "zero",     "one",      "two",       "three",     "four",     "five",    "six",
    "seven",    "eight",    "nine",      "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen",  "sixteen",   "seventeen", "eighteen", "nineteen", "twenty",
    "thirty",   "forty",    "fifty",     "sixty",     "seventy",  "eighty",  "ninety",
    "hundred",  "thousand", "million",   "billion",   "trillion", "first",   "second",
    "third",    "fourth",   "fifth",     "half",      "quarter",  "percent", "dollars",
    "dollar",   "euros",    "euro",      "pounds",    "cents"};

// Whether `s` holds a figure, an amount, a number in words, quotation
// marks, or a capitalised word that does not open a sentence (a name or a
// defined term). `sentence_start`: `s` begins a sentence.
bool says_something_exact(std::string_view s, bool sentence_start) {
  std::size_t i = 0;
  bool first_word = true;
  while (i < s.size()) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || c == '$' || c == '%' || c == '"' || c == '\'') return true;
    // These signs are made up of bytes that word_byte accepts, so they have to be tested before
    // the word scan, which would otherwise take them for the start of a word.
    if (s.substr(i).starts_with("\u20ac") || s.substr(i).starts_with("\u00a3") ||
        s.substr(i).starts_with("\u201c") || s.substr(i).starts_with("\u201d")) {
      return true;
    }
    if (!word_byte(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && word_byte(s[j])) ++j;
    const std::string word = ascii_lower(s.substr(i, j - i));
    for (std::string_view n : kNumberWords) {
      if (word == n) return true;
    }
    // Only the first word can be excused its capital. With `sentence_start` set, "The seller"
    // passes and "The Buyer" does not; without it, "The seller" counts as exact too.
    if (c >= 'A' && c <= 'Z' && !(first_word && sentence_start)) return true;
    first_word = false;
    i = j;
  }
  return false;
}

// Whether byte `at` of `text` opens a sentence: only white space, quotes,
// brackets and list markers stand between it and the text's start or the
// end of the sentence before.
bool opens_sentence(std::string_view text, std::size_t at) {
  // Walks backwards over spacing and opening marks until some other byte decides. In "Done. (The"
  // the walk from T passes the bracket and the space and stops at the full stop, so the answer is
  // true; in "see The" it stops at an e and is false. A newline also answers true, so the start of
  // any line counts as a sentence start.
  while (at > 0) {
    const char c = text[at - 1];
    if (c == ' ' || c == '\t' || c == '(' || c == '*' || c == '_' || c == '#' || c == '>') {
      --at;
      continue;
    }
    return c == '\n' || c == '.' || c == '!' || c == '?' || c == ':' || c == ';';
  }
  return true;
}

}  // namespace

std::span<const Profile> built_in_profiles() { return profiles(); }

// Matches the exact name, case included. The result points into the shared list, so the caller
// must not free it; it is null when there is no such profile.
const Profile* find_profile(std::string_view name) {
  for (const Profile& p : profiles()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::optional<std::string> check_profile_name(std::string_view name) {
  if (find_profile(name)) return std::nullopt;
  std::string names;
  for (const Profile& p : profiles()) names += (names.empty() ? "" : ", ") + p.name;
  // The rejected name comes from the caller, so it is shortened and made printable before it goes
  // into the message.
  return "\"" + printable(shorten(name, 80)) + "\" is not a profile — use " + names;
}

// Returns the options unchanged when no profile is set or its name is unknown. The result keeps
// `profile` set, so merging it a second time would repeat the profile's severities and disabled
// rules.
LintOptions with_profile(const LintOptions& options) {
  if (!options.profile) return options;
  const Profile* profile = find_profile(*options.profile);
  if (!profile) return options;
  LintOptions out = options;
  std::vector<std::string> packages = profile->packages;
  // The profile's packages come first and the caller's follow without repeats: [a, b] with [b, c]
  // gives [a, b, c].
  for (const std::string& p : options.packages.value_or(std::vector<std::string>{})) {
    if (std::find(packages.begin(), packages.end(), p) == packages.end()) packages.push_back(p);
  }
  out.packages = std::move(packages);
  auto named = [](const std::optional<std::vector<std::string>>& list, const std::string& id) {
    if (!list) return false;
    for (const std::string& n : *list) {
      // A name without a slash stands for that rule in whichever package has it. The "/" put
      // before it forces a match on the whole last part: `long-word` names `core/long-word` but
      // not `core/very-long-word`.
      if (n == id || (n.find('/') == std::string::npos && id.ends_with("/" + n))) return true;
    }
    return false;
  };
  std::vector<std::string> disable;
  for (const std::string& id : profile->disable) {
    // The caller's `enable` overrides the profile's `disable`. The caller's own `disable` list is
    // added below without this test.
    if (!named(options.enable, id)) disable.push_back(id);
  }
  if (options.disable) disable.insert(disable.end(), options.disable->begin(), options.disable->end());
  // `out` began as a copy of the options, so skipping the assignment when there is nothing to add
  // leaves an unset member unset.
  if (!disable.empty()) out.disable = std::move(disable);
  std::vector<std::pair<std::string, Severity>> severity = profile->severity;
  if (options.severity) severity.insert(severity.end(), options.severity->begin(), options.severity->end());
  if (!severity.empty()) out.severity = std::move(severity);
  std::vector<std::pair<std::string, double>> thresholds;
  for (const auto& t : profile->thresholds) {
    bool overridden = false;
    if (options.thresholds) {
      for (const auto& [name, _] : *options.thresholds) {
        // A profile threshold gives way when the caller sets the same rule by full or short name.
        // With `contract/x` at 3 in the profile and `x` at 5 from the caller, only the 5 remains;
        // otherwise the list would hold two values for one rule under different names.
        overridden = overridden || name == t.first ||
                     (name.find('/') == std::string::npos && t.first.ends_with("/" + name));
      }
    }
    if (!overridden) thresholds.push_back(t);
  }
  if (options.thresholds) thresholds.insert(thresholds.end(), options.thresholds->begin(), options.thresholds->end());
  if (!thresholds.empty()) out.thresholds = std::move(thresholds);
  return out;
}

// Answers true when the range overlaps a term of art, or when either the text taken out or the
// text put in says something exact. The range must lie within `text`.
bool fix_changes_meaning(std::string_view text, TextRange range, std::string_view replacement,
                         const Profile& profile) {
  // Long enough on each side for the longest term of art.
  constexpr std::size_t kPad = 64;
  // Only a window around the range is lower-cased, not the whole text. For the range [100, 110)
  // the window starts at 36, so the range is searched for as [64, 74).
  const std::size_t from = range.start > kPad ? range.start - kPad : 0;
  const std::string lower = ascii_lower(text.substr(from, std::min(text.size(), range.end + kPad) - from));
  if (term_of_art_at(lower, range.start - from, range.end - from, profile, /*inside=*/false)) return true;
  // Judged on the full text, because the window may begin in the middle of a sentence. The answer
  // serves the replacement too, since that will stand in the same place.
  const bool start = opens_sentence(text, range.start);
  return says_something_exact(text.substr(range.start, range.end - range.start), start) ||
         says_something_exact(replacement, start);
}

void guard_findings(std::string_view text, const Profile& profile, std::vector<Diagnostic>& findings) {
  if (findings.empty()) return;
  auto lower_window = [&](std::size_t start, std::size_t end) {
    // Long enough on each side for the longest term of art.
    const std::size_t pad = 64;
    const std::size_t from = start > pad ? start - pad : 0;
    const std::size_t to = std::min(text.size(), end + pad);
    return std::pair{from, ascii_lower(text.substr(from, to - from))};
  };
  // Drops a finding that proposes other words for text lying wholly within a term of art. With a
  // term at [15, 30), a span of [20, 24) is dropped, while [10, 24) reaches outside the term and
  // stays.
  std::erase_if(findings, [&](const Diagnostic& d) {
    if (!d.fix || d.fix->edits.empty()) return false;
    // A substitution: every edit replaces text with other words.
    for (const Edit& e : d.fix->edits) {
      // One edit that only inserts or only deletes is enough to keep the finding.
      if (e.range.start == e.range.end || e.replacement.empty()) return false;
    }
    auto [from, lower] = lower_window(d.span.start, d.span.end);
    return term_of_art_at(lower, d.span.start - from, d.span.end - from, profile, /*inside=*/true);
  });
  for (Diagnostic& d : findings) {
    // Fixes at other levels are left as they are, so this pass can lower a fix but never raise
    // one.
    if (!d.fix || d.fix->applicability != Applicability::MachineApplicable) continue;
    for (const Edit& e : d.fix->edits) {
      if (fix_changes_meaning(text, e.range, e.replacement, profile)) {
        // Applicability belongs to the fix as a whole, so one doubtful edit lowers it and the
        // remaining edits need no check.
        d.fix->applicability = Applicability::MaybeIncorrect;
        break;
      }
    }
  }
}

}  // namespace brevix::core
