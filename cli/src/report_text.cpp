// The text report: compiler-style lines with the source line and a caret
// span under each finding, then the file's score.
#include "report.h"

#include <algorithm>

#include "brevix/core/scoring.h"
#include "brevix/core/text.h"
#include "display_width.h"

namespace brevix::cli {

namespace {

using core::Diagnostic;
using core::Severity;

constexpr std::size_t kMaxLineWidth = 120;  // code points shown of one source line
constexpr std::size_t kContext = 40;         // code points kept on each side of a long span

struct Ansi {
  bool on;
  std::string wrap(std::string_view code, std::string_view s) const {
    if (!on) return std::string(s);
    return "\x1b[" + std::string(code) + "m" + std::string(s) + "\x1b[0m";
  }
};

std::string_view severity_color(Severity s) {
  switch (s) {
    case Severity::Error: return "1;31";
    case Severity::Warning: return "1;33";
    case Severity::Suggestion: return "1;36";
  }
  return "0";
}

std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Byte offsets of each character of `s`, and the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); i += core::decode_utf8(s, i).len) out.push_back(i);
  out.push_back(s.size());
  return out;
}

// A character of a source line as the terminal should see it: control
// characters become their visible pictures (U+2400 block), so a linted file
// cannot move the cursor or change colours.
struct Shown {
  std::string text;
  int width;
};

Shown shown_char(std::string_view ch) {
  const char32_t cp = core::decode_utf8(ch, 0).cp;
  std::string out;
  if (cp < 0x20) {
    core::append_utf8(out, 0x2400 + cp);
    return {out, 1};
  }
  if (cp == 0x7F) {
    core::append_utf8(out, 0x2421);
    return {out, 1};
  }
  if (cp >= 0x80 && cp < 0xA0) {
    core::append_utf8(out, 0xFFFD);
    return {out, 1};
  }
  return {std::string(ch), display_width(cp)};
}

// The source line of `d` with a caret line under its span (on that line).
// `starts` are the text's line starts. A line wider than kMaxLineWidth shows
// kContext characters on each side of the span, and a span wider than that
// shows its first kMaxLineWidth characters; "…" marks what is cut.
void append_snippet(std::string& out, const FileReport& f, const std::vector<std::uint64_t>& starts,
                    const Diagnostic& d, const Ansi& ansi) {
  if (d.line == 0 || d.line > starts.size()) return;
  const std::uint64_t ls = starts[d.line - 1];
  std::uint64_t le = d.line < starts.size() ? starts[d.line] - 1 : f.text.size();
  if (le > ls && f.text[le - 1] == '\r') --le;
  const std::string_view line = std::string_view(f.text).substr(ls, le - ls);
  const std::size_t span_start = std::min<std::uint64_t>(d.span.start, le) - ls;
  const std::size_t span_end = std::max<std::uint64_t>(std::min<std::uint64_t>(d.span.end, le), ls + span_start) - ls;

  // On a very long line only a byte window around the span is measured: four
  // bytes per character are enough for every character that can be shown.
  std::size_t wb = 0, we = line.size();
  if (line.size() > 4 * (kMaxLineWidth + 2 * kContext)) {
    wb = span_start > 4 * kContext ? span_start - 4 * kContext : 0;
    while (!core::is_char_boundary(line, wb)) --wb;
    we = std::min(line.size(), std::min(span_end, span_start + 4 * kMaxLineWidth) + 4 * kContext);
    while (!core::is_char_boundary(line, we)) ++we;
  }
  const std::string_view window = line.substr(wb, we - wb);
  const std::vector<std::size_t> cs = char_starts(window);
  const std::size_t n = cs.size() - 1;  // characters in the window
  auto index_of = [&](std::size_t byte) {
    return static_cast<std::size_t>(std::lower_bound(cs.begin(), cs.end(), byte) - cs.begin());
  };
  const std::size_t a = index_of(span_start - wb);
  std::size_t b = index_of(std::min(span_end, we) - wb);
  std::size_t from = 0, to = n;
  if (n > kMaxLineWidth || wb > 0 || we < line.size()) {
    from = a > kContext ? a - kContext : 0;
    if (b - a > kMaxLineWidth) {
      b = a + kMaxLineWidth;  // a long span: its start, then "…"
      to = b;
    } else {
      to = std::min(n, std::max(b, a + 1) + kContext);
    }
  }
  const std::string gutter = std::to_string(d.line);
  const std::string pad(gutter.size(), ' ');
  std::string shown, marks;
  std::size_t carets = 0;
  if (from > 0 || wb > 0) {
    shown += "…";
    marks += ' ';
  }
  for (std::size_t i = from; i < to; ++i) {
    std::string_view ch = window.substr(cs[i], cs[i + 1] - cs[i]);
    if (ch == "\t") {
      // A tab stays a tab in both lines, so both reach the same tab stop.
      shown += ch;
      if (i < a) marks += '\t';
      else if (i < b) carets += 1;
      continue;
    }
    Shown s = shown_char(ch);
    shown += s.text;
    if (i < a) marks.append(static_cast<std::size_t>(s.width), ' ');
    else if (i < b) carets += static_cast<std::size_t>(s.width);
  }
  if (to < n || we < line.size()) shown += "…";
  marks += std::string(std::max<std::size_t>(1, carets), '^');
  out += " " + ansi.wrap("34", gutter + " |") + " " + shown + "\n";
  out += " " + ansi.wrap("34", pad + " |") + " " + ansi.wrap(severity_color(d.severity), marks) + "\n";
}

}  // namespace

std::string text_report(const FileReport& f, const TextStyle& style) {
  const Ansi ansi{style.color};
  std::string out;
  std::size_t counts[3] = {0, 0, 0};
  const std::vector<std::uint64_t> starts = core::line_starts(f.text);
  // File names and rule texts are shown with control characters escaped,
  // so neither can send escape sequences to the terminal.
  const std::string path = core::printable(f.path);
  for (const Diagnostic& d : f.result.diagnostics) {
    ++counts[static_cast<int>(d.severity)];
    out += ansi.wrap("1", path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ":");
    out += " " + ansi.wrap(severity_color(d.severity), std::string(core::to_string(d.severity)));
    out += " " + ansi.wrap("2", "[" + core::printable(d.rule_id) + "]") + " " + core::printable(d.message) + "\n";
    append_snippet(out, f, starts, d, ansi);
    if (d.suggestion) out += "   = suggestion: " + core::printable(*d.suggestion) + "\n";
    // Another correction to choose instead ("thirty (13)": the words).
    for (const core::Fix& alternative : d.alternatives) {
      std::string words;
      for (const core::Edit& e : alternative.edits) words += (words.empty() ? "" : " ") + e.replacement;
      if (!words.empty()) out += "   = or: " + core::printable(words) + "\n";
    }
  }
  for (const auto& [rule, count] : f.result.omitted) {
    out += path + ": … and " + std::to_string(count) + " more findings of " + rule +
           " (--max-findings 0 lists them all)\n";
  }
  const auto& s = f.result.stats;
  std::string score = "score " + std::to_string(s.score) + "/100";
  out += path + ": " + ansi.wrap(s.score >= 80 ? "1;32" : s.score >= 50 ? "1;33" : "1;31", score) +
         " · " + plural(s.word_count, "word") + " · " + plural(s.sentence_count, "sentence") + " · " +
         plural(counts[0], "error") + ", " + plural(counts[1], "warning") + ", " +
         plural(counts[2], "suggestion") + "\n";
  return out;
}

}  // namespace brevix::cli
