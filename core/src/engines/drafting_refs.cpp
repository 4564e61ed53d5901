// Numbering and cross-references.
#include <algorithm>
#include <map>
#include <set>

#include "brevix/core/text.h"
#include "engines/drafting.h"
#include "engines/drafting_util.h"

namespace brevix::core::drafting {

namespace {

constexpr std::string_view kAppendixWords[] = {"schedule", "exhibit", "annex", "appendix",
                                               "attachment"};

std::optional<std::uint64_t> roman_value(std::string_view s) {
  if (s.empty() || s.size() > 7) return std::nullopt;
  std::uint64_t total = 0, prev = 0;
  for (std::size_t k = s.size(); k-- > 0;) {
    std::uint64_t v = 0;
    switch (s[k]) {
      case 'I': case 'i': v = 1; break;
      case 'V': case 'v': v = 5; break;
      case 'X': case 'x': v = 10; break;
      case 'L': case 'l': v = 50; break;
      case 'C': case 'c': v = 100; break;
      default: return std::nullopt;
    }
    if (v < prev) {
      total -= v;
    } else {
      total += v;
      prev = v;
    }
  }
  return total;
}

// A dotted section number at `s` ("4", "4.2", "12.10"): its length, or 0.
// A number of more than kMaxSectionLevels parts gives 0, read no further
// than its first part past them.
std::size_t dotted_number(std::string_view s, std::string& out) {
  std::size_t i = 0;
  std::size_t parts = 0;
  out.clear();
  while (true) {
    if (++parts > kMaxSectionLevels) {
      out.clear();
      return 0;
    }
    std::size_t d = i;
    while (d < s.size() && is_ascii_digit(s[d]) && d - i < 3) ++d;
    if (d == i || (d < s.size() && is_ascii_digit(s[d]))) return out.empty() ? 0 : i - 1;
    out.append(s.substr(i, d - i));
    i = d;
    if (i + 1 < s.size() && s[i] == '.' && is_ascii_digit(s[i + 1])) {
      out += '.';
      ++i;
      continue;
    }
    return i;
  }
}

// "(a)", "(iv)", "(1)" at `s`: the label without parentheses and the length.
std::size_t paren_label(std::string_view s, std::string& out) {
  if (s.size() < 3 || s[0] != '(') return 0;
  std::size_t i = 1;
  while (i < s.size() && i < 6 && (is_ascii_alnum(s[i]))) ++i;
  if (i == 1 || i >= s.size() || s[i] != ')') return 0;
  std::string_view l = s.substr(1, i - 1);
  const bool letters = is_letter_word(l) && (l.size() <= 2 || roman_value(l));
  bool digits = true;
  for (char c : l) digits = digits && is_ascii_digit(c);
  if (!letters && !(digits && l.size() <= 2)) return 0;
  out = ascii_lower(l);
  return i + 1;
}

// Skips emphasis, HTML tags and spaces at the start of a line's content.
std::size_t skip_line_markup(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == '*' || c == '_' || c == ' ' || c == '\t') {
      ++i;
    } else if (c == '<') {
      const std::size_t gt = find_before(s, ">", i, i + 81);
      if (gt == std::string_view::npos) break;
      i = gt + 1;
    } else {
      break;
    }
  }
  return i;
}

struct Builder {
  // Each label once, with the order in which it was first met.
  std::map<std::string, std::size_t> labels;
  std::set<std::string> appendices;
  std::size_t numbered = 0;
  std::string current;  // the innermost numbered section so far
  std::uint64_t at = 0;  // where the line being read starts
  // (offset, the label's order of first meeting)
  std::vector<std::pair<std::uint64_t, std::size_t>> starts;

  void add_section(const std::string& label) {
    const auto it = labels.try_emplace(label, labels.size()).first;
    current = label;
    starts.emplace_back(at, it->second);
    ++numbered;
  }
  void add_letter(const std::string& letter) {
    if (!current.empty()) labels.try_emplace(current + "(" + letter + ")", labels.size());
  }

  // The labels sorted, each moved out once, and the starts pointing into them.
  Numbering finish() {
    Numbering out;
    std::vector<std::size_t> sorted_index(labels.size());
    out.labels.reserve(labels.size());
    while (!labels.empty()) {
      auto node = labels.extract(labels.begin());
      sorted_index[node.mapped()] = out.labels.size();
      out.labels.push_back(std::move(node.key()));
    }
    out.starts = std::move(starts);
    for (auto& start : out.starts) start.second = sorted_index[start.second];
    out.appendices.assign(appendices.begin(), appendices.end());
    out.numbered = numbered;
    return out;
  }

