#include "report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "brevix/core/json_writer.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/scoring.h"
#include "brevix/core/text.h"
#include "brevix/version.h"
#include "display_width.h"

namespace brevix::cli {

namespace {

using core::Diagnostic;
using core::JsonWriter;
using core::Severity;

// The limit counts characters, not columns, so a line of wide characters can still fill more than
// 120 columns.
constexpr std::size_t kMaxLineWidth = 120;  // code points shown of one source line
constexpr std::size_t kContext = 40;         // code points kept on each side of a long span

// With `on` false, wrap returns the text unchanged, so callers use the same code with and without
// colour.
struct Ansi {
  bool on;
  std::string wrap(std::string_view code, std::string_view s) const {
    if (!on) return std::string(s);
    // The closing reset ends all attributes, so wrapped pieces are placed side by side; inside
    // another wrap, the inner reset would end the outer colour early.
    return "\x1b[" + std::string(code) + "m" + std::string(s) + "\x1b[0m";
  }
};

std::string_view severity_color(Severity s) {
  switch (s) {
    case Severity::Error: return "1;31";
    case Severity::Warning: return "1;33";
    case Severity::Suggestion: return "1;36";
  }
  // Reached only by a value outside the three enumerators; code 0 means no colour.
  return "0";
}

std::string plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Byte offsets of each character of `s`, and the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  // Each step is the decoded length, so decode_utf8 must report at least 1 even for malformed
  // bytes, or the loop would not end.
  for (std::size_t i = 0; i < s.size(); i += core::decode_utf8(s, i).len) out.push_back(i);
  // With the end included, character i spans out[i] to out[i + 1]: "aé" gives {0, 1, 3}, and an
  // empty string gives {0}, which is no characters.
  out.push_back(s.size());
  return out;
}

// A character of a source line as the terminal should see it: control
// characters become their visible pictures (U+2400 block), so a linted file
// cannot move the cursor or change colours.
struct Shown {
  std::string text;
  // Terminal columns taken, which is what the caret line has to match.
  int width;
};

Shown shown_char(std::string_view ch) {
  const char32_t cp = core::decode_utf8(ch, 0).cp;
  std::string out;
  if (cp < 0x20) {
    // The pictures follow the order of the control codes: ESC, 0x1B, becomes U+241B.
    core::append_utf8(out, 0x2400 + cp);
    return {out, 1};
  }
  if (cp == 0x7F) {
    core::append_utf8(out, 0x2421);
    return {out, 1};
  }
  // The C1 controls have no pictures of their own, and some terminals act on them (U+009B can
  // start an escape sequence), so they become the replacement character.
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
  // One less than the next line's start leaves out the newline; the last line has no successor and
  // runs to the end of the text.
  std::uint64_t le = d.line < starts.size() ? starts[d.line] - 1 : f.text.size();
  if (le > ls && f.text[le - 1] == '\r') --le;
  const std::string_view line = std::string_view(f.text).substr(ls, le - ls);
  // Offsets are now relative to the line. The span must not start before line d.line, or this
  // unsigned subtraction would wrap.
  const std::size_t span_start = std::min<std::uint64_t>(d.span.start, le) - ls;
  // A span that goes on to later lines is cut at the end of this one, and the end is kept from
  // falling before the start.
  const std::size_t span_end = std::max<std::uint64_t>(std::min<std::uint64_t>(d.span.end, le), ls + span_start) - ls;

  // On a very long line only a byte window around the span is measured: four
  // bytes per character are enough for every character that can be shown.
  std::size_t wb = 0, we = line.size();
  // The threshold is 4 * (120 + 80) = 800 bytes; shorter lines are measured whole.
  if (line.size() > 4 * (kMaxLineWidth + 2 * kContext)) {
    // Forty characters of context take at most 160 bytes, so a span at byte 1000 gives a window
    // from byte 840, moved back if that falls inside a character.
    wb = span_start > 4 * kContext ? span_start - 4 * kContext : 0;
    while (!core::is_char_boundary(line, wb)) --wb;
    // A long span counts for at most 480 bytes here: for bytes 1000 to 5000 the window ends at
    // 1480 + 160 = 1640, moved forward to a character boundary.
    we = std::min(line.size(), std::min(span_end, span_start + 4 * kMaxLineWidth) + 4 * kContext);
    while (!core::is_char_boundary(line, we)) ++we;
  }
  const std::string_view window = line.substr(wb, we - wb);
  const std::vector<std::size_t> cs = char_starts(window);
  const std::size_t n = cs.size() - 1;  // characters in the window
  auto index_of = [&](std::size_t byte) {
    // A byte inside a character maps to the next character's index, and the end of the window maps
    // to n.
    return static_cast<std::size_t>(std::lower_bound(cs.begin(), cs.end(), byte) - cs.begin());
  };
  const std::size_t a = index_of(span_start - wb);
  std::size_t b = index_of(std::min(span_end, we) - wb);
  std::size_t from = 0, to = n;
  // A cut window must be trimmed even when it holds few characters, because n does not count what
  // lies outside it.
  if (n > kMaxLineWidth || wb > 0 || we < line.size()) {
    // With n = 300, a = 100 and b = 110, characters 60 to 149 are shown.
    from = a > kContext ? a - kContext : 0;
    if (b - a > kMaxLineWidth) {
      // Moving b as well makes the carets stop where the text is cut.
      b = a + kMaxLineWidth;  // a long span: its start, then "…"
      to = b;
    } else {
      // An empty span is treated as one character wide, so the context after it starts behind the
      // character its caret points at.
      to = std::min(n, std::max(b, a + 1) + kContext);
    }
  }
  const std::string gutter = std::to_string(d.line);
  // Blanks as wide as the line number, so the bars of both lines are aligned.
  const std::string pad(gutter.size(), ' ');
  std::string shown, marks;
  // Counted in columns, so a wide character under the span gets two carets.
  std::size_t carets = 0;
  if (from > 0 || wb > 0) {
    shown += "…";
    // The space stands under the leading "…" and keeps the carets from sliding one column left.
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
    // Padding follows the display width: a combining mark adds nothing and a wide character adds
    // two spaces.
    if (i < a) marks.append(static_cast<std::size_t>(s.width), ' ');
    else if (i < b) carets += static_cast<std::size_t>(s.width);
  }
  if (to < n || we < line.size()) shown += "…";
  // At least one caret is drawn, which covers empty spans, spans at the end of the line and spans
  // of zero-width characters only.
  marks += std::string(std::max<std::size_t>(1, carets), '^');
  out += " " + ansi.wrap("34", gutter + " |") + " " + shown + "\n";
  out += " " + ansi.wrap("34", pad + " |") + " " + ansi.wrap(severity_color(d.severity), marks) + "\n";
}

// "KEY": {"text": TEXT}, SARIF's message and description shape.
void text_member(JsonWriter& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.begin_object();
  w.key("text");
  w.value(text);
  w.end_object();
}

// "artifactLocation": {"uri": URI}
void artifact_location(JsonWriter& w, std::string_view uri) {
  w.key("artifactLocation");
  w.begin_object();
  w.key("uri");
  w.value(uri);
  w.end_object();
}

// SARIF has no level named "suggestion", so that severity maps to "note".
std::string_view sarif_level(Severity s) {
  switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Suggestion: return "note";
  }
  return "warning";
}

