// Drafting conventions read as conventions: clause length measured per list
// item, and the serial comma checked for consistency rather than mandated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/text.h"
#include "engines/drafting.h"
#include "engines/drafting_util.h"

namespace brevix::core::drafting {

namespace {

bool is_punct(std::string_view text, const Token& t, std::string_view p) {
  return t.kind == TokenKind::Punct && slice(text, t.range) == p;
}

// An enumerator's inside: one or two letters ("a", "aa", "B"), a roman
// numeral up to "xxx" or a number of up to three digits.
bool is_enumerator_inside(std::string_view w) {
  if (w.empty() || w.size() > 4) return false;
  if (w.size() <= 2 && is_letter_word(w)) return true;
  bool roman = true, digits = true;
  for (char c : w) {
    roman = roman && (c == 'i' || c == 'v' || c == 'x' || c == 'I' || c == 'V' || c == 'X');
    digits = digits && is_ascii_digit(c);
  }
  return roman || (digits && w.size() <= 3);
}

// Whether tokens[i] opens an enumerator "(a)" that starts a list item: the
// tokens "(", the enumerator, ")" follow, and before them is the clause's
// start, a colon, a semicolon, a comma, a dash or a joining "and"/"or".
bool opens_list_item(std::string_view text, const std::vector<Token>& tokens, std::size_t i,
                     std::size_t piece_start) {
  if (i + 2 >= tokens.size() || !is_punct(text, tokens[i], "(") ||
      !is_punct(text, tokens[i + 2], ")") || tokens[i + 1].kind == TokenKind::Punct ||
      !is_enumerator_inside(slice(text, tokens[i + 1].range))) {
    return false;
  }
  if (i == piece_start) return true;
  const Token& prev = tokens[i - 1];
  if (prev.kind == TokenKind::Punct) {
    const std::string_view p = slice(text, prev.range);
    return p == ":" || p == ";" || p == "," || p == "\u2014" || p == "\u2013" || p == "-";
  }
  const std::string_view w = slice(text, prev.range);
  return w == "and" || w == "or";
}

// Whether tokens[i] opens a list item written at the start of a line
// ("a.", "(b)", "iv.", "2."): only white space with a line break stands
// between it and the token before.
bool opens_line_item(std::string_view text, const std::vector<Token>& tokens, std::size_t i) {
  if (i == 0 || i + 1 >= tokens.size()) return false;
  const std::string_view gap =
      text.substr(tokens[i - 1].range.end, tokens[i].range.start - tokens[i - 1].range.end);
  if (gap.find('\n') == std::string_view::npos) return false;
  if (is_punct(text, tokens[i], "(")) return true;
  return tokens[i].kind != TokenKind::Punct && is_enumerator_inside(slice(text, tokens[i].range)) &&
         (is_punct(text, tokens[i + 1], ".") || is_punct(text, tokens[i + 1], ")"));
}

}  // namespace

std::vector<Report> clause_lengths(const Source& src, double max_words) {
  std::vector<Report> out;
  const std::string_view text = src.text;
  std::vector<Token> tokens;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) {
      // Most sentences are short: nothing to cut.
      if (static_cast<double>(s.words) <= max_words) continue;
      tokens.clear();
      append_tokens(text, s.range, tokens);
      std::size_t start = 0;  // the piece's first token
      std::uint64_t words = 0;
      auto close = [&](std::size_t end) {  // the piece is tokens [start, end)
        if (static_cast<double>(words) > max_words && end > start) {
          Report r;
          r.span = {tokens[start].range.start, tokens[end - 1].range.end};
          r.message = "This clause is " + std::to_string(words) +
                      " words long; split it or make a list of its parts.";
          out.push_back(std::move(r));
        }
        start = end;
        words = 0;
      };
      bool in_tag = false;  // inside an inline HTML tag of Markdown: no words
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (in_tag) {
          in_tag = !is_punct(text, t, ">");
          continue;
        }
        if (is_punct(text, t, "<") && i + 1 < tokens.size() &&
            tokens[i + 1].range.start == t.range.end &&
            (tokens[i + 1].kind == TokenKind::Word || is_punct(text, tokens[i + 1], "/"))) {
          in_tag = true;
          continue;
        }
        if (i > start && (opens_list_item(text, tokens, i, start) || opens_line_item(text, tokens, i))) {
          close(i);
        }
        // A semicolon ends a clause; so does a period the segmenter kept
        // inside the sentence (a heading run into its text).
        if (is_punct(text, t, ";") || (is_punct(text, t, ".") && i + 1 < tokens.size() &&
                                       tokens[i + 1].range.start > t.range.end)) {
          close(i + 1);
          continue;
        }
        if (t.kind != TokenKind::Punct) ++words;
      }
      close(tokens.size());
    }
  }
  return out;
}