  // The content of a line after any list marker: an explicit number
  // ("4.2 Fees", "**5.1.** Use", "Section 4.", "ARTICLE IV"), a lettered
  // item, or an appendix title.
  bool explicit_label(std::string_view s, bool may_be_appendix) {
    std::size_t i = skip_line_markup(s, 0);
    std::string_view rest = s.substr(i);
    std::size_t w = 0;
    while (w < rest.size() && w <= 10 && is_ascii_alpha(rest[w])) ++w;
    // Only words up to ten letters can be a keyword below.
    const std::string word = w <= 10 ? ascii_lower(rest.substr(0, w)) : std::string();
    if (w > 0 && w < rest.size() && rest[w] == ' ') {
      std::string_view after = rest.substr(w + 1);
      if (word == "section" || word == "clause" || word == "article") {
        std::string num;
        std::size_t n = dotted_number(after, num);
        if (n > 0) {
          add_section(num);
          return true;
        }
        std::size_t r = 0;
        while (r < after.size() && is_ascii_upper(after[r])) ++r;
        if (word == "article" && r > 0 && (r == after.size() || !is_ascii_alpha(after[r]))) {
          if (auto v = roman_value(after.substr(0, r))) {
            add_section(std::to_string(*v));
            return true;
          }
        }
      }
      if (may_be_appendix) {
        for (std::string_view a : kAppendixWords) {
          if (word != a) continue;
          std::size_t r = 0;
          while (r < after.size() && is_ascii_alnum(after[r])) ++r;
          if (r > 0 && r <= 4) {
            appendices.insert(std::string(a) + " " + ascii_lower(after.substr(0, r)));
            return true;
          }
        }
      }
    }
    if (s.size() > 64 && false) return false;
    std::string num;
    std::size_t n = dotted_number(rest, num);
    if (n > 0) {
      // "4.2 Title", "5.1." or "7." followed by text or markup.
      const bool ends = n == rest.size() || rest[n] == ' ' || rest[n] == '*' || rest[n] == '_' ||
                        rest[n] == '\t' || (rest[n] == '.' && (n + 1 == rest.size() || rest[n + 1] == ' ' || rest[n + 1] == '*' || rest[n + 1] == '<')) ||
                        rest[n] == ')';
      if (ends && (num.find('.') != std::string::npos || (n < rest.size() && rest[n] != ' '))) {
        add_section(num);
        return true;
      }
    }
    std::string letter;
    if (paren_label(rest, letter)) {
      add_letter(letter);
      letter_item = true;
      return true;
    }
    // "a. License grant." / "b) Other rights."
    if (rest.size() > 3 && is_ascii_lower(rest[0]) && (rest[1] == '.' || rest[1] == ')') &&
        rest[2] == ' ') {
      add_letter(std::string(1, rest[0]));
      letter_item = true;
      return true;
    }
    return false;
  }
  bool letter_item = false;  // set when the last label read was a lettered item
};

struct ListLevel {
  std::size_t indent;
  std::uint64_t marker;
  std::uint64_t number;
};

}  // namespace

