// Markdown block extraction.
//
// cmark-gfm (CommonMark with only the pipe-table extension) supplies the
// block tree, the lines each block occupies and the text it gathered for each
// leaf block. The byte ranges are worked out here from the source lines: the
// parser's own inline positions are not usable (code spans lose their
// backticks, columns drift on continuation lines, soft breaks carry none).
//
// A prose block runs from the first to the last character of its inline
// content: markers on its first line ("# ", "> ", "- ") are outside it, and
// markers on its continuation lines ("> " of a quote) are inside. A code
// block is whole, fences or indentation included. Tables, HTML blocks and
// thematic breaks give no block.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/text.h"
#include "markdown_scan.h"

namespace brevix::core {
namespace detail {
namespace {

// White space as CommonMark trims it around lines and paragraphs.
bool is_md_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_start_md(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_md_space(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim_md(std::string_view s) {
  s = trim_start_md(s);
  std::size_t n = s.size();
  while (n > 0 && is_md_space(s[n - 1])) --n;
  return s.substr(0, n);
}

// Line n (1-based) of the parser's input, ending as the parser ends lines: at
// "\n", "\r\n" or a lone "\r". A final line ending starts no further line.
class Lines {
 public:
  explicit Lines(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      starts_.push_back(i);
      std::size_t j = i;
      while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
      ends_.push_back(j);
      if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
      i = j + 1;
    }
  }
  bool valid(int line) const {
    return line >= 1 && static_cast<std::size_t>(line) <= starts_.size();
  }
  std::size_t start(int line) const { return starts_[line - 1]; }
  // Offset just before the line ending.
  std::size_t end(int line) const { return ends_[line - 1]; }

 private:
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> ends_;
};

// The text the parser keeps for a leaf block: one line of source per "\n"-
// ended piece (a last piece without "\n" counts too).
std::size_t count_lines(std::string_view content) {
  std::size_t n = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  if (!content.empty() && content.back() != '\n') ++n;
  return n;
}

std::string_view last_line_of(std::string_view content) {
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  std::size_t nl = content.rfind('\n');
  return nl == std::string_view::npos ? content : content.substr(nl + 1);
}

std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct IterFree {
  void operator()(cmark_iter* it) const { cmark_iter_free(it); }
};

cmark_syntax_extension* table_extension() {
  static cmark_syntax_extension* const ext = [] {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* e = cmark_find_syntax_extension("table");
    if (e == nullptr) fatal("markdown: the CommonMark table extension is not available");
    return e;
  }();
  return ext;
}

// True when `line`, past its container markers, is a run of at least
// `length` fence characters `c` and nothing else but white space.
bool closes_fence(std::string_view line, char c, int length) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>')) ++i;
  std::size_t run = 0;
  while (i + run < line.size() && line[i + run] == c) ++run;
  return c != 0 && run >= static_cast<std::size_t>(std::max(length, 1)) &&
         trim_md(line.substr(i + run)).empty();
}

// The line on which the block after `node` in document order starts, or 0
// when none follows.
int next_block_line(cmark_node* node) {
  for (cmark_node* n = node; n != nullptr; n = cmark_node_parent(n)) {
    cmark_node* next = cmark_node_next(n);
    if (next == nullptr) continue;
    const int line = cmark_node_get_start_line(next);
    if (line == 0 && cmark_node_next(next) != nullptr) {
      // Lines above a table's header row start where the table does.
      return cmark_node_get_start_line(cmark_node_next(next));
    }
    return line;
  }
  return 0;
}

class Scanner {
 public:
  Scanner(std::string_view src, std::size_t limit) : src_(src), limit_(limit), lines_(src) {}

  MarkdownScan run(cmark_node* root);

 private:
  BlockKind container_kind() const {
    if (containers_.empty()) return BlockKind::Paragraph;
    return containers_.back() == kItem ? BlockKind::ListItem : BlockKind::BlockQuote;
  }

  void paragraph(cmark_node* node);
  void heading(cmark_node* node);
  void code_block(cmark_node* node);
  void prose(std::string_view content, int last_line, BlockKind kind);
  std::size_t trim_end_from(std::size_t start, std::size_t end) const {
    while (end > start && is_md_space(src_[end - 1])) --end;
    return end;
  }
  std::string_view line_text(int line) const {
    return src_.substr(lines_.start(line), lines_.end(line) - lines_.start(line));
  }
  bool source_has(std::size_t at, std::string_view piece) const {
    return at <= src_.size() && src_.size() - at >= piece.size() &&
           src_.compare(at, piece.size(), piece) == 0;
  }
  void emit(BlockKind kind, std::size_t start, std::size_t end);