namespace {

// Words that open a phrase which is not a list item ("Product, whether
// developed before or after", "However, if the Order Form and"): an item
// starting with one of these makes the match something else.
constexpr std::string_view kNotAnItem[] = {
    "a",        "about",   "after",     "against",  "all",      "although", "an",     "any",
    "as",       "at",      "because",   "before",   "both",     "but",      "by",     "despite",
    "directly", "during",  "each",      "either",   "except",   "excluding", "for",   "from",
    "he",       "here",    "however",   "if",       "in",       "include",  "includes",
    "including", "indirectly", "into",  "it",       "its",      "neither",  "no",     "nor",
    "not",      "of",      "on",        "once",     "only",     "other",    "otherwise", "per",
    "provided", "she",     "since",     "so",       "such",     "than",     "that",   "the",
    "their",    "then",    "there",     "these",    "they",     "this",     "those",  "though",
    "through",  "to",      "under",     "unless",   "until",    "upon",     "via",    "we",
    "when",     "where",   "whether",   "which",    "while",    "who",      "whom",   "whose",
    "with",     "within",  "without",   "you"};

bool is_join(std::string_view w) { return w == "and" || w == "or"; }

// Words after which a list of short items begins.
bool opens_list(std::string_view w) {
  static constexpr std::string_view kOpeners[] = {
      "a",     "all",  "an",   "any",   "as",    "at",    "by",    "each",  "every",
      "for",   "from", "her",  "his",   "in",    "include", "includes", "including",
      "its",   "of",   "on",   "other", "our",   "such",  "that",  "the",   "their",
      "these", "this", "those", "to",   "with",  "your",  "no",    "nor",   "are", "is", "be",
      "may",   "shall", "will", "must", "can",   "cannot", "we",   "you",   "they"};
  const std::string lower = ascii_lower(w);
  for (std::string_view o : kOpeners) {
    if (lower == o) return true;
  }
  return false;
}

bool opens_no_item(std::string_view w) {
  const std::string lower = ascii_lower(w);
  for (std::string_view s : kNotAnItem) {
    if (lower == s) return true;
  }
  return false;
}

struct FoundList {
  TextRange span;
  bool serial = false;
  std::size_t comma = 0;  // the serial comma's offset, when there is one
  std::size_t join = 0;   // where the final "and"/"or" starts
};

// The list of three or more short items whose final "and"/"or" is
// tokens[j], if it is one: "copy, modify, and distribute" (serial) or
// "rights, title and interest". Every item but the first is one to three
// words, none "and"/"or", the first not a word that opens a clause; the first
// item does not open the sentence.
std::optional<FoundList> list_ending_at(std::string_view text, const std::vector<Token>& tokens,
                                        std::size_t j) {
  auto word = [&](std::size_t i) { return tokens[i].kind != TokenKind::Punct; };
  auto comma = [&](std::size_t i) { return is_punct(text, tokens[i], ","); };
  if (j + 1 >= tokens.size() || !word(j + 1) || is_join(slice(text, tokens[j + 1].range))) {
    return std::nullopt;
  }
  // Not the final join when the item after it is followed by ", and" or
  // ", or" ("promising to offer or give, or receiving").
  for (std::size_t i = j + 2; i < tokens.size() && i < j + 6; ++i) {
    if (!comma(i)) {
      if (!word(i)) break;
      continue;
    }
    if (i + 1 < tokens.size() && is_join(slice(text, tokens[i + 1].range))) return std::nullopt;
    break;
  }
  FoundList f;
  f.join = tokens[j].range.start;
  std::size_t k = j;  // one past the item being read
  if (k > 0 && comma(k - 1)) {
    f.serial = true;
    f.comma = tokens[k - 1].range.start;
    --k;
  }
  // The words of a run ending just before token `end`, stopping at
  // punctuation, "and"/"or" or four words.
  auto run_before = [&](std::size_t end) {
    std::size_t n = 0;
    while (n < 4 && end > n && word(end - n - 1) && !is_join(slice(text, tokens[end - n - 1].range))) ++n;
    return n;
  };
  std::size_t items = 1;  // the one after the join
  for (;;) {
    ++items;
    // An item after a comma: one to three words, not opening a clause.
    const std::size_t n = run_before(k);
    if (n == 0 || n > 3 || opens_no_item(slice(text, tokens[k - n].range))) return std::nullopt;
    k -= n;
    if (k == 0 || !comma(k - 1)) return std::nullopt;
    --k;  // the comma
    const std::size_t m = run_before(k);
    if (m == 0) return std::nullopt;
    // Another short item after another comma: keep reading back.
    if (m <= 3 && k > m && comma(k - m - 1)) continue;
    // The first item (the word before the comma): it must not open the
    // sentence, nor follow "and"/"or" ("directly or indirectly, money or
    // anything").
    if (k == 1) return std::nullopt;
    if (k > m && is_join(slice(text, tokens[k - m - 1].range)) && m < 4) return std::nullopt;
    // Three items joined by one or two commas read the same as a clause
    // and a pair ("an exclusive remedy, seeking or exercising"): taken as a
    // list only when its first item is one word after a word that opens a
    // list ("all right, title and interest", "by email, registered or").
    if (++items == 3) {
      if (m < 2 || !opens_list(slice(text, tokens[k - 2].range))) return std::nullopt;
    }
    f.span = {tokens[k - 1].range.start, tokens[j + 1].range.end};
    return f;
  }
}

}  // namespace