// A SARIF artifact URI for a path as shown: a relative path becomes a
// relative reference, an absolute one a file URI; both percent-encoded.
std::string uri_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = path.starts_with('/') ? "file://" : "";
  // Bytes are read unsigned so that c >> 4 is a valid index into kHex. Encoding goes byte by byte:
  // a space becomes %20 and "é" in UTF-8 becomes %C3%A9.
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Writes the region object as the value of a key the caller has just written; `starts` must be the
// line starts of this same `text`.
void write_region(JsonWriter& w, std::string_view text, const std::vector<std::uint64_t>& starts,
                  core::TextRange r) {
  auto [sl, sc] = core::location(text, starts, r.start);
  auto [el, ec] = core::location(text, starts, r.end);
  w.begin_object();
  w.key("startLine");
  w.value(sl);
  w.key("startColumn");
  w.value(sc);
  w.key("endLine");
  w.value(el);
  w.key("endColumn");
  w.value(ec);
  w.end_object();
}

// Escapes a GitHub workflow-command value; properties also escape ":" and ",".
// Other control characters are shown escaped, as in the text report.
std::string gh_escape(std::string_view raw, bool property) {
  // Line ends have their own escapes below; the rest is made printable.
  std::string s;
  // printable sees only the stretches between line ends, so those survive for the pass below:
  // "a\nb" is handled as "a", the newline, then "b". At the last stretch `end` is the size, and i
  // moves past it to end the loop.
  for (std::size_t i = 0; i <= raw.size();) {
    const std::size_t end = std::min(raw.find_first_of("\r\n", i), raw.size());
    s += core::printable(raw.substr(i, end - i));
    if (end < raw.size()) s += raw[end];
    i = end + 1;
  }
  std::string out;
  for (char c : s) {
    switch (c) {
      // Each character of `s` is read once, so the percent signs added here are not escaped again:
      // "50%" and a newline give "50%25%0A".
      case '%': out += "%25"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      // In a property, a raw comma would start the next property and "::" would end the list; in
      // the message both are plain text.
      case ':': out += property ? "%3A" : ":"; break;
      case ',': out += property ? "%2C" : ","; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Names match exactly, in lower case; anything else yields no value, and the caller has to handle
// that.
std::optional<Format> parse_format(std::string_view name) {
  if (name == "text") return Format::Text;
  if (name == "json") return Format::Json;
  if (name == "jsonl") return Format::Jsonl;
  if (name == "sarif") return Format::Sarif;
  if (name == "github") return Format::Github;
  if (name == "checkstyle") return Format::Checkstyle;
  return std::nullopt;
}

std::string text_report(const FileReport& f, const TextStyle& style) {
  const Ansi ansi{style.color};
  std::string out;
  // Indexed by the severity's numeric value, so Error, Warning and Suggestion must stay 0, 1 and
  // 2; reordering the enum would mislabel the totals below.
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
  }
  // Omitted findings are announced per rule but not added to `counts`, so the totals cover only
  // the findings listed above.
  for (const auto& [rule, count] : f.result.omitted) {
    out += path + ": … and " + std::to_string(count) + " more findings of " + rule +
           " (--max-findings 0 lists them all)\n";
  }
  const auto& s = f.result.stats;
  std::string score = "score " + std::to_string(s.score) + "/100";
  // Scores from 80 are green, 50 to 79 yellow and lower ones red.
  out += path + ": " + ansi.wrap(s.score >= 80 ? "1;32" : s.score >= 50 ? "1;33" : "1;31", score) +
         " · " + plural(s.word_count, "word") + " · " + plural(s.sentence_count, "sentence") + " · " +
         plural(counts[0], "error") + ", " + plural(counts[1], "warning") + ", " +
         plural(counts[2], "suggestion") + "\n";
  return out;
}

std::string json_object(const FileReport& f) {
  JsonWriter w;
  w.begin_object();
  w.key("path");
  w.value(f.path);
  w.key("result");
  // The result is already JSON, so it goes in raw; as a value it would become a quoted string.
  w.raw(core::to_json(f.result));
  w.end_object();
  return std::move(w).take();
}

void write_json_object(std::FILE* out, const FileReport& f) {
  // The same bytes as json_object, written in pieces as they are made: the
  // result's JSON, which can be large, is never held whole.
  JsonWriter w;
  w.begin_object();
  w.key("path");
  w.value(f.path);
  w.key("result");
  // Taken while the object is still open, so the head ends right after "result": and the last
  // fputc supplies the closing brace.
  const std::string head = std::move(w).take();
  std::fwrite(head.data(), 1, head.size(), out);
  // Write failures are not reported from here; they stay in the stream's error flag, which run in
  // main.cpp checks for standard output.
  core::write_json(f.result, [out](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), out);
  });
  std::fputc('}', out);
}