  static constexpr unsigned char kItem = 0;
  static constexpr unsigned char kQuote = 1;

  std::string_view src_;  // the parser's input
  std::size_t limit_;     // length of the linted text, a prefix of src_
  Lines lines_;
  std::vector<unsigned char> containers_;
  MarkdownScan result_;
};

MarkdownScan Scanner::run(cmark_node* root) {
  std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(root));
  cmark_node* skip = nullptr;  // a node whose subtree is being passed over
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(it.get());
    if (skip != nullptr) {
      if (ev == CMARK_EVENT_EXIT && node == skip) skip = nullptr;
      continue;
    }
    const cmark_node_type type = cmark_node_get_type(node);
    if (ev == CMARK_EVENT_EXIT) {
      if (type == CMARK_NODE_ITEM || type == CMARK_NODE_BLOCK_QUOTE) {
        if (!containers_.empty()) containers_.pop_back();
      }
      continue;
    }
    switch (type) {
      case CMARK_NODE_ITEM:
        containers_.push_back(kItem);
        break;
      case CMARK_NODE_BLOCK_QUOTE:
        containers_.push_back(kQuote);
        break;
      case CMARK_NODE_PARAGRAPH:
        paragraph(node);
        skip = node;
        break;
      case CMARK_NODE_HEADING:
        heading(node);
        skip = node;
        break;
      case CMARK_NODE_CODE_BLOCK:
        code_block(node);  // a leaf: no exit event follows
        break;
      default:
        // Tables (the only extension's blocks) are passed over whole; lists
        // and the document are walked into; HTML blocks and thematic breaks
        // are leaves that give nothing.
        if (cmark_node_get_syntax_extension(node) != nullptr && cmark_node_first_child(node)) {
          skip = node;
        }
        break;
    }
  }
  return std::move(result_);
}

void Scanner::paragraph(cmark_node* node) {
  const std::string_view content = view(cmark_node_get_string_content(node));
  int last_line = cmark_node_get_end_line(node);
  if (cmark_node_get_start_line(node) == 0) {
    // The lines above a table's header row: the table took the row and left
    // the rest as a paragraph with no position. It ends on the line before
    // the header row, which is two lines above the first body row, or one
    // line above the end of a table without body rows.
    cmark_node* table = cmark_node_next(node);
    if (table == nullptr || cmark_node_get_syntax_extension(table) == nullptr ||
        cmark_node_first_child(table) == nullptr) {
      ++result_.unverified;
      return;
    }
    cmark_node* body = cmark_node_next(cmark_node_first_child(table));
    const int header = body != nullptr ? cmark_node_get_start_line(body) - 2
                                       : cmark_node_get_end_line(table) - 1;
    last_line = header - 1;
  }
  prose(content, last_line, container_kind());
}

void Scanner::heading(cmark_node* node) {
  const int first = cmark_node_get_start_line(node);
  const int last = cmark_node_get_end_line(node);
  if (first != last) {
    // A setext heading. The parser closes it while reading the line after its
    // underline and records that line as its end, so its text ends two lines
    // above. (The input always has a line after the text; see scan_markdown.)
    prose(view(cmark_node_get_string_content(node)), last - 2, BlockKind::Heading);
    return;
  }
  // An ATX heading: its text follows the opening run of "#" and the white
  // space after it, and stops before a closing run of "#" that follows white
  // space. The parser's copy of that text is not read: for an empty heading
  // it is not terminated.
  if (!lines_.valid(first)) {
    ++result_.unverified;
    return;
  }
  const std::size_t ls = lines_.start(first), le = lines_.end(first);
  std::size_t at = ls + static_cast<std::size_t>(std::max(cmark_node_get_start_column(node), 1)) - 1;
  if (at >= le || src_[at] != '#') {
    ++result_.unverified;
    return;
  }
  while (at < le && src_[at] == '#') ++at;
  while (at < le && is_md_space(src_[at])) ++at;
  std::size_t end = trim_end_from(at, le);
  std::size_t hashes = end;
  while (hashes > at && src_[hashes - 1] == '#') --hashes;
  if (hashes < end && (hashes == at || src_[hashes - 1] == ' ' || src_[hashes - 1] == '\t')) {
    end = trim_end_from(at, hashes);
  }
  emit(BlockKind::Heading, at, end);
}

void Scanner::code_block(cmark_node* node) {
  const int first = cmark_node_get_start_line(node);
  const int last_reported = cmark_node_get_end_line(node);
  if (!lines_.valid(first) || !lines_.valid(last_reported) || last_reported < first) {
    ++result_.unverified;
    return;
  }
  const std::string_view literal = view(cmark_node_get_literal(node));
  const auto n = static_cast<int>(std::min<std::size_t>(count_lines(literal), 1 << 30));
  const std::size_t ls = lines_.start(first), le = lines_.end(first);
  std::size_t start = ls + static_cast<std::size_t>(std::max(cmark_node_get_start_column(node), 1)) - 1;
  int fence_length = 0, fence_offset = 0;
  char fence_char = 0;
  int last;
  if (cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char)) {
    // From the opening fence to the closing one; an unclosed fence runs to
    // the end of its container, less trailing blank lines.
    if (start >= le || src_[start] != fence_char) {
      ++result_.unverified;
      start = ls;
      while (start < le && is_md_space(src_[start])) ++start;
    }
    last = last_reported;
    if (last == first + n + 1 &&
        (!closes_fence(line_text(last), fence_char, fence_length) ||
         next_block_line(node) == last)) {
      // The parser records the line that ended the container of an unclosed
      // fence, not its own last line. That line holds no closing fence, or
      // what looks like one opens the next block.
      last = first + n;
    } else if (last > first + n + 1 || last < first + n) {
      ++result_.unverified;
      last = std::clamp(last, first, first + n + 1);
    }
  } else {
    // The parser starts an indented block after its indentation; the block
    // includes it. Its text ends on its last non-blank line.
    start = std::min(start, le);
    while (start > ls && (src_[start - 1] == ' ' || src_[start - 1] == '\t')) --start;
    last = first + std::max(n, 1) - 1;
    if (last > last_reported) {
      ++result_.unverified;
      last = last_reported;
    }
    const std::string_view piece = trim_md(last_line_of(literal));
    const std::size_t end = trim_end_from(start, lines_.end(last));
    if (end - start < piece.size() || !source_has(end - piece.size(), piece)) ++result_.unverified;
  }
  emit(BlockKind::CodeBlock, start, trim_end_from(start, lines_.end(last)));
}

