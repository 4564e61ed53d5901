/*
 * Turns the directives in a text into a table of silenced rules per line, then answers lookups by
 * byte offset from it. Suppressions::build finds directive words with find_directive, hands what
 * follows each one to parse_ids, and carries the running disable/enable state from line to line.
 * Next-line directives are held back and merged after that pass. silences only reads the finished
 * table, file-wide state first, then the line found by binary search.
 */
#include "suppress.h"

#include <algorithm>

#include "brevix/core/scoring.h"
#include "brevix/core/text.h"

namespace brevix::core {

namespace {

// These must stay lower-case, because the matching lowers only the text side.
constexpr std::string_view kDisableFile = "brevix-disable-file";
constexpr std::string_view kDisableNextLine = "brevix-disable-next-line";
constexpr std::string_view kDisable = "brevix-disable";
constexpr std::string_view kEnable = "brevix-enable";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with every `from` replaced by one space.
std::string replace_all(std::string_view s, std::string_view from) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t p = s.find(from); p != std::string_view::npos; p = s.find(from, i)) {
    out.append(s.substr(i, p - i));
    out += ' ';
    i = p + from.size();
  }
  out.append(s.substr(i));
  return out;
}

// True when "brevix-" occurs in `text` in any ASCII case: every directive
// word starts so, and most texts hold none.
bool may_hold_directive(std::string_view text) {
  constexpr std::string_view kStem = "brevix";
  // Starting at index 6 skips hyphens with too little text before them, so `p - kStem.size()`
  // cannot wrap.
  for (std::size_t p = text.find('-', kStem.size()); p != std::string_view::npos;
       p = text.find('-', p + 1)) {
    std::size_t k = 0;
    while (k < kStem.size() && lower(text[p - kStem.size() + k]) == kStem[k]) ++k;
    if (k == kStem.size()) return true;
  }
  return false;
}

}  // namespace

std::optional<std::size_t> find_directive(std::string_view line, std::string_view word) {
  if (word.size() > line.size()) return std::nullopt;
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(line[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::nullopt;
}

ParsedIds parse_ids(std::string_view rest, const RuleSet& set) {
  // Comment closers go before the split, so a name that touches one still resolves: "rule-->"
  // becomes "rule ".
  std::string s = replace_all(replace_all(rest, "-->"), "*/");
  std::replace(s.begin(), s.end(), ',', ' ');
  ParsedIds out;
  std::vector<std::string_view> words;
  std::string_view v = s;
  std::size_t i = 0;
  while (i < v.size()) {
    Decoded d = decode_utf8(v, i);
    if (is_white_space(d.cp)) {
      i += d.len;
      continue;
    }
    std::size_t start = i;
    while (i < v.size()) {
      Decoded e = decode_utf8(v, i);
      if (is_white_space(e.cp)) break;
      i += e.len;
    }
    words.push_back(v.substr(start, i - start));
  }
  if (words.empty()) {
    out.all = true;
    return out;
  }
  // A list of nothing but unknown names leaves `ids` empty and `all` false, so it adds no rule,
  // unlike a missing list.
  for (std::string_view w : words) {
    if (auto id = set.resolve(w)) {
      out.ids.insert(*id);
    } else if (auto lid = set.resolve(ascii_lower(w))) {
      out.ids.insert(*lid);
    }
  }
  return out;
}

Suppressions Suppressions::build(std::string_view text, const RuleSet& set) {
  Suppressions s;
  if (!may_hold_directive(text)) return s;  // no lines: nothing is silenced
  s.starts = line_starts(text);
  const std::size_t n = s.starts.size();
  s.lines.resize(n);
  auto line_text = [&](std::size_t i) {
    std::size_t b = s.starts[i];
    std::size_t e = i + 1 < n ? s.starts[i + 1] - 1 : text.size();
    return text.substr(b, e - b);
  };
  LineSuppression region;
  struct Pending {
    std::size_t line;
    ParsedIds ids;
  };
  // Held until the loop ends, because `s.lines[i] = region` would overwrite anything put on a
  // later line early.
  std::vector<Pending> pending;

  for (std::size_t i = 0; i < n; ++i) {
    std::string_view line = line_text(i);
    bool directive = true;
    // Both longer words begin with "brevix-disable", so they are looked for
    // first.
    if (auto p = find_directive(line, kDisableFile)) {
      ParsedIds ids = parse_ids(line.substr(*p + kDisableFile.size()), set);
      s.file_all = s.file_all || ids.all;
      s.file_ids.insert(ids.ids.begin(), ids.ids.end());
    } else if (auto p2 = find_directive(line, kDisableNextLine)) {
      ParsedIds ids = parse_ids(line.substr(*p2 + kDisableNextLine.size()), set);
      // With no non-blank line below, the directive silences only its own line.
      for (std::size_t t = i + 1; t < n; ++t) {
        if (!trim(line_text(t)).empty()) {
          pending.push_back({t, std::move(ids)});
          break;
        }
      }
    } else if (auto p3 = find_directive(line, kDisable)) {
      ParsedIds ids = parse_ids(line.substr(*p3 + kDisable.size()), set);
      if (ids.all) {
        region.all = true;
      } else {
        region.ids.insert(ids.ids.begin(), ids.ids.end());
      }
    } else if (auto p4 = find_directive(line, kEnable)) {
      ParsedIds ids = parse_ids(line.substr(*p4 + kEnable.size()), set);
      if (ids.all) {
        region.ids.clear();
      } else {
        for (const auto& id : ids.ids) region.ids.erase(id);
      }
      // Enabling with a list also ends a blanket disable, since the state cannot hold "all but
      // these"; ids disabled by name and not listed stay silenced.
      region.all = false;
    } else {
      directive = false;
    }
    // Each line gets a copy taken after its own directive, and the blanket flag below goes on the
    // copy so it does not leak into later lines.
    s.lines[i] = region;
    if (directive) s.lines[i].all = true;
  }
  for (Pending& p : pending) {
    if (p.ids.all) s.lines[p.line].all = true;
    s.lines[p.line].ids.insert(p.ids.ids.begin(), p.ids.ids.end());
  }
  return s;
}

bool Suppressions::silences(std::string_view id, std::uint64_t start) const {
  if (file_all) return true;
  if (file_ids.contains(id)) return true;
  auto it = std::upper_bound(starts.begin(), starts.end(), start);
  if (it == starts.begin()) return false;
  const LineSuppression& l = lines[(it - starts.begin()) - 1];
  return l.all || l.ids.contains(id);
}

}  // namespace brevix::core
