#include "brevix/core/scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "brevix/core/text.h"
#include "finalize.h"
#include "permute.h"

namespace brevix::core {

namespace {

constexpr double kSeverityWeight[] = {5.0, 3.0, 1.0};

// ASCII members of the word pattern's class [\w'’-]: 1 for \w characters, 2
// for the apostrophe and the hyphen, 0 outside the class.
constexpr std::array<std::uint8_t, 128> kAsciiWordClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      t[c] = 1;
    }
  }
  t['\''] = 2;
  t['-'] = 2;
  return t;
}();

int word_class(char32_t cp) {
  if (cp < 0x80) return kAsciiWordClass[cp];
  if (cp == 0x2019) return 2;
  return is_word_char(cp) ? 1 : 0;
}

// A finding's excerpt: its line without the white space at either end. Past
// kLongLine bytes (a whole text on one line, say) it is a window of about
// kExcerptWindow bytes around the finding, with "…" where the line is cut,
// so that findings on a huge line do not each copy all of it.
constexpr std::size_t kLongLine = 4096;
constexpr std::size_t kExcerptWindow = 1024;

std::string excerpt_of(std::string_view line, std::uint64_t at) {
  const std::string_view trimmed = trim(line);
  if (trimmed.size() <= kLongLine) return std::string(trimmed);
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - line.data());
  const std::size_t rel = std::min<std::size_t>(at > lead ? at - lead : 0, trimmed.size());
  std::size_t from = rel > kExcerptWindow / 2 ? rel - kExcerptWindow / 2 : 0;
  std::size_t to = std::min(trimmed.size(), from + kExcerptWindow);
  if (to == trimmed.size()) from = to > kExcerptWindow ? to - kExcerptWindow : 0;
  while (!is_char_boundary(trimmed, from)) ++from;
  while (!is_char_boundary(trimmed, to)) --to;
  std::string out;
  out.reserve(to - from + 2 * std::string_view("…").size());
  if (from > 0) out += "…";
  out.append(trimmed.substr(from, to - from));
  if (to < trimmed.size()) out += "…";
  return out;
}

}  // namespace

// The matches of \b[\w'’-]+\b, found without the regex engine: within a
// maximal run of class characters the only word boundaries are the edges of
// its \w characters, so a run holds exactly one match (from its first \w
// character to the end of its last) when it holds a \w character, and none
// otherwise.
std::uint64_t word_count(std::string_view text, const Document& doc) {
  std::vector<TextRange> code;
  for (const Block& b : doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) code.push_back(b.range);
  }
  std::uint64_t count = 0;
  std::size_t next_code = 0;  // runs come in text order, so one cursor suffices
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t first = std::string_view::npos;
    std::size_t last_end = 0;
    std::size_t len = 1;
    while (i < n) {
      const auto byte = static_cast<unsigned char>(text[i]);
      int cls;
      if (byte < 0x80) {
        cls = kAsciiWordClass[byte];
        len = 1;
      } else {
        const Decoded d = decode_utf8(text, i);
        cls = word_class(d.cp);
        len = d.len;
      }
      if (cls == 0) break;
      if (cls == 1) {
        if (first == std::string_view::npos) first = i;
        last_end = i + len;
      }
      i += len;
    }
    i += len;  // past the character that ended the run (or the text's end)
    if (first == std::string_view::npos) continue;
    while (next_code < code.size() && code[next_code].end < last_end) ++next_code;
    const bool in_code = next_code < code.size() && code[next_code].start <= first &&
                         last_end <= code[next_code].end;
    if (!in_code) ++count;
  }
  return count;
}

std::vector<std::uint64_t> line_starts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  starts.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  starts.push_back(0);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* nl = std::memchr(p, '\n', end - p);
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    starts.push_back(p - text.data());
  }
  return starts;
}

std::pair<std::uint64_t, std::uint64_t> location(std::string_view text,
                                                 const std::vector<std::uint64_t>& starts,
                                                 std::uint64_t offset) {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  std::uint64_t k = std::max<std::uint64_t>(1, it - starts.begin());
  std::uint64_t line_start = starts[k - 1];
  return {k, 1 + utf16_length(text.substr(line_start, offset - line_start))};
}