// A paragraph or setext heading whose gathered text `content` holds one line
// for each source line up to `last_line`. Lines emptied by link reference
// definitions taken out of the text carry nothing.
void Scanner::prose(std::string_view content, int last_line, BlockKind kind) {
  const std::size_t n = count_lines(content);
  if (n == 0 || n > static_cast<std::size_t>(std::max(last_line, 0))) {
    if (n != 0) ++result_.unverified;
    return;
  }
  int first_line = last_line - static_cast<int>(n) + 1;
  std::string_view rest = content, first_piece;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    first_piece = trim_md(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!first_piece.empty()) break;
    ++first_line;
  }
  if (first_piece.empty()) return;
  if (!lines_.valid(first_line) || !lines_.valid(last_line) || first_line > last_line) {
    ++result_.unverified;
    return;
  }

  // The first line's text is the tail of its source line: everything before
  // it there is markers and indentation. (Trailing white space is compared
  // without: the lines a table leaves behind come trimmed.)
  const std::size_t ls = lines_.start(first_line);
  const std::size_t le = trim_end_from(ls, lines_.end(first_line));
  std::size_t start;
  if (le - ls >= first_piece.size() && source_has(le - first_piece.size(), first_piece)) {
    start = le - first_piece.size();
  } else {
    ++result_.unverified;
    start = ls;
    while (start < le && is_md_space(src_[start])) ++start;
  }

  const std::size_t end = trim_end_from(start, lines_.end(last_line));
  const std::string_view last_piece = trim_md(last_line_of(content));
  if (end - start < last_piece.size() || !source_has(end - last_piece.size(), last_piece)) {
    ++result_.unverified;
  }
  emit(kind, start, end);
}

void Scanner::emit(BlockKind kind, std::size_t start, std::size_t end) {
  end = std::min(end, limit_);
  if (!result_.blocks.empty() && start < result_.blocks.back().second.end) {
    ++result_.unverified;
    start = result_.blocks.back().second.end;
  }
  while (start < end && !is_char_boundary(src_.substr(0, limit_), start)) ++start;
  while (end > start && !is_char_boundary(src_.substr(0, limit_), end)) --end;
  if (start >= end) return;
  result_.blocks.emplace_back(kind, TextRange{start, end});
}