std::string json_report(const std::vector<FileReport>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The comma goes before each item but the first, so no files give "[]".
    if (i) out += ',';
    out += json_object(files[i]);
  }
  out += "]\n";
  return out;
}

std::string sarif_report(const std::vector<FileReport>& files, const std::vector<core::RuleMeta>& rules,
                         const std::vector<InputError>& errors) {
  // Maps a rule id to its position in `rules`. The rules array below is written in the same order,
  // which is what makes ruleIndex point at the right entry. If an id occurs twice, emplace keeps
  // the first.
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t i = 0; i < rules.size(); ++i) index.emplace(rules[i].id, i);

  JsonWriter w;
  w.begin_object();
  w.key("$schema");
  w.value("https://json.schemastore.org/sarif-2.1.0.json");
  w.key("version");
  w.value("2.1.0");
  w.key("runs");
  w.begin_array();
  w.begin_object();
  w.key("tool");
  w.begin_object();
  w.key("driver");
  w.begin_object();
  w.key("name");
  w.value("brevix");
  w.key("version");
  w.value(brevix::kVersion);
  w.key("semanticVersion");
  w.value(brevix::kVersion);
  w.key("informationUri");
  w.value(core::kDocsBase);
  w.key("rules");
  w.begin_array();
  for (const core::RuleMeta& m : rules) {
    w.begin_object();
    w.key("id");
    w.value(m.id);
    // A rule without a description shows its id, so the text is not left empty. Both arms are
    // views, which avoids copying the string.
    text_member(w, "shortDescription",
                m.description.empty() ? std::string_view(m.id) : std::string_view(m.description));
    if (m.rationale) {
      text_member(w, "fullDescription", *m.rationale);
    }
    w.key("helpUri");
    w.value(m.docs);
    if (m.explanation) {
      text_member(w, "help", *m.explanation);
    }
    w.key("defaultConfiguration");
    w.begin_object();
    w.key("level");
    w.value(sarif_level(m.severity));
    w.end_object();
    w.key("properties");
    w.begin_object();
    w.key("tier");
    w.value(core::to_string(m.tier));
    w.key("intent");
    w.value(core::to_string(m.intent));
    w.end_object();
    w.end_object();
  }
  w.end_array();
  w.end_object();  // driver
  w.end_object();  // tool
  w.key("invocations");
  w.begin_array();
  w.begin_object();
  w.key("executionSuccessful");
  w.value(errors.empty());
  if (!errors.empty()) {
    w.key("toolExecutionNotifications");
    w.begin_array();
    for (const InputError& e : errors) {
      w.begin_object();
      w.key("level");
      w.value("error");
      text_member(w, "message", e.message);
      w.key("locations");
      w.begin_array();
      w.begin_object();
      w.key("physicalLocation");
      w.begin_object();
      artifact_location(w, uri_of(e.path));
      w.end_object();
      w.end_object();
      w.end_array();
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  w.end_array();
  w.key("columnKind");
  // Tells readers how to count columns: a character above U+FFFF takes two. The columns stored in
  // findings and those from core::location must use this unit, or highlights and fixes would land
  // in the wrong place.
  w.value("utf16CodeUnits");
  w.key("results");
  w.begin_array();
  for (const FileReport& f : files) {
    const std::vector<std::uint64_t> starts = core::line_starts(f.text);
    const std::string uri = uri_of(f.path);
    for (const Diagnostic& d : f.result.diagnostics) {
      w.begin_object();
      w.key("ruleId");
      w.value(d.rule_id);
      // A finding whose rule is not in the list goes without ruleIndex; ruleId still names the
      // rule.
      if (auto it = index.find(d.rule_id); it != index.end()) {
        w.key("ruleIndex");
        w.value(static_cast<std::uint64_t>(it->second));
      }
      w.key("level");
      w.value(sarif_level(d.severity));
      // The suggestion is joined to the message so that viewers which show only the message still
      // include it.
      text_member(w, "message", d.suggestion ? d.message + " " + *d.suggestion : d.message);
      w.key("locations");
      w.begin_array();
      w.begin_object();
      w.key("physicalLocation");
      w.begin_object();
      artifact_location(w, uri);
      w.key("region");
      w.begin_object();
      w.key("startLine");
      w.value(d.line);
      w.key("startColumn");
      w.value(d.column);
      w.key("endLine");
      // Without a stored end, the region ends where it starts.
      w.value(d.end_line.value_or(d.line));
      w.key("endColumn");
      w.value(d.end_column.value_or(d.column));
      text_member(w, "snippet", core::slice(f.text, d.span));
      w.end_object();  // region
      w.end_object();  // physicalLocation
      w.end_object();
      w.end_array();
      // A fix without edits is left out, because a SARIF artifact change needs at least one
      // replacement.
      if (d.fix && !d.fix->edits.empty() && !f.extracted) {
        w.key("fixes");
        w.begin_array();
        w.begin_object();
        text_member(w, "description", d.suggestion.value_or(d.message));
        w.key("artifactChanges");
        w.begin_array();
        w.begin_object();
        artifact_location(w, uri);
        w.key("replacements");
        w.begin_array();
        // All edits of one fix share a single artifact change, as they belong to the same file; an
        // insertion has an empty deleted region.
        for (const core::Edit& e : d.fix->edits) {
          w.begin_object();
          w.key("deletedRegion");
          write_region(w, f.text, starts, e.range);
          text_member(w, "insertedContent", e.replacement);
          w.end_object();
        }
        w.end_array();
        w.end_object();
        w.end_array();
        w.end_object();
        w.end_array();
      }
      w.end_object();
    }
  }
  w.end_array();
  w.end_object();  // run
  w.end_array();
  w.end_object();
  std::string out = std::move(w).take();
  out += '\n';
  return out;
}

std::string github_report(const std::vector<FileReport>& files) {
  std::string out;
  for (const FileReport& f : files) {
    for (const Diagnostic& d : f.result.diagnostics) {
      // Suggestions become "notice", the mildest annotation level of GitHub Actions.
      std::string_view level = d.severity == Severity::Error     ? "error"
                               : d.severity == Severity::Warning ? "warning"
                                                                 : "notice";
      // One finding makes one line, such as "::warning
      // file=a.md,line=3,col=5,endLine=3,endColumn=9,title=core/no-hedging::Message". gh_escape
      // keeps line ends out of it, since a raw one would cut the command short.
      out += "::" + std::string(level) + " file=" + gh_escape(f.path, true) +
             ",line=" + std::to_string(d.line) + ",col=" + std::to_string(d.column) +
             ",endLine=" + std::to_string(d.end_line.value_or(d.line)) +
             ",endColumn=" + std::to_string(d.end_column.value_or(d.column)) +
             ",title=" + gh_escape(d.rule_id, true) + "::" +
             gh_escape(d.suggestion ? d.message + " " + *d.suggestion : d.message, false) + "\n";
    }
  }
  return out;
}

std::string github_error(const InputError& error) {
  // No line is given, so the error applies to the file as a whole.
  return "::error file=" + gh_escape(error.path, true) + "::" + gh_escape(error.message, false) + "\n";
}

// Meant for attribute values. Tabs and line ends become character references because an XML parser
// turns raw ones in an attribute into spaces.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // Other control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          // Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole; the unsigned
          // cast above keeps them from counting as control characters.
          out += c;
        }
    }
  }
  return out;
}

std::string checkstyle_report(const std::vector<FileReport>& files) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<checkstyle version=\"4.3\">\n";
  for (const FileReport& f : files) {
    // A file without findings still gets its element, which shows that it was linted.
    out += "<file name=\"" + xml_escape(f.path) + "\">\n";
    for (const Diagnostic& d : f.result.diagnostics) {
      std::string_view sev = d.severity == Severity::Error     ? "error"
                             : d.severity == Severity::Warning ? "warning"
                                                               : "info";
      // Only the start position is written; the end of the span does not appear in this format.
      out += "<error line=\"" + std::to_string(d.line) + "\" column=\"" + std::to_string(d.column) +
             "\" severity=\"" + std::string(sev) + "\" message=\"" +
             xml_escape(d.suggestion ? d.message + " " + *d.suggestion : d.message) +
             "\" source=\"brevix." + xml_escape(d.rule_id) + "\"/>\n";
    }
    out += "</file>\n";
  }
  out += "</checkstyle>\n";
  return out;
}

}  // namespace brevix::cli