double finding_weight(const Diagnostic& d) {
  if (d.intent != Intent::Detection) return 0.0;
  double w = d.weight ? static_cast<double>(*d.weight) : 1.0;
  double c = (d.tier == Tier::Inferential && d.confidence) ? *d.confidence : 1.0;
  return c * (w * kSeverityWeight[static_cast<int>(d.severity)]);
}

std::int32_t score(double weighted_total, std::uint64_t words) {
  const double n = words == 0 ? 1.0 : static_cast<double>(words);
  const double x = (weighted_total / n) * -1000.0 / 100.0;
  const double s = std::round(100.0 * std::exp(x));  // halves away from zero
  if (std::isnan(s)) return 0;
  return static_cast<std::int32_t>(std::min(s, 100.0));
}

LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc) {
  const std::uint64_t words = word_count(text, doc);
  return finalize(text, std::move(diagnostics), doc, words);
}

LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc, std::uint64_t words) {
  // Diagnostics are large; sort their positions, then move each once.
  std::vector<std::size_t> order(diagnostics.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TextRange& x = diagnostics[a].span;
    const TextRange& y = diagnostics[b].span;
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
  permute(diagnostics, order);
  std::uint64_t sentences = 0;
  for (const Block& b : doc.blocks) sentences += b.sentences.size();
  return finalize_counted(text, std::move(diagnostics), sentences, words);
}

std::string Excerpts::at(std::uint64_t offset) {
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, text_.size()));
  if (!have_line_ || at < line_start_ || at > line_end_) {
    // The line starts after the last "\n" before the finding; a finding past
    // the previous line looks back only as far as that line's "\n".
    const std::size_t floor = have_line_ && at > line_end_ ? static_cast<std::size_t>(line_end_) : 0;
    const void* nl = at > floor ? memrchr(text_.data() + floor, '\n', at - floor) : nullptr;
    line_start_ = nl ? static_cast<const char*>(nl) - text_.data() + 1 : 0;
    const void* end = std::memchr(text_.data() + at, '\n', text_.size() - at);
    line_end_ = end ? static_cast<const char*>(end) - text_.data() : text_.size();
    have_line_ = true;
  }
  return excerpt_of(text_.substr(line_start_, line_end_ - line_start_), at - line_start_);
}

LintResult finalize_counted(std::string_view text, std::vector<Diagnostic> diagnostics,
                            std::uint64_t sentences, std::uint64_t words, bool excerpts) {
  const std::vector<std::uint64_t> starts = line_starts(text);
  auto line_index = [&](std::uint64_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                    starts.begin()) - 1;
  };
  // Findings come in text order, so each column is counted on from the
  // previous finding's on the same line: a long line is walked once, not
  // once per finding.
  std::size_t cur_line = starts.size();
  std::uint64_t cur_offset = 0;
  std::uint64_t cur_column = 1;
  double weighted = 0.0;
  for (Diagnostic& d : diagnostics) {
    const std::size_t k = line_index(d.span.start);
    if (k != cur_line || d.span.start < cur_offset) {
      cur_line = k;
      cur_offset = starts[k];
      cur_column = 1;
    }
    cur_column += utf16_length(text.substr(cur_offset, d.span.start - cur_offset));
    cur_offset = d.span.start;
    d.line = k + 1;
    d.column = cur_column;
    const std::size_t ke = line_index(d.span.end);
    d.end_line = ke + 1;
    d.end_column = ke == k ? cur_column + utf16_length(text.substr(d.span.start, d.span.end - d.span.start))
                           : 1 + utf16_length(text.substr(starts[ke], d.span.end - starts[ke]));
    const std::uint64_t le = k + 1 < starts.size() ? starts[k + 1] - 1 : text.size();
    if (excerpts) d.excerpt = excerpt_of(text.substr(starts[k], le - starts[k]), d.span.start - starts[k]);
    weighted += finding_weight(d);
  }
  LintResult result;
  result.stats.word_count = words;
  result.stats.sentence_count = sentences;
  result.stats.score = score(weighted, result.stats.word_count);
  result.diagnostics = std::move(diagnostics);
  return result;
}

}  // namespace brevix::core
