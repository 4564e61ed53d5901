// Defined terms: where the document defines them, and how it uses them.
#include <algorithm>
#include <bitset>
#include <map>
#include <set>
#include <unordered_map>

#include "brevix/core/text.h"
#include "engines/drafting.h"
#include "engines/drafting_util.h"

namespace brevix::core::drafting {

namespace {

constexpr std::string_view kLeftDouble = "\u201C";   // “
constexpr std::string_view kRightDouble = "\u201D";  // ”
constexpr std::string_view kLeftSingle = "\u2018";   // ‘
constexpr std::string_view kRightSingle = "\u2019";  // ’

// Words a term may hold in lower case between capitalised ones
// ("Limitation of Liability", "Terms and Conditions").
bool is_small_word(std::string_view w) {
  static constexpr std::string_view kSmall[] = {"of", "and", "the", "for", "to", "in", "on",
                                                "or", "a",   "an",  "by",  "with", "under",
                                                "de", "per", "at",  "from", "as"};
  for (std::string_view s : kSmall) {
    if (s == w) return true;
  }
  return false;
}

// The longest defined term, in bytes.
constexpr std::size_t kMaxTermBytes = 80;

// Text that reads as a defined term: one to eight words, the first
// capitalised, every other capitalised, a number or a small word, and not
// ending in a small word, at most kMaxTermBytes long.
bool looks_like_term(std::string_view t) {
  if (t.empty() || t.size() > kMaxTermBytes || !is_ascii_upper(t.front()) || t.back() == ' ') {
    return false;
  }
  std::size_t words = 0;
  std::string_view last;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t j = t.find(' ', i);
    if (j == std::string_view::npos) j = t.size();
    std::string_view w = t.substr(i, j - i);
    if (w.empty()) return false;  // two spaces
    for (std::size_t k = 0; k < w.size(); ++k) {
      const char c = w[k];
      const bool ok = is_ascii_alnum(c) || c == '-' || c == '&' || c == '/' || c == '.' ||
                      c == '\'' || static_cast<unsigned char>(c) >= 0x80;
      if (!ok) return false;
    }
    if (!(is_ascii_upper(w.front()) || is_ascii_digit(w.front()) || is_small_word(w))) {
      return false;
    }
    ++words;
    last = w;
    i = j + 1;
  }
  if (words > 8 || is_small_word(last)) return false;
  return !t.ends_with('.');
}

struct Candidate {
  std::size_t outer_start;  // the opening quote, or markup before it
  std::size_t outer_end;    // after the closing quote and markup after it
  TextRange term;
};

bool is_markup(char c) { return c == '*' || c == '_'; }

// Skips Markdown emphasis and closing HTML tags (as in `**"Term"**</span>`).
std::size_t skip_markup_forward(std::string_view text, std::size_t i, std::size_t end) {
  while (i < end) {
    if (is_markup(text[i])) {
      ++i;
    } else if (text.compare(i, 2, "</") == 0) {
      const std::size_t gt = find_before(text, ">", i, std::min(end, i + 13));
      if (gt == std::string_view::npos) break;
      i = gt + 1;
    } else {
      break;
    }
  }
  return i;
}

// The quoted terms of [start, end).
std::vector<Candidate> quoted_terms(std::string_view text, std::size_t start, std::size_t end) {
  std::vector<Candidate> out;
  std::size_t i = start;
  while (i < end) {
    const char c = text[i];
    std::string_view close;
    std::size_t open_len = 1;
    if (c == '"') {
      close = "\"";
    } else if (static_cast<unsigned char>(c) == 0xE2 && text.compare(i, 3, kLeftDouble) == 0) {
      close = kRightDouble;
      open_len = 3;
    } else if (static_cast<unsigned char>(c) == 0xE2 && text.compare(i, 3, kLeftSingle) == 0) {
      close = kRightSingle;
      open_len = 3;
    } else {
      ++i;
      continue;
    }
    const std::size_t inner_start = i + open_len;
    // The closing quote, at most 100 bytes on.
    const std::size_t limit = std::min(end, inner_start + 101);
    std::size_t j = find_before(text, close, inner_start, limit);
    // A right single quote inside a word is an apostrophe ("Party’s").
    while (close == kRightSingle && j != std::string_view::npos && j + 3 < end &&
           is_ascii_alpha(text[j + 3])) {
      j = find_before(text, close, j + 3, limit);
    }
    if (j == std::string_view::npos) {
      i = inner_start;
      continue;
    }
    std::size_t ts = inner_start, te = j;
    while (ts < te && is_markup(text[ts])) ++ts;
    while (te > ts && is_markup(text[te - 1])) --te;
    // "The Program", "This License": the determiner is not part of the term.
    for (std::string_view det : {"The ", "This ", "A ", "An "}) {
      if (text.compare(ts, det.size(), det) == 0 && te - ts > det.size() + 1 &&
          is_ascii_upper(text[ts + det.size()])) {
        ts += det.size();
        break;
      }
    }
    std::string_view term = text.substr(ts, te - ts);
    if (looks_like_term(term)) {
      std::size_t os = i;
      while (os > start && is_markup(text[os - 1])) --os;
      const std::size_t oe = skip_markup_forward(text, j + close.size(), end);
      out.push_back(Candidate{os, oe, {ts, te}});
    }
    i = j + close.size();
  }
  return out;
}

// The defining verb at `i`, if any: "means", "shall mean" (Means); "has the
// meaning given in Section 4", "will have the meaning(s) set forth in"
// (Pointer).
std::optional<DefinitionForm> defining_verb_at(std::string_view text, std::size_t i,
                                               std::size_t end) {
  while (i < end && (text[i] == ' ' || text[i] == ',' || text[i] == ':')) ++i;
  static constexpr std::string_view kMeans[] = {"means", "mean ", "shall mean", "will mean",
                                                "is defined", "are defined", "refers to",
                                                "shall refer to", "shall include", "includes"};
  static constexpr std::string_view kPointer[] = {
      "has the meaning", "have the meaning", "shall have the meaning", "will have the meaning",
      "has the same meaning", "have the same meaning", "shall have the same meaning"};
  std::string_view rest = text.substr(i, std::min<std::size_t>(end - i, 32));
  std::string lower = ascii_lower(rest);
  auto starts = [&](std::string_view v) {
    return lower.starts_with(v) && (v.size() >= lower.size() || !is_ascii_alpha(lower[v.size()]) ||
                                    v.back() == ' ');
  };
  for (std::string_view v : kPointer) {
    if (starts(v)) return DefinitionForm::Pointer;
  }
  for (std::string_view v : kMeans) {
    if (starts(v)) return DefinitionForm::Means;
  }
  return std::nullopt;
}

// Words that may stand beside quoted terms inside a defining parenthetical:
// (the "Term"), (each, a "Party" and together, the "Parties"),
// (hereinafter referred to as "Term").
bool is_filler_word(std::string_view w) {
  static constexpr std::string_view kFiller[] = {
      "the",      "a",        "an",       "each",   "collectively", "together", "and",
      "or",       "hereinafter", "herein", "referred", "to", "as", "individually",
      "jointly",  "respectively", "also", "called", "known", "this", "such", "any",
      "hereafter", "hereunder", "in", "agreement", "both", "either", "all", "jointly,",
      "separately", "severally", "its", "their", "as", "defined", "below", "above", "being",
      "is", "are", "shall", "be", "was"};
  for (std::string_view f : kFiller) {
    if (f == w) return true;
  }
  return false;
}

// For candidates inside one parenthetical: true when everything in it but
// the quoted terms is filler. `cands` are in text order, their starts rising.
bool defining_parenthetical(std::string_view text, std::size_t open, std::size_t close,
                            const std::vector<Candidate>& cands) {
  std::size_t i = open + 1;
  std::string word;
  auto flush = [&]() {
    if (word.empty()) return true;
    const bool ok = is_filler_word(ascii_lower(word));
    word.clear();
    return ok;
  };
  // The next candidate at or after `i`.
  auto next =
      std::lower_bound(cands.begin(), cands.end(), i,
                       [](const Candidate& c, std::size_t at) { return c.outer_start < at; });
  while (i < close) {
    while (next != cands.end() && next->outer_start < i) ++next;
    if (next != cands.end() && next->outer_start == i) {
      if (!flush()) return false;
      i = next->outer_end;
      continue;
    }
    const char ch = text[i];
    if (is_ascii_alpha(ch)) {
      word += ch;
    } else if (ch == ' ' || ch == ',' || ch == ';' || ch == ':' || is_markup(ch) || ch == '\n') {
      if (!flush()) return false;
    } else {
      return false;
    }
    ++i;
  }
  return flush();
}

}  // namespace