// The parser builds a node for every cell of a table and pads each short row
// with empty cells up to the header's width, so a wide delimiter row above
// many short lines costs width × lines nodes: 100 KB of such text would take
// gigabytes. Tables are charged, in source order, width × the lines up to the
// next blank line, against a budget proportional to the text; a table past
// it loses its delimiter row (in the parser's copy only) and is read as the
// paragraph it would be without the table extension. Real tables stay well
// within the budget, since each of their cells takes at least one byte.
void limit_tables(std::string& src) {
  // The parser also appends each cell of a row by walking the row's list of
  // cells, so a row costs the square of its cells: one line of 60,000 cells
  // would take a minute. Past kMaxCellsPerRow pipes on a line, the rest
  // stand for themselves only in the text, not in the parser's copy: in a
  // delimiter row they become "-" (its last cell stays a delimiter cell, so
  // a wide table stays a table), elsewhere the one-byte stand-in. The line
  // stays in the block it was in.
  constexpr std::size_t kMaxCellsPerRow = 128;
  for (std::size_t start = 0; start < src.size();) {
    std::size_t end = src.find('\n', start);
    if (end == std::string::npos) end = src.size();
    std::size_t pipes = 0;
    bool delimiter_like = true;
    for (std::size_t k = start; k < end; ++k) {
      const char c = src[k];
      pipes += c == '|';
      delimiter_like = delimiter_like && (c == '|' || c == '-' || c == ':' || c == ' ' || c == '\t' || c == '>');
    }
    if (pipes > kMaxCellsPerRow) {
      for (std::size_t k = start, seen = 0; k < end; ++k) {
        if (src[k] == '|' && ++seen > kMaxCellsPerRow) src[k] = delimiter_like ? '-' : '\x1A';
      }
    }
    start = end + 1;
  }
  const Lines lines(src);
  const auto is_blank = [&](int line) {
    for (std::size_t i = lines.start(line); i < lines.end(line); ++i) {
      if (!is_md_space(src[i]) && src[i] != '>') return false;
    }
    return true;
  };
  int count = 0;
  while (lines.valid(count + 1)) ++count;
  // next_blank[i]: the first blank line after line i (count + 1 when none).
  std::vector<int> next_blank(static_cast<std::size_t>(count) + 2, count + 1);
  for (int i = count - 1; i >= 1; --i) {
    next_blank[i] = is_blank(i + 1) ? i + 1 : next_blank[i + 1];
  }
  const std::size_t budget = 100'000 + src.size() / 2;
  std::size_t spent = 0;
  for (int i = 1; i <= count; ++i) {
    std::size_t at = lines.start(i);
    const std::size_t end = lines.end(i);
    while (at < end && (src[at] == ' ' || src[at] == '\t' || src[at] == '>')) ++at;
    std::size_t pipes = 0, dashes = 0, first_dash = end;
    bool delimiter = at < end;
    for (std::size_t k = at; k < end && delimiter; ++k) {
      const char c = src[k];
      if (c == '|') {
        ++pipes;
      } else if (c == '-') {
        if (dashes++ == 0) first_dash = k;
      } else if (c != ':' && c != ' ' && c != '\t') {
        delimiter = false;
      }
    }
    if (!delimiter || pipes == 0 || dashes == 0) continue;
    const std::size_t cost = (pipes + 1) * static_cast<std::size_t>(next_blank[i] - i + 1);
    if (spent + cost > budget) {
      src[first_dash] = '\x1A';
    } else {
      spent += cost;
    }
  }
}

}  // namespace

// The first place at or after `from` where a piece of the text may end: the
// start of a line that begins with an ASCII letter right after an empty line.
// No container (list item, block quote) and no paragraph, table or indented
// code continues past such a line, so the blocks before it are the same
// whether or not the parser sees what follows. Only a fenced code block or
// an HTML block (<pre>, <!-- ...) that is still open would run on into it;
// parse_piece checks for those. npos when there is none.
std::size_t next_piece_end(std::string_view src, std::size_t from) {
  for (std::size_t at = std::max<std::size_t>(from, 2); at < src.size();) {
    const std::size_t gap = src.find("\n\n", at - 2);
    if (gap == std::string_view::npos || gap + 2 >= src.size()) return std::string_view::npos;
    const std::size_t line = gap + 2;
    const char c = src[line];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return line;
    at = line + 1;
  }
  return std::string_view::npos;
}

// The last place in (from, to] where a piece may end (see next_piece_end);
// npos when there is none.
std::size_t last_piece_end(std::string_view src, std::size_t from, std::size_t to) {
  for (std::size_t at = std::min(to, src.size() - 1); at > from + 1 && at >= 2;) {
    const std::size_t gap = src.rfind("\n\n", at - 2);
    if (gap == std::string_view::npos || gap + 2 <= from) return std::string_view::npos;
    const std::size_t line = gap + 2;
    const char c = src[line];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return line;
    at = gap + 1;
  }
  return std::string_view::npos;
}

