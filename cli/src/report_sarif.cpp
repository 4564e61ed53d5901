// The SARIF 2.1.0 report: one run, its rules, results with fixes, and
// input errors as notifications.
#include "report.h"

#include <map>

#include "brevix/core/json_writer.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/scoring.h"
#include "brevix/core/text.h"
#include "brevix/version.h"

namespace brevix::cli {

namespace {

using core::Diagnostic;
using core::JsonWriter;
using core::Severity;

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

// SARIF has no "suggestion" level, so a Suggestion is written as "note". The return after the
// switch is reached only by a value outside the three enumerators.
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
  // The bytes are read as unsigned so that c >> 4 stays within 0 to 15. With a signed char, a
  // UTF-8 byte of 0x80 or above could index kHex below zero. The letter é (C3 A9) comes out as
  // %C3%A9.
  for (unsigned char c : path) {
    // The slash is kept because it separates path segments. The colon is encoded, so a relative
    // name such as "a:b.md" cannot be read as having a scheme, and "%" itself becomes %25.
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

// Turns a pair of offsets into SARIF lines and columns. The line table `starts` must have been
// built from this same `text`, or the positions point elsewhere. A range with equal ends gives an
// empty region, which is how an insertion is expressed.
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

}  // namespace

std::string sarif_report(const std::vector<FileReport>& files, const std::vector<core::RuleMeta>& rules,
                         const std::vector<InputError>& errors) {
  // Maps a rule id to its position in `rules`. That position is written as ruleIndex, so the loop
  // that fills driver.rules must write each rule, in the same order. For a repeated id, emplace
  // keeps the first position.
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
    // A rule without a description shows its id instead, so the text is not left blank.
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
  // A single input error marks the run as unsuccessful, but the results of the files in `files`
  // are still written below.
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
  // Sets the unit for the columns of the whole run, so d.column and the columns from
  // core::location have to count UTF-16 units: a character above U+FFFF takes two.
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
      // A diagnostic whose rule is not in `rules` keeps its ruleId and goes without an index.
      if (auto it = index.find(d.rule_id); it != index.end()) {
        w.key("ruleIndex");
        w.value(static_cast<std::uint64_t>(it->second));
      }
      w.key("level");
      w.value(sarif_level(d.severity));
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
      // Without an end position the region closes where it starts.
      w.value(d.end_line.value_or(d.line));
      w.key("endColumn");
      w.value(d.end_column.value_or(d.column));
      text_member(w, "snippet", core::slice(f.text, d.span));
      w.end_object();  // region
      w.end_object();  // physicalLocation
      w.end_object();
      w.end_array();
      // Replacement regions are computed as offsets into f.text, so they are left out when that
      // text was extracted rather than being the file's own content.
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
        // The edits of one fix share a single replacements array, so a consumer applies them
        // together.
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
  // take() is called on an rvalue, so the writer must not be used after this.
  std::string out = std::move(w).take();
  out += '\n';
  return out;
}

}  // namespace brevix::cli
