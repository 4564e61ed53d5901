#include "brevix/core/types.h"

#include <limits>

#include "brevix/core/json_writer.h"
#include "brevix/core/scoring.h"
#include "brevix/core/text.h"

namespace brevix::core {

std::string_view slice(std::string_view text, TextRange range) {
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

std::string_view to_string(Intent i) { return i == Intent::Style ? "style" : "detection"; }

std::string_view to_string(Applicability a) {
  return a == Applicability::MachineApplicable ? "machine-applicable" : "maybe-incorrect";
}

std::optional<Severity> parse_severity(std::string_view word) {
  if (word == "error") return Severity::Error;
  if (word == "warning") return Severity::Warning;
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

// Writes the result, draining the writer into `sink` whenever it holds more
// than `piece` bytes. Each finding's excerpt is its own, or made by
// `excerpts` when given.
template <typename Sink>
void write_result(const LintResult& result, JsonWriter& w, std::size_t piece, Excerpts* excerpts,
                  Sink&& sink) {
  w.begin_object();
  w.key("diagnostics");
  w.begin_array();
  for (const Diagnostic& d : result.diagnostics) {
    if (excerpts) {
      write_diagnostic(w, d, excerpts->at(d.span.start));
    } else {
      write_diagnostic(w, d, d.excerpt);
    }
    if (w.str().size() > piece) w.drain(sink);
  }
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
  w.end_object();
}

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

std::string to_json(const LintResult& result) {
  JsonWriter w;
  write_result(result, w, std::numeric_limits<std::size_t>::max(), nullptr, [](std::string_view) {});
  return std::move(w).take();
}

std::string to_json(const LintResult& result, std::string_view text) {
  JsonWriter w;
  Excerpts excerpts(text);
  write_result(result, w, std::numeric_limits<std::size_t>::max(), &excerpts, [](std::string_view) {});
  return std::move(w).take();
}

void write_json(const LintResult& result, const std::function<void(std::string_view)>& sink) {
  JsonWriter w;
  write_result(result, w, kPiece, nullptr, sink);
  w.drain(sink);
}

void write_json(const LintResult& result, std::string_view text,
                const std::function<void(std::string_view)>& sink) {
  JsonWriter w;
  Excerpts excerpts(text);
  write_result(result, w, kPiece, &excerpts, sink);
  w.drain(sink);
}

}  // namespace brevix::core
