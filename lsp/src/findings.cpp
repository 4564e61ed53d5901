/*
 * Turns findings, which carry byte offsets, into what the protocol sends: JSON diagnostics with
 * line and character ranges, and a title with the score. It also computes edits as byte ranges of
 * the text they apply to, either inserting a directive that silences a rule or reducing two texts
 * to one replacement. Nothing is kept between calls, so offsets must belong to the same text as
 * the index or view passed with them.
 */
#include "brevix/lsp/findings.h"

#include <algorithm>

namespace brevix::lsp {

int lsp_severity(core::Severity severity) {
  switch (severity) {
    case core::Severity::Error: return 1;
    case core::Severity::Warning: return 2;
    case core::Severity::Suggestion: return 3;
  }
  // A value outside the enumerators above is shown as a warning.
  return 2;
}

std::string diagnostic_message(const core::Diagnostic& d, bool whole_document) {
  std::string out = d.message;
  if (d.suggestion && !d.suggestion->empty()) out += " " + *d.suggestion;
  if (whole_document) out += " (about the whole document)";
  return out;
}

std::vector<Range> diagnostic_ranges(const std::vector<core::Diagnostic>& diagnostics, const LineIndex& index,
                                     PositionEncoding enc) {
  std::vector<std::uint64_t> offsets;
  offsets.reserve(diagnostics.size() * 2);
  for (const core::Diagnostic& d : diagnostics) {
    offsets.push_back(d.span.start);
    offsets.push_back(d.span.end);
  }
  // positions() needs ascending offsets, while findings may come in another order, overlap or
  // share ends. Sorting and removing duplicates lets one pass serve them all, and since every
  // offset looked up below was put in the list, lower_bound lands exactly on it.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const std::vector<Position> at = index.positions(offsets, enc);
  auto find = [&](std::uint64_t offset) {
    return at[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin())];
  };
  std::vector<Range> out;
  out.reserve(diagnostics.size());
  for (const core::Diagnostic& d : diagnostics) out.push_back({find(d.span.start), find(d.span.end)});
  return out;
}

nlohmann::json to_json(Range range) {
  return {{"start", {{"line", range.start.line}, {"character", range.start.character}}},
          {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

nlohmann::json to_lsp_diagnostic(const core::Diagnostic& d, Range range, bool whole_document) {
  return {{"range", to_json(range)},
          {"severity", lsp_severity(d.severity)},
          {"code", d.rule_id},
          {"source", "brevix"},
          {"message", diagnostic_message(d, whole_document)}};
}

ByteEdit silence_edit(std::string_view text, std::string_view rule_id, std::uint64_t at, bool markdown,
                      bool whole_document) {
  const std::string rule(rule_id);
  auto directive = [&](std::string_view word) {
    return markdown ? "<!-- " + std::string(word) + " " + rule + " -->" : std::string(word) + " " + rule;
  };
  if (whole_document) return {0, 0, directive("brevix-disable-file") + "\n\n"};
  at = std::min<std::uint64_t>(at, text.size());
  // The search starts one byte before `at`, so a finding that begins on a line feed belongs to the
  // line it ends. Zero is handled apart because `at - 1` would wrap around. In "ab\ncd" with `at`
  // 4, the line feed is found at 2 and the line starts at 3.
  const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::uint64_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t indent_end = line_start;
  while (indent_end < text.size() && (text[indent_end] == ' ' || text[indent_end] == '\t')) ++indent_end;
  const std::string indent(text.substr(line_start, indent_end - line_start));
  // The line opens a paragraph when it is the first or follows a blank line.
  bool opens = line_start == 0;
  if (!opens) {
    const std::size_t prev_end = line_start - 1;  // the '\n' ending the line before
    const std::size_t prev_nl = prev_end == 0 ? std::string_view::npos : text.rfind('\n', prev_end - 1);
    const std::size_t prev_start = prev_nl == std::string_view::npos ? 0 : prev_nl + 1;
    opens = text.substr(prev_start, prev_end - prev_start).find_first_not_of(" \t\r") == std::string_view::npos;
  }
  // The line ending is copied from the line before; on the first line there is none to copy, and
  // LF is used.
  const bool crlf = line_start >= 2 && text[line_start - 2] == '\r';
  const std::string eol = crlf ? "\r\n" : "\n";
  return {line_start, line_start,
          indent + directive("brevix-disable-next-line") + eol + (markdown && opens ? eol : "")};
}

ByteEdit difference(std::string_view before, std::string_view after) {
  std::size_t head = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (head < shorter && before[head] == after[head]) ++head;
  // Cut on character boundaries so the edit's ends are positions of both texts.
  while (head > 0 && head < before.size() && (static_cast<unsigned char>(before[head]) & 0xC0) == 0x80) --head;
  // The tail may not reach into the head, or the same bytes would count twice: from "aa" to "aaa"
  // the head is 2, the tail is held at 0, and the edit inserts "a" at byte 2.
  std::size_t tail = 0;
  while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  while (tail > 0 && (static_cast<unsigned char>(before[before.size() - tail]) & 0xC0) == 0x80) --tail;
  // From "é" (C3 A9) to "è" (C3 A8) the head backs up from 1 to 0, so bytes [0, 2) are replaced
  // whole.
  return {head, before.size() - tail, std::string(after.substr(head, after.size() - tail - head))};
}

std::string score_title(const core::LintResult& result) {
  std::size_t n = result.diagnostics.size();
  // Findings counted in `omitted` are not in `diagnostics`, so they are added to the total.
  for (const auto& [rule, count] : result.omitted) n += count;
  return "Human-likeness " + std::to_string(result.stats.score) + "/100 · " + std::to_string(n) +
         (n == 1 ? " finding" : " findings");
}

}  // namespace brevix::lsp
