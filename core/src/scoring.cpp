#include "brevix/core/scoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"

namespace brevix::core {

namespace {

constexpr double kSeverityWeight[] = {5.0, 3.0, 1.0};

const Regex& word_regex() {
  static const Regex re = Regex::compile_or_die("(?u)\\b[\\w'\u2019-]+\\b", "word regex");
  return re;
}

}  // namespace

std::uint64_t word_count(std::string_view text, const Document& doc) {
  std::vector<TextRange> code;
  for (const Block& b : doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) code.push_back(b.range);
  }
  std::uint64_t count = 0;
  std::size_t next_code = 0;  // matches come in text order, so one cursor suffices
  word_regex().for_each_span(text, 0, [&](Span m) {
    while (next_code < code.size() && code[next_code].end < m.end) ++next_code;
    bool in_code = next_code < code.size() && code[next_code].start <= m.start &&
                   m.end <= code[next_code].end;
    if (!in_code) ++count;
    return true;
  });
  return count;
}

std::vector<std::uint64_t> line_starts(std::string_view text) {
  std::vector<std::uint64_t> starts{0};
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

std::int32_t score(double weighted_total, std::uint64_t words) {
  const double n = words == 0 ? 1.0 : static_cast<double>(words);
  const double x = (weighted_total / n) * -1000.0 / 100.0;
  const double s = std::round(100.0 * std::exp(x));  // halves away from zero
  if (std::isnan(s)) return 0;
  return static_cast<std::int32_t>(std::min(s, 100.0));
}

LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     if (a.span.start != b.span.start) return a.span.start < b.span.start;
                     return a.span.end < b.span.end;
                   });
  const std::vector<std::uint64_t> starts = line_starts(text);
  double weighted = 0.0;
  for (Diagnostic& d : diagnostics) {
    auto [line, column] = location(text, starts, d.span.start);
    auto [end_line, end_column] = location(text, starts, d.span.end);
    d.line = line;
    d.column = column;
    d.end_line = end_line;
    d.end_column = end_column;
    std::uint64_t ls = starts[line - 1];
    std::uint64_t le = line < starts.size() ? starts[line] - 1 : text.size();
    d.excerpt = std::string(trim(text.substr(ls, le - ls)));
    if (d.intent == Intent::Detection) {
      double w = d.weight ? static_cast<double>(*d.weight) : 1.0;
      double c = (d.tier == Tier::Inferential && d.confidence) ? *d.confidence : 1.0;
      weighted += c * (w * kSeverityWeight[static_cast<int>(d.severity)]);
    }
  }
  LintResult result;
  result.stats.word_count = word_count(text, doc);
  for (const Block& b : doc.blocks) result.stats.sentence_count += b.sentences.size();
  result.stats.score = score(weighted, result.stats.word_count);
  result.diagnostics = std::move(diagnostics);
  return result;
}

}  // namespace brevix::core