// Parses `src` whole; `limit` is how much of it is the linted text.
// With `check_end`, the piece must end with no fenced code or HTML block
// reaching its last two lines (one may still be open): nullopt when one
// does, with the offset in `src` of the line that block starts on in
// `open_at`.
std::optional<MarkdownScan> parse_piece(std::string_view src, std::size_t limit, bool check_end,
                                        std::size_t* open_at) {
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) fatal("markdown: out of memory");
  cmark_parser_attach_syntax_extension(parser.get(), table_extension());
  cmark_parser_feed(parser.get(), src.data(), src.size());
  std::unique_ptr<cmark_node, NodeFree> root(cmark_parser_finish(parser.get()));
  if (!root) fatal("markdown: out of memory");
  if (check_end) {
    const int last_line = static_cast<int>(std::count(src.begin(), src.end(), '\n'));
    for (cmark_node* n = cmark_node_last_child(root.get()); n != nullptr; n = cmark_node_last_child(n)) {
      const cmark_node_type type = cmark_node_get_type(n);
      if ((type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK) &&
          cmark_node_get_end_line(n) >= last_line - 1) {
        if (open_at) {
          // The parser's lines end at "\n", "\r\n" or "\r".
          const int first = cmark_node_get_start_line(n);
          std::size_t at = 0;
          for (int line = 1; line < first && at < src.size(); ++line) {
            at = std::min(src.find_first_of("\r\n", at), src.size());
            at += at + 1 < src.size() && src[at] == '\r' && src[at + 1] == '\n' ? 2 : 1;
          }
          *open_at = std::min(at, src.size());
        }
        return std::nullopt;
      }
    }
  }
  return Scanner(src, limit).run(root.get());
}

MarkdownScan scan_markdown(std::string_view text) { return scan_markdown(text, 64 << 10); }

// A long text is parsed in pieces of about `piece_bytes`, each ending where
// next_piece_end allows, so the parser's tree (several times the size of the
// text it holds) is only ever that of one piece. A piece whose end turns out
// to lie inside an open code or HTML block is parsed again once ending at the
// last place before that block, so the block starts the next piece; when
// that fails too, or there is no such place, with the next place twice as
// far on, so a text where no place works still costs linear time.
MarkdownScan scan_markdown(std::string_view text, std::size_t piece_bytes) {
  if (text.empty()) return {};
  // The parser turns each NUL into U+FFFD, which would shift every later
  // offset on its line; a one-byte stand-in that reads the same way (neither
  // space nor punctuation) keeps offsets aligned. A blank line after the text
  // makes the parser close every block on a line it has read, so a setext
  // heading's recorded end is always the line after its underline.
  std::string src;
  src.reserve(text.size() + 2);
  src.assign(text);
  std::replace(src.begin(), src.end(), '\0', '\x1A');
  src += src.back() == '\n' ? "\n" : "\n\n";
  limit_tables(src);

  const std::string_view all = src;
  MarkdownScan out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t reach = std::max<std::size_t>(piece_bytes, 1);
    std::optional<MarkdownScan> piece;
    std::size_t end = all.size();
    std::size_t before = std::string_view::npos;  // the place before an open block, when tried next
    bool tried_before = false;
    while (!piece) {
      if (before != std::string_view::npos) {
        end = before;
      } else {
        end = start + reach < all.size() ? next_piece_end(all, start + reach) : std::string_view::npos;
        if (end == std::string_view::npos) end = all.size();
        reach *= 2;
      }
      const std::size_t limit = std::min(end, text.size()) - std::min(start, text.size());
      std::size_t open_at = 0;
      piece = parse_piece(all.substr(start, end - start), limit, end < all.size(), &open_at);
      // One try before the open block: a place there may lie inside an
      // earlier block, and walking back block by block would parse the
      // piece again for each.
      before = std::string_view::npos;
      if (!piece && !tried_before) {
        before = last_piece_end(all, start, std::min(start + open_at, end - 1));
        tried_before = true;
      }
    }
    for (auto& [kind, range] : piece->blocks) {
      out.blocks.emplace_back(kind, TextRange{range.start + start, range.end + start});
    }
    out.unverified += piece->unverified;
    start = end;
  }
  return out;
}

}  // namespace detail

std::vector<BlockSpan> markdown_blocks(std::string_view text) {
  return detail::scan_markdown(text).blocks;
}

}  // namespace brevix::core