std::vector<Report> serial_commas(const Source& src) {
  std::vector<FoundList> with, without;
  const std::string_view text = src.text;
  std::vector<Token> tokens;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) {
      if (slice(text, s.range).find(',') == std::string_view::npos) continue;
      tokens.clear();
      append_tokens(text, s.range, tokens);
      for (std::size_t j = 1; j < tokens.size(); ++j) {
        if (tokens[j].kind == TokenKind::Punct || !is_join(slice(text, tokens[j].range))) continue;
        if (auto f = list_ending_at(text, tokens, j)) (f->serial ? with : without).push_back(*f);
      }
    }
  }
  // Report the less common style; on a tie, the lists without the comma.
  // One list of the common style is no house style yet.
  const bool report_without = without.size() <= with.size();
  const std::vector<FoundList>& odd = report_without ? without : with;
  const std::vector<FoundList>& common = report_without ? with : without;
  std::vector<Report> out;
  if (odd.empty() || common.size() < 2) return out;
  for (const FoundList& f : odd) {
    Report r;
    r.span = f.span;
    if (report_without) {
      r.message = "This list has no comma before its final \u201cand\u201d or \u201cor\u201d, but " +
                  std::to_string(common.size()) +
                  " other lists in this document have one; use one style throughout.";
      r.suggestion = "Add a comma before the final \u201cand\u201d or \u201cor\u201d.";
      std::size_t at = f.join;
      while (at > f.span.start && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
      r.fix = Fix{{Edit{{at, at}, ","}}, Applicability::MaybeIncorrect};
    } else {
      r.message = "This list has a comma before its final \u201cand\u201d or \u201cor\u201d, but " +
                  std::to_string(common.size()) +
                  " other lists in this document have none; use one style throughout.";
      r.suggestion = "Remove the comma before the final \u201cand\u201d or \u201cor\u201d.";
      r.fix = Fix{{Edit{{f.comma, f.comma + 1}, ""}}, Applicability::MaybeIncorrect};
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Report> parenthetical_asides(const Source& src, double threshold) {
  static constexpr std::string_view kNotAsides[] = {"see",      "as",       "defined",    "each",
                                                    "collectively", "together", "individually",
                                                    "including", "excluding", "whichever"};
  const std::string_view text = src.text;
  std::uint64_t words = 0, asides = 0;
  std::optional<TextRange> first;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) words += s.words;
    const std::string_view block = slice(text, b.range);
    for (std::size_t open = block.find('('); open != std::string_view::npos; open = block.find('(', open + 1)) {
      if (open > 0 && block[open - 1] != ' ' && block[open - 1] != '\n' && block[open - 1] != '\t') continue;
      const std::size_t close = block.find(')', open + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inside = block.substr(open + 1, close - open - 1);
      if (inside.empty() || inside.find(' ') == std::string_view::npos) continue;  // "(a)", "(30)", "(ii)"
      const char c = inside.front();
      // Titles, references and names ("(Permitted Disclosures)", "(Section 4)"),
      // figures ("($1,000)") and defined terms ("(the “Services”)").
      if (!is_ascii_lower(c)) continue;
      if (inside.find("\u201c") != std::string_view::npos || inside.find('"') != std::string_view::npos ||
          inside.find("**") != std::string_view::npos) {
        continue;
      }
      std::size_t end = 0;
      while (end < inside.size() && is_ascii_alpha(inside[end])) ++end;
      const std::string first_word = ascii_lower(inside.substr(0, end));
      bool listed = false;
      for (std::string_view w : kNotAsides) listed = listed || w == first_word;
      if (listed) continue;
      ++asides;
      if (!first) first = TextRange{b.range.start + open, b.range.start + close + 1};
    }
  }
  std::vector<Report> out;
  if (!first || words == 0) return out;
  const double rate = static_cast<double>(asides) / static_cast<double>(words) * 1000.0;
  if (rate <= threshold) return out;
  Report r;
  r.span = *first;
  r.message = "Parenthetical asides appear frequently; integrate important clauses into the sentence. (" +
              std::to_string(asides) + " asides in " + std::to_string(words) + " words)";
  out.push_back(std::move(r));
  return out;
}

}  // namespace brevix::core::drafting