std::vector<Definition> find_definitions(const Source& src) {
  std::vector<Definition> out;
  std::size_t next_group = 0;
  const std::string_view text = src.text;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    const std::size_t bs = b.range.start, be = b.range.end;
    // Cheap test first: no quote character, no definition.
    std::string_view body = text.substr(bs, be - bs);
    if (body.find('"') == std::string_view::npos && body.find("\u201C") == std::string_view::npos &&
        body.find("\u2018") == std::string_view::npos) {
      continue;
    }
    std::vector<Candidate> cands = quoted_terms(text, bs, be);
    if (cands.empty()) continue;
    std::vector<std::optional<DefinitionForm>> means(cands.size());
    std::vector<std::size_t> group(cands.size(), 0);
    // Right to left, so that "X" or "Y" means … defines both.
    for (std::size_t k = cands.size(); k-- > 0;) {
      const Candidate& c = cands[k];
      group[k] = next_group + k;
      if ((means[k] = defining_verb_at(text, c.outer_end, be))) continue;
      if (k + 1 < cands.size() && means[k + 1]) {
        std::string between =
            ascii_lower(trim(text.substr(c.outer_end, cands[k + 1].outer_start - c.outer_end)));
        if (between == "or" || between == "and" || between == "," || between == ", or" ||
            between == "or the") {
          means[k] = means[k + 1];
          group[k] = group[k + 1];
        }
      }
    }
    std::size_t last_open = std::string_view::npos;
    for (std::size_t k = 0; k < cands.size(); ++k) {
      const Candidate& c = cands[k];
      std::optional<DefinitionForm> form;
      if (means[k]) {
        form = means[k];
      } else {
        // The parenthetical around the term, if any.
        std::size_t open = std::string_view::npos;
        for (std::size_t i = c.outer_start; i > bs && c.outer_start - i < 120;) {
          --i;
          if (text[i] == ')') break;
          if (text[i] == '(') {
            open = i;
            break;
          }
        }
        std::size_t close = std::string_view::npos;
        if (open != std::string_view::npos) {
          for (std::size_t i = c.outer_end; i < be && i - c.outer_end < 160; ++i) {
            if (text[i] == '(') break;
            if (text[i] == ')') {
              close = i;
              break;
            }
          }
        }
        if (close != std::string_view::npos && defining_parenthetical(text, open, close, cands)) {
          form = DefinitionForm::Inline;
          // Terms of one parenthetical form one group.
          if (open == last_open && k > 0) group[k] = group[k - 1];
          last_open = open;
        } else {
          // ", hereinafter "Term"" without parentheses.
          const std::size_t from = c.outer_start > bs + 40 ? c.outer_start - 40 : bs;
          std::string lead = ascii_lower(trim_end(text.substr(from, c.outer_start - from)));
          for (std::string_view h : {"hereinafter", "hereinafter referred to as",
                                     "hereinafter called", "hereinafter the",
                                     "hereinafter referred to as the", "hereafter"}) {
            if (lead.ends_with(h)) form = DefinitionForm::Inline;
          }
        }
      }
      if (form) {
        out.push_back(Definition{std::string(slice(text, c.term)), c.term, *form, group[k]});
      }
    }
    next_group += cands.size();
  }
  return out;
}