Numbering find_numbering(const Source& src) {
  Builder b;
  const std::string_view text = src.text;
  std::vector<TextRange> code;
  std::vector<std::size_t> heading_starts;
  for (const Block& blk : src.doc.blocks) {
    if (blk.kind == BlockKind::CodeBlock) code.push_back(blk.range);
  }
  std::size_t next_code = 0;
  std::size_t next_label = 0;
  const std::vector<ListLabel>* labels = src.labels;
  std::vector<ListLevel> stack;
  // Indent of the last lettered item, or npos.
  std::size_t letter_indent = std::string_view::npos;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t nl = text.find('\n', line_start);
    const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(line_start, line_end - line_start);
    b.at = line_start;
    while (next_code < code.size() && code[next_code].end <= line_start) ++next_code;
    const bool in_code = next_code < code.size() && code[next_code].start <= line_start;
    // Word's automatic numbers for paragraphs starting on this line.
    if (labels) {
      while (next_label < labels->size() && (*labels)[next_label].at < line_start) ++next_label;
      while (next_label < labels->size() && (*labels)[next_label].at <= line_end) {
        b.explicit_label((*labels)[next_label].label + " x", false);
        ++next_label;
      }
    }
    if (!in_code && !trim(line).empty()) {
      std::size_t indent = 0, i = 0;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        indent += line[i] == '\t' ? 4 : 1;
        ++i;
      }
      while (i < line.size() && line[i] == '>') {
        ++i;
        while (i < line.size() && line[i] == ' ') ++i;
      }
      std::string_view rest = line.substr(i);
      bool heading = false;
      if (rest.starts_with('#')) {
        std::size_t h = 0;
        while (h < rest.size() && rest[h] == '#') ++h;
        if (h <= 6 && (h == rest.size() || rest[h] == ' ')) {
          heading = true;
          rest = trim(rest.substr(h));
          stack.clear();
        }
      }
      // An ordered list marker: "1. " or "1) ".
      std::size_t d = 0;
      while (d < rest.size() && d < 3 && is_ascii_digit(rest[d])) ++d;
      const bool ordered = !heading && d > 0 && d + 1 < rest.size() &&
                           (rest[d] == '.' || rest[d] == ')') && rest[d + 1] == ' ';
      const bool bullet = !heading && rest.size() > 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') &&
                          rest[1] == ' ';
      if (ordered && letter_indent != std::string_view::npos && indent > letter_indent) {
        // "1." under "a. License grant.": a part of the lettered item.
      } else if (ordered) {
        letter_indent = std::string_view::npos;
        const std::uint64_t marker = std::stoull(std::string(rest.substr(0, d)));
        while (!stack.empty() && stack.back().indent > indent) stack.pop_back();
        std::uint64_t number = marker;
        if (!stack.empty() && stack.back().indent == indent) {
          if (stack.back().marker == marker && marker <= 1) number = stack.back().number + 1;
          stack.back() = ListLevel{indent, marker, number};
        } else {
          stack.push_back(ListLevel{indent, marker, number});
        }
        std::string_view content = rest.substr(d + 2);
        if (!b.explicit_label(content, false) && stack.size() <= kMaxSectionLevels) {
          std::string label;
          for (const ListLevel& l : stack) {
            if (!label.empty()) label += '.';
            label += std::to_string(l.number);
          }
          b.add_section(label);
        }
      } else {
        // Other content ends the lists it is not indented into.
        if (!bullet) {
          while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();
        }
        std::string_view content = bullet ? rest.substr(2) : rest;
        b.letter_item = false;
        const std::size_t sections_before = b.numbered;
        const bool labelled = b.explicit_label(content, true);
        if (b.letter_item) {
          letter_indent = indent;
        } else if ((labelled && b.numbered != sections_before) ||
                   (letter_indent != std::string_view::npos && indent <= letter_indent &&
                    !bullet)) {
          letter_indent = std::string_view::npos;
        }
      }
    }
    // Inline enumerations "(a) … (b) …" belong to the current section.
    if (!in_code && !b.current.empty()) {
      for (std::size_t p = line.find('('); p != std::string_view::npos; p = line.find('(', p + 1)) {
        if (p > 0 && line[p - 1] != ' ' && line[p - 1] != ':' && line[p - 1] != '*' &&
            line[p - 1] != '_') {
          continue;
        }
        // Not the "(c)" of a reference such as "subsection (c)".
        std::string letter;
        const std::size_t n = paren_label(line.substr(p), letter);
        if (n == 0 || p + n >= line.size() || line[p + n] != ' ') continue;
        std::size_t ws = p > 0 ? p - 1 : 0, wb = ws;
        while (wb > 0 && ws - wb <= 12 && is_ascii_alpha(line[wb - 1])) --wb;
        const std::string before = ascii_lower(line.substr(wb, ws - wb));
        if (before == "subsection" || before == "paragraph" || before == "clause" ||
            before == "part" || before == "item" || before == "section" ||
            before == "sub-section" || before == "sections" || before == "clauses") {
          continue;
        }
        b.add_letter(letter);
      }
    }
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  return b.finish();
}

// "9.1" implies a section 9, whether or not its heading carries the number:
// a label without a part is numbered when a label continues it with a dot.
// The labels continuing a prefix sort together, from the first not below it.
bool Numbering::has_section(std::string_view label) const {
  if (std::binary_search(labels.begin(), labels.end(), label)) return true;
  if (label.empty() || label.find('(') != std::string_view::npos) return false;
  std::string deeper(label);
  deeper += '.';
  const auto it = std::lower_bound(labels.begin(), labels.end(), deeper);
  return it != labels.end() && it->starts_with(deeper);
}

