/*
 * Gives the lint types their text forms: checked slices, enum names and JSON. The JSON is built by
 * JsonPieces, whose state holds one writer across calls to next, so a large result can leave in
 * pieces; write_diagnostic adds each finding and write_tail closes the document after the last.
 * to_json and write_json differ only in whether write_pieces joins the pieces or hands them to a
 * sink. The LintResult is held by reference and must outlive the JsonPieces.
 */
#include "brevix/core/types.h"

#include <memory>
#include <optional>

#include "brevix/core/json_writer.h"
#include "brevix/core/scoring.h"
#include "brevix/core/text.h"

namespace brevix::core {

std::string_view slice(std::string_view text, TextRange range) {
  // The order of the tests matters: once start <= end <= size holds, both boundary checks look
  // inside the text and the subtraction cannot wrap. An empty range on a boundary passes.
  if (range.start > range.end || range.end > text.size() || !is_char_boundary(text, range.start) ||
      !is_char_boundary(text, range.end)) {
    fatal("text range outside the text or off a character boundary");
  }
  return text.substr(range.start, range.end - range.start);
}

std::string_view to_string(Severity s) {
  switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Suggestion: return "suggestion";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // one is added.
  return "warning";
}

std::string_view to_string(Tier t) {
  switch (t) {
    case Tier::Static: return "static";
    case Tier::Statistical: return "statistical";
    case Tier::Inferential: return "inferential";
  }
  return "static";
}

// Every value but Style reads as detection, so a third intent would need its own case here.
std::string_view to_string(Intent i) { return i == Intent::Style ? "style" : "detection"; }

std::string_view to_string(Applicability a) {
  return a == Applicability::MachineApplicable ? "machine-applicable" : "maybe-incorrect";
}

std::optional<Severity> parse_severity(std::string_view word) {
  if (word == "error") return Severity::Error;
  if (word == "warning") return Severity::Warning;
  // "info" is accepted as input only: it is written back as "suggestion".
  if (word == "suggestion" || word == "info") return Severity::Suggestion;
  return std::nullopt;
}

namespace {

void write_range(JsonWriter& w, const TextRange& r) {
  w.begin_object();
  w.key("start");
  w.value(r.start);
  w.key("end");
  w.value(r.end);
  w.end_object();
}

// `excerpt` comes from the caller because it may differ from d.excerpt. Optional fields that are
// unset leave their key out rather than writing null.
void write_diagnostic(JsonWriter& w, const Diagnostic& d, std::string_view excerpt) {
  w.begin_object();
  w.key("ruleId");
  w.value(d.rule_id);
  w.key("severity");
  w.value(to_string(d.severity));
  w.key("tier");
  w.value(to_string(d.tier));
  w.key("intent");
  w.value(to_string(d.intent));
  w.key("span");
  write_range(w, d.span);
  w.key("message");
  w.value(d.message);
  w.key("line");
  w.value(d.line);
  w.key("column");
  w.value(d.column);
  if (d.end_line) {
    w.key("endLine");
    w.value(*d.end_line);
  }
  if (d.end_column) {
    w.key("endColumn");
    w.value(*d.end_column);
  }
  w.key("excerpt");
  w.value(excerpt);
  if (d.suggestion) {
    w.key("suggestion");
    w.value(*d.suggestion);
  }
  if (d.weight) {
    w.key("weight");
    w.value(*d.weight);
  }
  if (d.confidence) {
    w.key("confidence");
    w.value(*d.confidence);
  }
  auto write_fix = [&](const Fix& fix) {
    w.begin_object();
    w.key("edits");
    w.begin_array();
    for (const Edit& e : fix.edits) {
      w.begin_object();
      w.key("range");
      write_range(w, e.range);
      w.key("replacement");
      w.value(e.replacement);
      w.end_object();
    }
    w.end_array();
    w.key("applicability");
    w.value(to_string(fix.applicability));
    w.end_object();
  };
  if (d.fix) {
    w.key("fix");
    write_fix(*d.fix);
  }
  if (!d.alternatives.empty()) {
    w.key("alternatives");
    w.begin_array();
    for (const Fix& f : d.alternatives) write_fix(f);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

namespace {

// Closes the diagnostics array and the root object that JsonPieces::next opened, so it must run
// exactly once, after the last finding.
void write_tail(JsonWriter& w, const LintResult& result, JsonForm form) {
  w.end_array();
  w.key("stats");
  w.begin_object();
  w.key("wordCount");
  w.value(result.stats.word_count);
  w.key("sentenceCount");
  w.value(result.stats.sentence_count);
  w.key("score");
  w.value(result.stats.score);
  w.end_object();
  if (result.judge) {
    const JudgeStats& j = *result.judge;
    w.key("judge");
    w.begin_object();
    w.key("chunks");
    w.value(j.chunks);
    w.key("cacheHits");
    w.value(j.cache_hits);
    w.key("chunksFailed");
    w.value(j.chunks_failed);
    w.key("grounded");
    w.value(j.grounded);
    w.key("hallucinated");
    w.begin_object();
    for (const auto& [k, v] : j.hallucinated) {
      w.key(k);
      w.value(v);
    }
    w.end_object();
    if (j.first_failure) {
      w.key("firstFailure");
      w.value(*j.first_failure);
    }
    w.end_object();
  }
  if (form.omitted && !result.omitted.empty()) {
    w.key("omitted");
    w.begin_array();
    for (const auto& [rule, count] : result.omitted) {
      w.begin_object();
      w.key("ruleId");
      w.value(rule);
      w.key("count");
      w.value(count);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// A piece is handed over once it holds more than this.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

struct JsonPieces::State {
  const LintResult& result;
  std::optional<Excerpts> excerpts;
  JsonForm form;
  JsonWriter w;
  std::size_t next = 0;  // the next finding to write
  bool begun = false;
  bool done = false;
};

JsonPieces::JsonPieces(const LintResult& result, JsonForm form)
    : state_(std::make_unique<State>(result, std::nullopt, form)) {}

JsonPieces::JsonPieces(const LintResult& result, std::string_view text, JsonForm form)
    : state_(std::make_unique<State>(result, Excerpts(text), form)) {}

// Defined here because unique_ptr needs the complete State to delete it.
JsonPieces::~JsonPieces() = default;

// Appends one piece to `out` and returns true, or returns false and leaves `out` alone once the
// document is complete. With no findings the first call writes the whole document and the second
// returns false.
bool JsonPieces::next(std::string& out) {
  State& s = *state_;
  if (s.done) return false;
  JsonWriter& w = s.w;
  if (!s.begun) {
    w.begin_object();
    w.key("diagnostics");
    w.begin_array();
    s.begun = true;
  }
  const std::vector<Diagnostic>& diagnostics = s.result.diagnostics;
  // The size is tested before each finding, so a piece may run over by one: at 65536 bytes another
  // is still added, at 65537 none is.
  while (s.next < diagnostics.size() && w.str().size() <= kPiece) {
    const Diagnostic& d = diagnostics[s.next++];
    // With a text given, the excerpt is looked up by the span's start and d.excerpt is ignored.
    if (s.excerpts) {
      write_diagnostic(w, d, s.excerpts->at(d.span.start));
    } else {
      write_diagnostic(w, d, d.excerpt);
    }
  }
  // The tail joins the piece holding the last finding whatever its size, so no call comes back
  // true with nothing to add.
  if (s.next == diagnostics.size()) {
    write_tail(w, s.result, s.form);
    s.done = true;
  }
  w.drain([&out](std::string_view piece) { out.append(piece); });
  return true;
}

namespace {

// Hands every piece of `pieces` to `sink`, or all of them joined when
// `sink` is null.
std::string write_pieces(JsonPieces& pieces, const std::function<void(std::string_view)>* sink) {
  std::string out;
  if (sink == nullptr) {
    // next appends, so passing the same string again joins the pieces.
    while (pieces.next(out)) {
    }
    return out;
  }
  while (pieces.next(out)) {
    (*sink)(out);
    // `out` is reused, so the view the sink got is good only during its call.
    out.clear();
  }
  return out;
}

}  // namespace

std::string to_json(const LintResult& result) {
  JsonPieces pieces(result);
  return write_pieces(pieces, nullptr);
}

std::string to_json(const LintResult& result, std::string_view text) {
  JsonPieces pieces(result, text);
  return write_pieces(pieces, nullptr);
}

void write_json(const LintResult& result, const std::function<void(std::string_view)>& sink) {
  JsonPieces pieces(result);
  // The string returned is empty here, since every piece went to the sink.
  write_pieces(pieces, &sink);
}

void write_json(const LintResult& result, std::string_view text,
                const std::function<void(std::string_view)>& sink) {
  JsonPieces pieces(result, text);
  write_pieces(pieces, &sink);
}

}  // namespace brevix::core