namespace {

// A use of a term: the exact term, word-bounded, optionally followed by a
// plural or possessive ending.
using Use = TermUse;

bool boundary_before(std::string_view text, std::size_t i) {
  if (i == 0) return true;
  const char p = text[i - 1];
  return !is_ascii_alnum(p) && p != '-';
}

bool is_word_byte(char c) { return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80; }

// The length of an ending after a term that keeps it the same term:
// "s", "es", "'s", "’s", "(s)", and the verb endings of a defined verb
// ("Modify": "Modified", "Modifying").
std::size_t ending_after(std::string_view text, std::size_t i) {
  auto bounded = [&](std::size_t n) {
    return i + n >= text.size() || !is_word_byte(text[i + n]);
  };
  if (bounded(0)) return 0;
  // The first bytes of the endings below.
  const char c = text[i];
  if (c != 's' && c != 'e' && c != '\'' && c != '\xE2' && c != '(' && c != 'd' && c != 'i') {
    return std::string_view::npos;
  }
  for (std::string_view e : {"s", "es", "'s", "\u2019s", "(s)", "d", "ed", "ing", "ies"}) {
    if (text.compare(i, e.size(), e) == 0 && bounded(e.size())) return e.size();
  }
  return std::string_view::npos;
}

bool is_space_byte(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The end of `term` matched at `i`, where each space of the term matches
// any run of white space (a term broken across lines), or npos.
std::size_t match_term(std::string_view text, std::size_t i, std::string_view term,
                       std::size_t limit) {
  std::size_t k = 0;
  while (k < term.size()) {
    if (i >= limit) return std::string_view::npos;
    if (term[k] == ' ') {
      if (!is_space_byte(text[i])) return std::string_view::npos;
      while (i < limit && is_space_byte(text[i])) ++i;
      ++k;
      continue;
    }
    if (text[i] != term[k]) return std::string_view::npos;
    ++i;
    ++k;
  }
  return i;
}

// The end of a use of `term` at `i` inside a block ending at `limit`: the
// term (see match_term) and an ending, or the term's plural in "ies" for a
// final "y", or its singular for a final "s"; npos for none.
std::size_t use_end(std::string_view text, std::size_t i, std::string_view term,
                    std::size_t limit) {
  std::size_t end = std::string_view::npos;
  if (std::size_t m = match_term(text, i, term, limit); m != std::string_view::npos) {
    std::size_t e = ending_after(text, m);
    if (e != std::string_view::npos) end = m + e;
  }
  if (end == std::string_view::npos && term.ends_with('y') && term.size() > 1 &&
      text.compare(i, term.size() - 1, term, 0, term.size() - 1) == 0 &&
      text.compare(i + term.size() - 1, 3, "ies") == 0 &&
      ending_after(text, i + term.size() + 2) == 0) {
    end = i + term.size() + 2;
  }
  if (end == std::string_view::npos && term.ends_with('s') && term.size() > 1 &&
      text.compare(i, term.size() - 1, term, 0, term.size() - 1) == 0 &&
      ending_after(text, i + term.size() - 1) == 0) {
    end = i + term.size() - 1;
  }
  return end != std::string_view::npos && end <= limit ? end : std::string_view::npos;
}

// A 64-bit FNV-1a hash fed a byte at a time: terms are found by the hash of
// their text.
constexpr std::uint64_t kHashSeed = 14695981039346656037ULL;
std::uint64_t hash_byte(std::uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
}

struct TermIndex {
  std::vector<std::string> terms;  // distinct, as defined
  // The roots of the terms' first words (see word_root), each with an index.
  std::unordered_map<std::string, std::size_t> roots;
  std::size_t longest_root = 0;  // in bytes
  // Per term: the index of its root, and its place among the terms of that
  // root, longer terms first so that "Confidential Information Agreement"
  // wins over "Confidential Information".
  std::vector<std::size_t> root_of;
  std::vector<std::size_t> rank;
  // Per root: the length of its longest term, and the lengths of its terms.
  std::vector<std::size_t> longest;
  std::vector<std::bitset<kMaxTermBytes + 1>> lengths;
  // (the hash of a term's text, the term), sorted.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_hash;
  // The first two bytes of every term, so that most words are passed over
  // with one table look-up; one-letter first words are always tried.
  std::vector<bool> first_two = std::vector<bool>(65536, false);
  bool short_first = false;
};

std::size_t two_bytes(std::string_view w) {
  return static_cast<std::size_t>(static_cast<unsigned char>(w[0])) << 8 |
         static_cast<unsigned char>(w[1]);
}

// The part of a word its root is made from: the word without a possessive
// "'s" or "’s", then without dots and apostrophes at its end.
std::string_view root_stem(std::string_view w) {
  if (w.ends_with("'s")) {
    w.remove_suffix(2);
  } else if (w.ends_with("\u2019s")) {
    w.remove_suffix(4);
  }
  while (!w.empty() && (w.back() == '.' || w.back() == '\'')) w.remove_suffix(1);
  return w;
}

// The root of a word's stem (see root_stem), written into `out`.
void stem_root(std::string_view stem, std::string& out) {
  out.assign(stem);
  if (out.ends_with("ies") && out.size() > 3) {
    out.resize(out.size() - 3);
    out += 'y';
    return;
  }
  // "Viruses", "Taxes", "Businesses": the "es" of a word ending in s, x, z
  // or h goes, then any final "s", so "Virus" and "Viruses" meet at "Viru".
  if (out.size() > 3 && out.ends_with("es")) {
    const char c = out[out.size() - 3];
    if (c == 's' || c == 'x' || c == 'z' || c == 'h') out.resize(out.size() - 2);
  }
  if (out.ends_with('s') && out.size() > 1) out.pop_back();
}

// The root a word shares with its plural and possessive: "Party", "Parties",
// "Party's" and "Party’s" all give "Party"; "Services" and "Service" give
// "Service". Written into `out`, whose storage is reused. A root is at most
// 3 bytes shorter than its stem.
void word_root(std::string_view w, std::string& out) { stem_root(root_stem(w), out); }
constexpr std::size_t kStemOverRoot = 3;

TermIndex index_terms(const std::vector<Definition>& defs, bool lower) {
  TermIndex ix;
  std::map<std::string, std::size_t> seen;
  std::vector<std::vector<std::size_t>> by_root;
  std::string root;
  for (const Definition& d : defs) {
    std::string key = lower ? ascii_lower(d.term) : d.term;
    if (seen.count(key)) continue;
    seen.emplace(key, ix.terms.size());
    const std::string_view first_word = std::string_view(key).substr(0, key.find(' '));
    if (first_word.size() < 2) {
      ix.short_first = true;
    } else {
      ix.first_two[two_bytes(first_word)] = true;
    }
    word_root(first_word, root);
    const auto [it, fresh] = ix.roots.try_emplace(root, by_root.size());
    if (fresh) {
      by_root.emplace_back();
      ix.longest.push_back(0);
      ix.lengths.emplace_back();
      ix.longest_root = std::max(ix.longest_root, root.size());
    }
    by_root[it->second].push_back(ix.terms.size());
    ix.longest[it->second] = std::max(ix.longest[it->second], key.size());
    ix.lengths[it->second].set(key.size());
    ix.root_of.push_back(it->second);
    std::uint64_t h = kHashSeed;
    for (char c : key) h = hash_byte(h, c);
    ix.by_hash.emplace_back(h, ix.terms.size());
    ix.terms.push_back(std::move(key));
  }
  ix.rank.resize(ix.terms.size());
  for (std::vector<std::size_t>& v : by_root) {
    std::sort(v.begin(), v.end(), [&](std::size_t a, std::size_t b) {
      return ix.terms[a].size() > ix.terms[b].size();
    });
    for (std::size_t k = 0; k < v.size(); ++k) ix.rank[v[k]] = k;
  }
  std::sort(ix.by_hash.begin(), ix.by_hash.end());
  return ix;
}

// True for the words that refer back to something already named: "the",
// "such", "said", "that", "this".
bool refers_back(std::string_view w) {
  if (w.size() == 3) {
    return (w[0] == 't' || w[0] == 'T') && w[1] == 'h' && w[2] == 'e';
  }
  if (w.size() == 4) {
    const char a = static_cast<char>(w[0] | 0x20);
    const std::string_view rest = w.substr(1);
    return (a == 's' && (rest == "uch" || rest == "aid")) ||
           (a == 't' && (rest == "hat" || rest == "his"));
  }
  return false;
}

// The use at `i` of a term whose first word has root `root`, preferring
// longer terms, as (term, end), or (npos, 0). One walk reads the text from
// `i` for as long as that root's longest term, white space runs read as one
// space; wherever a term could end, the terms with the hash of the text
// read so far are tried, and at most the few of them that share the hash.
std::pair<std::size_t, std::size_t> use_at(std::string_view text, std::size_t i, std::size_t limit,
                                           const TermIndex& ix, std::size_t root) {
  std::size_t best = std::string_view::npos, best_end = 0;
  auto consider = [&](std::uint64_t h) {
    auto it =
        std::lower_bound(ix.by_hash.begin(), ix.by_hash.end(), std::make_pair(h, std::size_t{0}));
    for (; it != ix.by_hash.end() && it->first == h; ++it) {
      const std::size_t t = it->second;
      if (ix.root_of[t] != root || (best != std::string_view::npos && ix.rank[t] > ix.rank[best])) {
        continue;
      }
      if (const std::size_t end = use_end(text, i, ix.terms[t], limit);
          end != std::string_view::npos) {
        best = t;
        best_end = end;
      }
    }
  };
  const std::size_t max_len = ix.longest[root];
  const auto& lengths = ix.lengths[root];
  std::uint64_t h = kHashSeed;
  std::size_t len = 0, p = i;
  // True while the text read is byte for byte what was hashed (no white
  // space but single spaces): the plural and singular forms need that.
  bool exact = true;
  while (true) {
    // A term of `len` bytes may end here, or one of len + 1 in a plural
    // or singular form.
    if (len > 0 && lengths[len] && ending_after(text, p) != std::string_view::npos) consider(h);
    if (exact && len > 0 && len < max_len && lengths[len + 1]) {
      if (text.compare(p, 3, "ies") == 0 && ending_after(text, p + 3) == 0) {
        consider(hash_byte(h, 'y'));
      }
      if (ending_after(text, p) == 0) consider(hash_byte(h, 's'));
    }
    if (len >= max_len || p >= limit) break;
    if (is_space_byte(text[p])) {
      const std::size_t run = p;
      while (p < limit && is_space_byte(text[p])) ++p;
      exact = exact && p == run + 1 && text[run] == ' ';
      h = hash_byte(h, ' ');
    } else {
      h = hash_byte(h, text[p]);
      ++p;
    }
    ++len;
  }
  return {best, best_end};
}

// Every use of an indexed term in the non-code blocks, in text order, with
// terms also matched through a plural "ies" for a "y" and a singular for a
// term ending in "s". With `lower`, only words that start in lower case and
// follow a word that refers back ("the", "such", "said", "that", "this") are
// tried (the lower-case forms); otherwise only capitalised ones.
std::vector<Use> find_uses(const Source& src, const TermIndex& ix, bool lower) {
  std::vector<Use> out;
  const std::string_view text = src.text;
  if (ix.terms.empty()) return out;
  std::string first;
  std::size_t done = 0;  // the end of the last use found
  // The bytes a word is read over, and where the run of them holding the
  // last word read ends: the words of one run ("A/B/C") share its end.
  auto in_word = [](char c) {
    return is_word_byte(c) || c == '-' || c == '&' || c == '/' || c == '.' || c == '\'';
  };
  std::size_t run_end = 0;
  // Where the dots and apostrophes ending at `stem_end` start (see
  // root_stem), for the last such end asked about.
  std::size_t stem_end = std::string_view::npos, stem_start = 0;
  // Words are read at the starts of the document's word tokens, which is
  // far cheaper than reading every byte.
  std::vector<Token> tokens;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    const std::size_t be = b.range.end;
    for (const Sentence& sentence : b.sentences) {
      const Token* prev = nullptr;
      tokens.clear();
      append_tokens(text, sentence.range, tokens);
      for (const Token& tok : tokens) {
        const Token* before = prev;
        prev = &tok;
        const std::size_t i = tok.range.start;
        if (tok.kind != TokenKind::Word || i < done) continue;
        // Lower-case forms are looked for only where they refer back.
        if (lower && !(before && before->kind == TokenKind::Word &&
                       refers_back(slice(text, before->range)))) {
          continue;
        }
        const char c = text[i];
        if (!(lower ? is_ascii_lower(c) : is_ascii_upper(c)) || !boundary_before(text, i)) continue;
        if (i + 1 < be && !ix.first_two[two_bytes(text.substr(i, 2))] &&
            !(ix.short_first && !is_word_byte(text[i + 1]))) {
          continue;
        }
        if (i >= run_end) {
          run_end = i;
          while (run_end < be && in_word(text[run_end])) ++run_end;
        }
        const std::size_t j = std::min(run_end, be);
        // The word's stem (root_stem), found without reading a long run of
        // dots again for every word before it.
        std::string_view word = text.substr(i, j - i);
        std::size_t e = j;
        if (word.ends_with("'s")) {
          e -= 2;
        } else if (word.ends_with("\u2019s")) {
          e -= 4;
        }
        if (e != stem_end) {
          stem_end = e;
          stem_start = e;
          while (stem_start > 0 && (text[stem_start - 1] == '.' || text[stem_start - 1] == '\'')) {
            --stem_start;
          }
        }
        const std::size_t stem_len = stem_start > i ? stem_start - i : 0;
        if (stem_len > ix.longest_root + kStemOverRoot) continue;  // no root that long
        stem_root(text.substr(i, stem_len), first);
        auto it = ix.roots.find(first);
        if (it == ix.roots.end()) continue;
        const auto [term, end] = use_at(text, i, be, ix, it->second);
        if (term != std::string_view::npos) {
          out.push_back(Use{term, {i, end}});
          done = end;
        }
      }
    }
  }
  return out;
}

// The run's definitions, found once per run when a cache is given.
const std::vector<Definition>& definitions_of(const Source& src, std::vector<Definition>& local) {
  if (!src.cache) {
    local = find_definitions(src);
    return local;
  }
  if (!src.cache->definitions) src.cache->definitions = find_definitions(src);
  return *src.cache->definitions;
}

// Every defined term and its capitalised uses, found once per run.
const std::pair<std::vector<std::string>, std::vector<TermUse>>& uses_of(
    const Source& src, const std::vector<Definition>& defs,
    std::pair<std::vector<std::string>, std::vector<TermUse>>& local) {
  auto compute = [&] {
    TermIndex ix = index_terms(defs, false);
    std::vector<TermUse> uses = find_uses(src, ix, false);
    return std::make_pair(std::move(ix.terms), std::move(uses));
  };
  if (!src.cache) {
    local = compute();
    return local;
  }
  if (!src.cache->uses) src.cache->uses = compute();
  return *src.cache->uses;
}

// True when `r` lies inside one of the definitions (`defs` in text order).
bool inside_any(const std::vector<Definition>& defs, TextRange r) {
  auto it = std::upper_bound(defs.begin(), defs.end(), r.start,
                             [](std::uint64_t a, const Definition& d) { return a < d.range.start; });
  if (it == defs.begin()) return false;
  --it;
  return r.end <= it->range.end + 4;
}

std::string quoted_term(std::string_view t) { return "\"" + std::string(t) + "\""; }

// Where each document of a file that holds several starts: a Markdown title
// ("# Title") or a stanza of a Debian copyright file ("License: MIT" at the
// start of a line). Definitions belong to their own document.
std::vector<std::size_t> scope_starts(const Source& src) {
  std::vector<std::size_t> out{0};
  const std::string_view text = src.text;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::Heading && b.range.start >= 2 &&
        text.compare(b.range.start - 2, 2, "# ") == 0 &&
        (b.range.start == 2 || text[b.range.start - 3] == '\n')) {
      out.push_back(b.range.start);
    }
  }
  for (std::string_view field : {"\nLicense:", "\nFiles:"}) {
    for (std::size_t i = text.find(field); i != std::string_view::npos;
         i = text.find(field, i + 1)) {
      out.push_back(i + 1);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t scope_of(const std::vector<std::size_t>& starts, std::size_t at) {
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                  starts.begin());
}

// The document starts of scope_starts, found once per run.
const std::vector<std::size_t>& scopes_of(const Source& src, std::vector<std::size_t>& local) {
  if (!src.cache) {
    local = scope_starts(src);
    return local;
  }
  if (!src.cache->scopes) src.cache->scopes = scope_starts(src);
  return *src.cache->scopes;
}

// Line numbers for messages, indexed on the first one asked for.
class LazyLines {
 public:
  explicit LazyLines(std::string_view text) : text_(text) {}
  std::uint64_t of(std::uint64_t at) {
    if (!lines_) lines_.emplace(text_);
    return lines_->of(at);
  }

 private:
  std::string_view text_;
  std::optional<Lines> lines_;
};

// "License: MIT", "Copyright:": a field label, not a use of a term.
bool is_field_label(std::string_view text, TextRange r) {
  return r.end < text.size() && text[r.end] == ':' && (r.start == 0 || text[r.start - 1] == '\n');
}

}  // namespace