namespace {

bool word_at(std::string_view text, std::size_t i, std::string_view w) {
  return text.compare(i, w.size(), w) == 0;
}

// True when the text after a reference sends it to another document:
// "Section 5 of the Act", "Article 28 GDPR", "Section 19 of the UK Addendum".
bool points_elsewhere(std::string_view text, std::size_t end) {
  std::string lower = ascii_lower(text.substr(end, std::min<std::size_t>(48, text.size() - end)));
  std::size_t i = 0;
  while (i < lower.size() && lower[i] == ' ') ++i;
  std::string_view rest = std::string_view(lower).substr(i);
  for (std::string_view p : {"of ", "in ", "under ", "to ", "from ", "on ", "gdpr", "ccpa",
                             "u.s.c", "usc", "c.f.r", "cfr"}) {
    if (!rest.starts_with(p)) continue;
    std::string_view after = rest.substr(p.size());
    if (after.starts_with("this") || after.starts_with("these") || after.starts_with("the agreement") ||
        after.starts_with("the terms") || after.starts_with("here")) {
      return false;
    }
    // "Section 5 to the extent …" is this document's Section 5.
    if ((p == "to " || p == "in " || p == "on " || p == "from ") &&
        !(after.starts_with("the ") || after.starts_with("a ") || after.starts_with("an "))) {
      return false;
    }
    if (p == "to " && (after.starts_with("the extent"))) return false;
    return true;
  }
  return false;
}

// True when the text just before a reference names a statute or another
// instrument ("Cal. Civ. Code Section 1798.100", "the Act, section 3").
bool statute_before(std::string_view text, std::size_t start) {
  // "RFC 3986 section 4.5", "ISO 8601 section 3", "GDPR Article 28": the
  // word before names another document.
  std::size_t e = start;
  while (e > 0 && text[e - 1] == ' ') --e;
  std::size_t b = e;
  while (b > 0 && (is_ascii_alnum(text[b - 1]) || text[b - 1] == '/')) --b;
  if (b < e && e < start) {
    const std::string_view prev = text.substr(b, e - b);
    bool digits = true, capitals = prev.size() >= 2;
    for (char c : prev) {
      digits = digits && is_ascii_digit(c);
      capitals = capitals && (is_ascii_upper(c) || is_ascii_digit(c) || c == '/');
    }
    if (digits || capitals) return true;
  }
  const std::size_t from = start > 24 ? start - 24 : 0;
  std::string lower = ascii_lower(text.substr(from, start - from));
  for (std::string_view p : {"code ", "u.s.c. ", "act ", "act, ", "regulation ", "rules ",
                             "far ", "dfar ", "dfars ",
                             "gdpr ", "c.f.r. ", "usc ", "§ ", "of the "}) {
    if (lower.ends_with(p)) return true;
  }
  return false;
}

}  // namespace

