// Result types of a lint run and their compact JSON form.
//
// A LintResult owns its diagnostics; each Diagnostic owns its strings and its
// fix. Nothing here refers back to the linted text, so a result stays valid
// after the text is gone. All positions are UTF-8 byte offsets into the text
// that was linted; line and column exist only on Diagnostic, for display.
//
// These are plain values: safe to copy, move and read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevix::core {

// Half-open byte range [start, end) into the linted text. Both ends lie on
// UTF-8 character boundaries and start <= end <= text length. An empty range
// marks a position.
struct TextRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  std::uint64_t size() const { return end - start; }
  bool empty() const { return start == end; }
  bool contains(const TextRange& other) const {
    return start <= other.start && other.end <= end;
  }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The piece of `text` that `range` covers. A range outside the text or off a
// character boundary is a programming error and stops the process.
std::string_view slice(std::string_view text, TextRange range);

// The numeric order is the index of the score weight.
enum class Severity : std::uint8_t { Error = 0, Warning = 1, Suggestion = 2 };
enum class Tier : std::uint8_t { Static = 0, Statistical = 1, Inferential = 2 };
enum class Intent : std::uint8_t { Style = 0, Detection = 1 };
enum class Applicability : std::uint8_t { MachineApplicable = 0, MaybeIncorrect = 1 };

std::string_view to_string(Severity s);
std::string_view to_string(Tier t);
std::string_view to_string(Intent i);
std::string_view to_string(Applicability a);

// Reads "error", "warning", "suggestion" and "info" (meaning suggestion),
// byte for byte; any other word gives nothing.
std::optional<Severity> parse_severity(std::string_view word);

// Package name, "/", rule name: "core/no-hedging".
using RuleId = std::string;

struct Edit {
  TextRange range;
  std::string replacement;  // empty deletes the range
};

struct Fix {
  std::vector<Edit> edits;
  Applicability applicability = Applicability::MachineApplicable;
};

struct Diagnostic {
  RuleId rule_id;
  Severity severity = Severity::Warning;
  Tier tier = Tier::Static;
  Intent intent = Intent::Detection;
  TextRange span;
  std::string message;
  std::uint64_t line = 0;    // 1-based once finalized
  std::uint64_t column = 0;  // 1-based, UTF-16 code units
  std::optional<std::uint64_t> end_line;
  std::optional<std::uint64_t> end_column;
  std::string excerpt;
  std::optional<std::string> suggestion;
  std::optional<std::uint32_t> weight;
  std::optional<float> confidence;
  std::optional<Fix> fix;
  // Other corrections a reviewer may choose instead of `fix`, each for review
  // only: "thirty (13)" offers "30" for the figure (the fix) and "thirteen"
  // for the words (an alternative). Empty for most findings; written to
  // JSON only when there are some.
  std::vector<Fix> alternatives = {};
};

struct Stats {
  std::uint64_t word_count = 0;
  std::uint64_t sentence_count = 0;
  std::int32_t score = 100;
};

struct JudgeStats {
  std::uint64_t chunks = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t chunks_failed = 0;
  std::uint64_t grounded = 0;
  std::map<std::string, std::uint64_t> hallucinated;
  std::optional<std::string> first_failure;
};

struct LintResult {
  std::vector<Diagnostic> diagnostics;
  Stats stats;
  std::optional<JudgeStats> judge;
  // Findings left out under LintOptions::max_findings_per_rule: how many,
  // per rule, in rule order. They still count in the score. In the JSON form
  // only when asked for (JsonForm::omitted).
  std::vector<std::pair<RuleId, std::uint64_t>> omitted;
};

// What the JSON form of a result holds beyond its fixed keys.
struct JsonForm {
  // LintResult::omitted as "omitted":[{"ruleId":ID,"count":N},...] after the
  // other keys, when it holds any: for a front end that lists findings under
  // a cap and says how many more there are.
  bool omitted = false;
};

// Compact JSON of a result: keys in declared order, camelCase, absent
// optionals left out (never null), floats in their shortest round-trip form.
std::string to_json(const LintResult& result);
// The same bytes as to_json, handed to `sink` in pieces of some tens of
// kilobytes as they are written, so a large result is never held whole.
void write_json(const LintResult& result, const std::function<void(std::string_view)>& sink);
// to_json and write_json of a result linted from `text`, each finding's
// excerpt made from the text as it is written (see Excerpts in scoring.h):
// the same bytes whether or not the result was linted with excerpts
// (LintOptions::excerpts), without holding them all.
std::string to_json(const LintResult& result, std::string_view text);
void write_json(const LintResult& result, std::string_view text,
                const std::function<void(std::string_view)>& sink);

// The JSON of a result a piece at a time, for a caller that sends each piece
// before it asks for the next (a server writing to a client that reads
// slowly): the pieces joined are the bytes of to_json. Borrows `result` and
// `text`, which must outlive it.
//
//   JsonPieces pieces(result, text);
//   std::string piece;
//   while (pieces.next(piece)) { send(piece); piece.clear(); }
class JsonPieces {
 public:
  // Each finding's excerpt is its own (Diagnostic::excerpt).
  explicit JsonPieces(const LintResult& result, JsonForm form = {});
  // Each finding's excerpt is made from `text` as it is written (see
  // to_json with the text).
  JsonPieces(const LintResult& result, std::string_view text, JsonForm form = {});
  ~JsonPieces();
  JsonPieces(const JsonPieces&) = delete;
  JsonPieces& operator=(const JsonPieces&) = delete;

  // Appends the next piece, of some tens of kilobytes at most but for one
  // finding's own size, to `out`. Returns false, appending nothing, once the
  // whole result has been given.
  bool next(std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevix::core