// The words around a definition (six before it, four after, reaching at
// most kAroundBytes either way): two definitions alike in these words, white
// space runs read as single spaces, restate one another, however their
// lines are wrapped. The reach keeps the words a few, however long a word
// or a run of spaces beside the definition.
constexpr std::size_t kAroundBytes = 256;
std::string_view words_around(std::string_view text, TextRange term) {
  const std::size_t floor = term.start > kAroundBytes ? term.start - kAroundBytes : 0;
  const std::size_t ceiling = std::min<std::size_t>(text.size(), term.end + kAroundBytes);
  std::size_t from = term.start;
  for (int words = 0; from > floor && words < 6;) {
    while (from > floor && is_space_byte(text[from - 1])) --from;
    while (from > floor && !is_space_byte(text[from - 1])) --from;
    ++words;
  }
  std::size_t to = term.end;
  for (int words = 0; to < ceiling && words < 4;) {
    while (to < ceiling && is_space_byte(text[to])) ++to;
    while (to < ceiling && !is_space_byte(text[to])) ++to;
    ++words;
  }
  return text.substr(from, to - from);
}

// True when one_line(a) == one_line(b), read without copying either.
bool same_one_line(std::string_view a, std::string_view b) {
  // The next byte of one_line(s) from `i`, or -1 at its end.
  auto next = [](std::string_view s, std::size_t& i) {
    const std::size_t run = i;
    while (i < s.size() && is_space_byte(s[i])) ++i;
    if (i == s.size()) return -1;
    if (i > run && run > 0) return static_cast<int>(' ');
    return static_cast<int>(static_cast<unsigned char>(s[i++]));
  };
  std::size_t i = 0, j = 0;
  while (true) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// The block holding byte `at`, as an index, or the number of blocks.
std::size_t block_of(const Document& doc, std::size_t at) {
  auto it = std::upper_bound(doc.blocks.begin(), doc.blocks.end(), at,
                             [](std::size_t a, const Block& b) { return a < b.range.start; });
  if (it == doc.blocks.begin()) return doc.blocks.size();
  --it;
  if (at >= it->range.end) return doc.blocks.size();
  return static_cast<std::size_t>(it - doc.blocks.begin());
}

std::vector<Report> duplicate_definitions(const Source& src) {
  std::vector<Report> out;
  std::vector<Definition> own;
  const std::vector<Definition>& defs = definitions_of(src, own);
  std::vector<std::size_t> own_scopes;
  const std::vector<std::size_t>& scopes = scopes_of(src, own_scopes);
  std::map<std::pair<std::size_t, std::string>, std::size_t> first;
  LazyLines lines(src.text);
  for (std::size_t k = 0; k < defs.size(); ++k) {
    // "Term" has the meaning given in Section 1 points to the definition.
    if (defs[k].form == DefinitionForm::Pointer) continue;
    auto [it, fresh] =
        first.emplace(std::make_pair(scope_of(scopes, defs[k].range.start), defs[k].term), k);
    if (fresh) continue;
    const Definition& earlier = defs[it->second];
    // The same definition word for word is a restatement (the same licence
    // quoted twice, say), not a competing one.
    if (block_of(src.doc, earlier.range.start) == block_of(src.doc, defs[k].range.start) ||
        same_one_line(words_around(src.text, earlier.range),
                      words_around(src.text, defs[k].range))) {
      continue;
    }
    Report r;
    r.span = defs[k].range;
    r.message = quoted_term(defs[k].term) + " is already defined on line " +
                std::to_string(lines.of(earlier.range.start)) +
                "; keep one definition.";
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Report> unused_definitions(const Source& src) {
  std::vector<Report> out;
  std::vector<Definition> own;
  const std::vector<Definition>& defs = definitions_of(src, own);
  if (defs.empty()) return out;
  std::pair<std::vector<std::string>, std::vector<TermUse>> own_uses;
  const auto& [terms, uses] = uses_of(src, defs, own_uses);
  struct {
    const std::vector<std::string>& terms;
  } ix{terms};
  std::vector<bool> used(ix.terms.size(), false);
  for (const Use& u : uses) {
    if (!inside_any(defs, u.range)) used[u.term] = true;
  }
  // A use of one term of a group serves every term of it.
  std::map<std::size_t, bool> group_used;
  std::unordered_map<std::string, std::size_t> index_of;
  for (std::size_t t = 0; t < ix.terms.size(); ++t) index_of.emplace(ix.terms[t], t);
  auto term_index = [&](const std::string& term) {
    auto it = index_of.find(term);
    return it == index_of.end() ? ix.terms.size() : it->second;
  };
  for (const Definition& d : defs) {
    const std::size_t t = term_index(d.term);
    if (t < used.size() && used[t]) group_used[d.group] = true;
  }
  for (const Definition& d : defs) {
    const std::size_t t = term_index(d.term);
    if (t < used.size() && group_used[d.group]) used[t] = true;
  }
  // A term is also used when a longer term holding it is ("Party" in
  // "Disclosing Party" does not count, but "Party" found on its own does),
  // so only whole-word uses above count. Report each unused term once, at
  // its first definition.
  std::vector<bool> reported(ix.terms.size(), false);
  for (const Definition& d : defs) {
    const std::size_t t = term_index(d.term);
    if (t == ix.terms.size() || used[t] || reported[t]) continue;
    reported[t] = true;
    Report r;
    r.span = d.range;
    r.message = quoted_term(d.term) +
                " is defined but never used; use it or remove the definition.";
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

// Capitalised words that start a phrase without being part of a name.
bool is_determiner(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "The", "This", "These", "That", "Those", "Each", "Any", "All", "No", "Such", "A", "An",
      "Either", "Neither", "Its", "Their", "Our", "Your", "Both", "Other", "Every", "If",
      "When", "Where", "Unless", "Upon", "Under", "In", "On", "For", "By", "To", "With",
      "Without", "And", "Or", "As", "Of", "At", "From", "Subject", "Notwithstanding", "Nothing",
      "Neither", "After", "Before", "During", "Except", "Provided", "Following"};
  for (std::string_view k : kWords) {
    if (k == w) return true;
  }
  return false;
}

// True when the use sits inside a longer capitalised name: a capitalised
// word (other than a determiner) right before it or right after it.
bool part_of_longer_name(std::string_view text, TextRange r) {
  std::size_t i = r.start;
  if (i >= 2 && text[i - 1] == ' ') {
    std::size_t e = i - 1, s = e;
    while (s > 0 && (is_ascii_alpha(text[s - 1]) || text[s - 1] == '-')) --s;
    std::string_view w = text.substr(s, e - s);
    if (!w.empty() && is_ascii_upper(w.front()) && !is_determiner(w)) return true;
  }
  std::size_t j = r.end;
  if (j + 1 < text.size() && text[j] == ' ' && is_ascii_upper(text[j + 1])) return true;
  return false;
}

// "Cover Page (defined below)", "Services, as defined in Section 1,".
bool announced_forward(std::string_view text, std::size_t end) {
  std::string_view after = text.substr(end, std::min<std::size_t>(40, text.size() - end));
  std::string lower = ascii_lower(after);
  std::size_t i = 0;
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '(' || lower[i] == ',' ||
                              is_markup(lower[i]))) {
    ++i;
  }
  std::string_view rest = std::string_view(lower).substr(i);
  // "(defined below)", "(as each is defined below)", ", as defined in Section 2".
  const std::size_t stop = rest.find_first_of(").;");
  const std::string_view clause = rest.substr(0, stop);
  return (rest.starts_with("as ") || rest.starts_with("defined") || lower[0] == '(' ||
          (i > 0 && lower[i - 1] == '(')) &&
         (clause.find("defined") != std::string_view::npos ||
          clause.find("described below") != std::string_view::npos);
}

}  // namespace

// The sentence of the document holding byte `at`, or an empty range.
TextRange sentence_at(const Document& doc, std::size_t at) {
  auto it = std::upper_bound(doc.blocks.begin(), doc.blocks.end(), at,
                             [](std::size_t a, const Block& b) { return a < b.range.start; });
  if (it == doc.blocks.begin()) return {};
  --it;
  if (at >= it->range.end) return {};
  auto s = std::upper_bound(it->sentences.begin(), it->sentences.end(), at,
                            [](std::size_t a, const Sentence& x) { return a < x.range.start; });
  if (s == it->sentences.begin()) return {};
  --s;
  return at < s->range.end ? s->range : TextRange{};
}

namespace {

// The ranges of headings and of the bold title a numbered paragraph opens
// with ("1. **Introduction**."): Title Case there says nothing about terms.
std::vector<TextRange> title_ranges(std::string_view text, const Document& doc) {
  std::vector<TextRange> out;
  for (const Block& b : doc.blocks) {
    if (b.kind == BlockKind::Heading) {
      out.push_back(b.range);
      continue;
    }
    if (b.kind == BlockKind::CodeBlock) continue;
    std::size_t i = b.range.start;
    while (i < b.range.end && (is_ascii_digit(text[i]) || text[i] == '.' || text[i] == ' ' ||
                               text[i] == '*' || text[i] == '_')) {
      ++i;
    }
    // "**5.1.** Use of Customer Data. Subject to …": a title up to the
    // first period after a bold number.
    if (i > b.range.start && i < b.range.end && text[i - 1] == ' ') {
      const std::size_t stop = find_before(text, ".", i, std::min(b.range.end, i + 80));
      if (stop != std::string_view::npos) out.push_back({i, stop});
    }
    i = b.range.start;
    while (i < b.range.end && (is_ascii_digit(text[i]) || text[i] == '.' || text[i] == ' ')) ++i;
    for (std::string_view mark : {"**", "__"}) {
      if (text.compare(i, 2, mark) != 0) continue;
      const std::size_t close = find_before(text, mark, i + 2, std::min(b.range.end, i + 200));
      if (close != std::string_view::npos) out.push_back({i, close + 2});
    }
  }
  return out;
}

// Ranges asked whether one of them holds a given range, each question
// answered by one bisection.
class Ranges {
 public:
  explicit Ranges(std::vector<TextRange> rs) : ranges_(std::move(rs)) {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    std::uint64_t end = 0;
    for (const TextRange& x : ranges_) {
      end = std::max(end, x.end);
      furthest_.push_back(end);
    }
  }
  // True when a range starts at or before `r` and ends at or after it.
  bool hold(TextRange r) const {
    const auto it =
        std::upper_bound(ranges_.begin(), ranges_.end(), r.start,
                         [](std::uint64_t at, const TextRange& x) { return at < x.start; });
    const std::size_t n = static_cast<std::size_t>(it - ranges_.begin());
    return n > 0 && furthest_[n - 1] >= r.end;
  }

 private:
  std::vector<TextRange> ranges_;        // by start
  std::vector<std::uint64_t> furthest_;  // the furthest end of ranges_[0..k]
};

// The lines of notices and headers ("Copyright 2007 Netscape", "http://…"),
// as Lines numbers them, found on the first question.
class NoticeLines {
 public:
  explicit NoticeLines(std::string_view text) : text_(text) {}
  // True when a line from the one holding `r.start` to the one holding
  // `r.end` is a notice.
  bool any(TextRange r, LazyLines& lines) {
    if (!notices_) {
      notices_.emplace();
      for (std::string_view mark : {"http", "Copyright", "\u00A9"}) {
        for (std::size_t i = text_.find(mark); i != std::string_view::npos;
             i = text_.find(mark, i + 1)) {
          notices_->push_back(lines.of(i));
        }
      }
      std::sort(notices_->begin(), notices_->end());
    }
    const auto it = std::lower_bound(notices_->begin(), notices_->end(), lines.of(r.start));
    return it != notices_->end() && *it <= lines.of(r.end);
  }

 private:
  std::string_view text_;
  std::optional<std::vector<std::uint64_t>> notices_;
};

}  // namespace

std::vector<Report> terms_before_definition(const Source& src) {
  std::vector<Report> out;
  std::vector<Definition> own;
  const std::vector<Definition>& defs = definitions_of(src, own);
  if (defs.empty()) return out;
  // Only terms defined inline, and only when no "means" definition (which
  // applies to the whole document) defines them too.
  std::map<std::string, std::size_t> first_inline;
  std::map<std::string, bool> has_means;
  for (const Definition& d : defs) {
    if (d.form != DefinitionForm::Inline) has_means[d.term] = true;
    if (d.form == DefinitionForm::Inline) first_inline.emplace(d.term, d.range.start);
  }
  std::vector<Definition> inline_defs;
  for (const Definition& d : defs) {
    if (d.form == DefinitionForm::Inline && !has_means.count(d.term) &&
        first_inline[d.term] == d.range.start) {
      inline_defs.push_back(d);
    }
  }
  if (inline_defs.empty()) return out;
  std::pair<std::vector<std::string>, std::vector<TermUse>> own_uses;
  const auto& [terms, all_uses] = uses_of(src, defs, own_uses);
  struct {
    const std::vector<std::string>& terms;
  } ix{terms};
  // Uses of the terms checked here.
  std::set<std::string> checked;
  for (const Definition& d : inline_defs) checked.insert(d.term);
  const Ranges titles(title_ranges(src.text, src.doc));
  std::vector<std::size_t> own_scopes;
  const std::vector<std::size_t>& scopes = scopes_of(src, own_scopes);
  LazyLines lines(src.text);
  NoticeLines notices(src.text);
  // Early uses per term: a term used again and again before its inline
  // definition is defined there in passing (a recital, a notice to copy),
  // not introduced late; only a few early uses read as a slip.
  std::vector<Use> uses;
  for (const Use& u : all_uses) {
    if (checked.count(ix.terms[u.term])) uses.push_back(u);
  }
  std::vector<std::size_t> early(ix.terms.size(), 0);
  for (const Use& u : uses) {
    if (u.range.start < first_inline[ix.terms[u.term]] && !inside_any(defs, u.range)) {
      ++early[u.term];
    }
  }
  std::vector<bool> reported(ix.terms.size(), false);
  for (const Use& u : uses) {
    if (reported[u.term] || early[u.term] > 2) continue;
    const std::string& term = ix.terms[u.term];
    // A name in capitals ("CNRI", "EUPL") names a party or an instrument
    // known before the parenthetical that labels it.
    bool capitals = true;
    for (char c : term) capitals = capitals && !is_ascii_lower(c);
    if (capitals) continue;
    // Notices and headers: "Copyright 2007 Netscape", "http://…/OHL".
    if (notices.any(u.range, lines)) continue;
    const std::size_t defined_at = first_inline[term];
    if (u.range.start >= defined_at) continue;
    if (inside_any(defs, u.range) || titles.hold(u.range)) continue;
    if (part_of_longer_name(src.text, u.range) || is_field_label(src.text, u.range)) continue;
    if (scope_of(scopes, u.range.start) != scope_of(scopes, defined_at)) continue;
    // "Cover Page (defined below)" announces the term for every use up to
    // its definition.
    if (announced_forward(src.text, u.range.end)) {
      reported[u.term] = true;
      continue;
    }
    const TextRange here = sentence_at(src.doc, u.range.start);
    const TextRange there = sentence_at(src.doc, defined_at);
    if (!here.empty() && here == there) continue;
    reported[u.term] = true;
    Report r;
    r.span = u.range;
    r.message = quoted_term(term) + " is used here before its definition on line " +
                std::to_string(lines.of(defined_at)) +
                "; define it at its first use or say where it is defined.";
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Report> lowercase_defined_terms(const Source& src) {
  std::vector<Report> out;
  std::vector<Definition> own;
  const std::vector<Definition>& defs = definitions_of(src, own);
  if (defs.empty()) return out;
  // Terms of two or more words whose lower-case form reads as a different,
  // generic phrase ("the confidential information").
  std::vector<Definition> multi;
  std::map<std::string, std::pair<std::size_t, std::string>> first;  // lower -> (at, term)
  std::map<std::string, bool> pointer;
  for (const Definition& d : defs) {
    if (d.form == DefinitionForm::Pointer) pointer[ascii_lower(d.term)] = true;
  }
  for (const Definition& d : defs) {
    // A term defined as a statute's concept means what the lower-case
    // words mean.
    if (pointer.count(ascii_lower(d.term))) continue;
    if (d.term.find(' ') == std::string::npos) continue;
    bool all_letters = true;
    for (char c : d.term) all_letters = all_letters && (is_ascii_alpha(c) || c == ' ');
    if (!all_letters) continue;
    multi.push_back(d);
    first.emplace(ascii_lower(d.term), std::make_pair(d.range.start, d.term));
  }
  if (multi.empty()) return out;
  const TermIndex ix = index_terms(multi, true);
  const std::vector<Use> lower_uses = find_uses(src, ix, true);
  std::vector<std::size_t> lower_count(ix.terms.size(), 0), upper_count(ix.terms.size(), 0);
  for (const Use& u : lower_uses) ++lower_count[u.term];
  if (!lower_uses.empty()) {
    std::pair<std::vector<std::string>, std::vector<TermUse>> own_uses;
    const auto& [upper_terms, upper_uses] = uses_of(src, defs, own_uses);
    std::unordered_map<std::string, std::size_t> lower_index;
    for (std::size_t t = 0; t < ix.terms.size(); ++t) lower_index.emplace(ix.terms[t], t);
    std::vector<std::size_t> upper_to_lower(upper_terms.size(), ix.terms.size());
    for (std::size_t t = 0; t < upper_terms.size(); ++t) {
      auto it = lower_index.find(ascii_lower(upper_terms[t]));
      if (it != lower_index.end()) upper_to_lower[t] = it->second;
    }
    for (const Use& u : upper_uses) {
      const std::size_t t = upper_to_lower[u.term];
      if (t < ix.terms.size() && !inside_any(defs, u.range)) ++upper_count[t];
    }
  }
  // Where each term's definitions start, in text order (a term is as long
  // as each of its definitions).
  std::vector<std::vector<std::uint64_t>> defined_at;
  if (!lower_uses.empty()) {
    std::unordered_map<std::string_view, std::size_t> lower_index;
    for (std::size_t t = 0; t < ix.terms.size(); ++t) lower_index.emplace(ix.terms[t], t);
    defined_at.resize(ix.terms.size());
    for (const Definition& d : defs) {
      auto it = lower_index.find(ascii_lower(d.term));
      if (it != lower_index.end()) defined_at[it->second].push_back(d.range.start);
    }
  }
  for (const Use& u : lower_uses) {
    const auto& [at, term] = first[ix.terms[u.term]];
    if (u.range.start < at || inside_any(defs, u.range)) continue;
    // The defining sentence itself may use the words generically:
    // "Cloud Service" means Provider's proprietary cloud service.
    const TextRange here = sentence_at(src.doc, u.range.start);
    const std::vector<std::uint64_t>& starts = defined_at[u.term];
    const auto next = std::lower_bound(starts.begin(), starts.end(), here.start);
    if (next != starts.end() && *next + ix.terms[u.term].size() <= here.end) continue;
    // A slip refers back to the defined thing: "the confidential
    // information", "such confidential information".
    std::size_t w = u.range.start;
    while (w > 0 && src.text[w - 1] == ' ') --w;
    std::size_t ws = w;
    while (ws > 0 && is_ascii_alpha(src.text[ws - 1])) --ws;
    const std::string prev = ascii_lower(src.text.substr(ws, w - ws));
    if (prev != "the" && prev != "such" && prev != "said" && prev != "that" && prev != "this") {
      continue;
    }
    // A term the document refers back to in lower case ("the source code")
    // more often than capitalised is used in both senses on purpose.
    if (lower_count[u.term] > upper_count[u.term]) continue;
    // The words as written, on one line for the message.
    std::string written;
    for (char c : slice(src.text, u.range)) {
      const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
      if (space && !written.empty() && written.back() == ' ') continue;
      written += space ? ' ' : c;
    }
    // The defined form with the same ending as written.
    std::string fixed = term + std::string(written.substr(std::min(written.size(), term.size())));
    if (written.size() < term.size()) continue;  // singular of a plural term: leave it
    Report r;
    r.span = u.range;
    r.message = "\"" + std::string(written) + "\" reads as a different thing from the defined term " +
                quoted_term(term) + "; capitalise it if the defined term is meant.";
    r.suggestion = fixed;
    r.fix = Fix{{Edit{u.range, fixed}}, Applicability::MaybeIncorrect};
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace brevix::core::drafting