std::vector<Reference> find_references(const Source& src) {
  std::vector<Reference> out;
  const std::string_view text = src.text;
  static constexpr std::string_view kSectionWords[] = {
      "Sections ", "Section ", "sections ", "section ", "Clauses ", "Clause ", "clauses ",
      "clause ", "Articles ", "Article ", "SECTION ", "Paragraphs ", "Paragraph "};
  static constexpr std::string_view kRelativeWords[] = {"subsection ", "paragraph ", "clause ",
                                                        "part ", "sub-section ", "item "};
  static constexpr std::string_view kAppendix[] = {"Schedule ", "Exhibit ", "Annex ",
                                                   "Appendix ", "Attachment "};
  std::vector<Token> tokens;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    const std::size_t be = b.range.end;
    // References start at words: read the starts of the word tokens.
    std::vector<std::size_t> starts;
    for (const Sentence& sentence : b.sentences) {
      tokens.clear();
      append_tokens(text, sentence.range, tokens);
      for (const Token& tok : tokens) {
        if (tok.kind == TokenKind::Word) starts.push_back(tok.range.start);
      }
    }
    for (std::size_t i : starts) {
      // The first two letters of the words below, checked before any of them.
      if (i + 1 >= be) continue;
      const char c = text[i], d = text[i + 1];
      bool maybe = false;
      switch (c) {
        case 'S': maybe = d == 'e' || d == 'c' || d == 'E'; break;
        case 's': maybe = d == 'e' || d == 'u'; break;
        case 'C': case 'c': maybe = d == 'l'; break;
        case 'A': maybe = d == 'r' || d == 'n' || d == 'p' || d == 't'; break;
        case 'E': maybe = d == 'x'; break;
        case 'P': case 'p': maybe = d == 'a'; break;
        case 'i': maybe = d == 't'; break;
        default: break;
      }
      if (!maybe) continue;
      if (i > 0 && is_ascii_alnum(text[i - 1])) continue;
      // Relative: "subsection (b)".
      for (std::string_view w : kRelativeWords) {
        if (!word_at(text, i, w)) continue;
        std::string letter;
        const std::size_t n = paren_label(text.substr(i + w.size(), be - i - w.size()), letter);
        if (n == 0 || !is_letter_word(letter)) continue;
        const std::size_t end = i + w.size() + n;
        if (points_elsewhere(text, end)) continue;
        out.push_back(Reference{{i, end}, letter, false, true});
      }
      for (std::string_view w : kAppendix) {
        if (!word_at(text, i, w)) continue;
        std::size_t s = i + w.size(), e = s;
        while (e < be && is_ascii_alnum(text[e])) ++e;
        if (e == s || e - s > 4) continue;
        std::string_view id = text.substr(s, e - s);
        bool ok = is_letter_word(id) ? (id.size() == 1 || roman_value(id).has_value()) : true;
        for (char ch : id) ok = ok && (is_ascii_digit(ch) || is_ascii_upper(ch));
        if (!ok || points_elsewhere(text, e)) continue;
        std::string kind = ascii_lower(w.substr(0, w.size() - 1));
        out.push_back(Reference{{i, e}, kind + " " + ascii_lower(id), true, false});
      }
      for (std::string_view w : kSectionWords) {
        if (!word_at(text, i, w)) continue;
        if (statute_before(text, i)) break;
        std::size_t p = i + w.size();
        std::vector<Reference> list;
        std::size_t item_start = i;
        while (p < be) {
          std::string num;
          const std::size_t n = dotted_number(text.substr(p, be - p), num);
          if (n == 0) break;
          std::size_t e = p + n;
          std::string target = num;
          // "(a)", "(a)(ii)" directly after the number.
          std::string letter;
          std::size_t ln = paren_label(text.substr(e, be - e), letter);
          if (ln > 0) {
            target += "(" + letter + ")";
            e += ln;
            while (paren_label(text.substr(e, be - e), letter) > 0) {
              e += paren_label(text.substr(e, be - e), letter);
            }
          }
          // A number glued to letters or digits is not a section number.
          if (e < be && (is_ascii_alpha(text[e]) || (text[e] == '.' && e + 1 < be && is_ascii_digit(text[e + 1])))) {
            list.clear();
            break;
          }
          list.push_back(Reference{{item_start, e}, target, false, false});
          // A title in parentheses: "Section 8.1 (Liability Caps)".
          std::size_t q = e;
          if (q + 2 < be && text[q] == ' ' && text[q + 1] == '(' && is_ascii_upper(text[q + 2])) {
            const std::size_t close = find_before(text, ")", q, std::min(be, q + 80));
            if (close != std::string_view::npos) q = close + 1;
          }
          p = q;
          // Another number after ",", "and", "or", "through", "to", "-".
          std::size_t r = p;
          bool more = false;
          for (std::string_view sep : {", and ", ", or ", ", ", " and ", " or ", " through ",
                                       " to ", "-", "\u2013", " - "}) {
            if (word_at(text, r, sep) && r + sep.size() < be &&
                is_ascii_digit(text[r + sep.size()])) {
              r += sep.size();
              more = true;
              break;
            }
          }
          if (!more) break;
          p = r;
          item_start = r;
        }
        if (!list.empty() && !points_elsewhere(text, p)) {
          for (Reference& r : list) out.push_back(std::move(r));
        }
        break;
      }
    }
  }
  return out;
}

namespace {

// A number no contract section has: a part above 99 ("1798.100",
// "12.212") belongs to a statute or regulation.
bool statute_number(std::string_view label) {
  std::uint64_t v = 0;
  for (char c : label) {
    if (is_ascii_digit(c)) {
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
      if (v > 99) return true;
    } else if (c == '.') {
      v = 0;
    } else {
      break;
    }
  }
  return false;
}


bool contains(const std::vector<std::string>& sorted, const std::string& s) {
  return std::binary_search(sorted.begin(), sorted.end(), s);
}

}  // namespace

// See drafting.h.
std::string one_line(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::vector<Report> cross_references(const Source& src) {
  std::vector<Report> out;
  const std::vector<Reference> refs = find_references(src);
  if (refs.empty()) return out;
  const Numbering nb = find_numbering(src);
  // Section references: judged only when the document's numbering resolves
  // at least as many of them as it fails to, so a numbering this reader
  // cannot follow produces silence rather than a page of false findings.
  std::vector<const Reference*> broken_sections;
  std::size_t resolved = 0;
  // A reference deeper than any number the document shows ("section 4.4.5"
  // where sections go to 4.4 at most) points into another document.
  std::size_t depth = 0;
  for (const std::string& label : nb.labels) {
    const std::string base = label.substr(0, label.find('('));
    depth = std::max<std::size_t>(depth, std::count(base.begin(), base.end(), '.'));
  }
  for (const Reference& r : refs) {
    if (r.appendix || r.relative) continue;
    if (statute_number(r.target)) continue;
    const std::string target_base = r.target.substr(0, r.target.find('('));
    if (static_cast<std::size_t>(std::count(target_base.begin(), target_base.end(), '.')) > depth) {
      continue;
    }
    std::string base = r.target.substr(0, r.target.find('('));
    bool ok = nb.has_section(base);
    if (ok && base != r.target) {
      // Check only the first part level ("8.1(a)" of "8.1(a)(ii)"), and only
      // when the section has parts of the same style: a letter reference
      // against parts (a), (b)…, a roman one against (i), (ii)…, a number
      // against (1), (2)….
      std::string first = r.target.substr(0, r.target.find(')') + 1);
      std::string part = first.substr(base.size() + 1, first.size() - base.size() - 2);
      std::string style = "a";
      if (!part.empty() && is_ascii_digit(part[0])) {
        style = "1";
      } else if (part.size() > 1 && roman_value(part)) {
        style = "i";
      }
      if (nb.has_section(base + "(" + style + ")")) ok = nb.has_section(first);
    }
    if (ok) {
      ++resolved;
    } else {
      broken_sections.push_back(&r);
    }
  }
  std::vector<const Reference*> broken;
  // Top-level sections numbered 1 to N without a gap, N at least 5, are
  // numbering enough to judge even a reference the text never resolves.
  std::size_t run = 0;
  while (nb.has_section(std::to_string(run + 1))) ++run;
  const bool strong = run >= 5;
  if (nb.numbered >= 2 && (strong || (resolved >= 1 && resolved >= broken_sections.size()))) {
    broken = broken_sections;
  }
  // "subsection (b)": a lettered part of the section the reference sits in,
  // judged when that section has lettered parts.
  for (const Reference& r : refs) {
    if (!r.relative) continue;
    auto it =
        std::upper_bound(nb.starts.begin(), nb.starts.end(), r.span.start,
                         [](std::uint64_t at, const std::pair<std::uint64_t, std::size_t>& s) {
                           return at < s.first;
                         });
    if (it == nb.starts.begin()) continue;
    const std::string& section = nb.labels[std::prev(it)->second];
    const std::string style = r.target.size() > 1 && roman_value(r.target) ? "i" : "a";
    if (nb.has_section(section + "(" + style + ")") &&
        !nb.has_section(section + "(" + r.target + ")")) {
      broken.push_back(&r);
    }
  }
  // Appendix references: judged per kind, when the document holds at least
  // one appendix of that kind (those of a kind sort together).
  for (const Reference& r : refs) {
    if (!r.appendix) continue;
    const std::string kind = r.target.substr(0, r.target.find(' ') + 1);
    const auto first = std::lower_bound(nb.appendices.begin(), nb.appendices.end(), kind);
    const bool any = first != nb.appendices.end() && first->starts_with(kind);
    if (any && !contains(nb.appendices, r.target)) broken.push_back(&r);
  }
  std::sort(broken.begin(), broken.end(),
            [](const Reference* a, const Reference* b) { return a->span.start < b->span.start; });
  for (const Reference* r : broken) {
    Report rep;
    rep.span = r->span;
    const std::string written = one_line(slice(src.text, r->span));
    if (r->appendix) {
      const std::string kind = r->target.substr(0, r->target.find(' '));
      rep.message = std::string(written) + " points to no " + kind +
                    " of this document; correct the reference or add the " + kind + ".";
    } else if (r->relative) {
      rep.message = "\"" + std::string(written) +
                    "\" points to no part of the section it is in; correct the reference.";
    } else {
      rep.message = "\"" + std::string(written) + "\" points to no section " + r->target +
                    " of this document; correct the reference.";
    }
    out.push_back(std::move(rep));
  }
  return out;
}

}  // namespace brevix::core::drafting
