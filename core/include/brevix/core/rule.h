// The interface every rule engine implements, and the records through which a
// rule learns about the run (Ctx) and hands back findings (Report).
//
// One rule object is created per enabled rule per run and is owned by its
// slot in the dispatcher; it may keep state between hook calls. Hooks are
// called on one thread; rule objects are never shared between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/types.h"

namespace brevix::core {

// Where a rule may look and report.
enum class Scope : std::uint8_t {
  Prose = 0,  // non-citation sentences of Paragraph and ListItem blocks
  Text = 1,   // every block but code
  All = 2,    // everything
};

struct RuleExample {
  std::string bad;
  std::string good;
  friend bool operator==(const RuleExample&, const RuleExample&) = default;
};

struct RuleMeta {
  RuleId id;
  std::string description;
  std::string docs;
  std::vector<RuleExample> examples;
  std::optional<std::string> rationale;
  std::optional<std::string> explanation;
  Intent intent = Intent::Detection;
  Tier tier = Tier::Static;
  Scope scope = Scope::Text;
  Severity severity = Severity::Warning;
};

struct Report {
  TextRange span;  // on character boundaries of the text
  std::string message;
  std::optional<std::string> suggestion;
  std::optional<Fix> fix;
  std::optional<std::uint32_t> weight;
  std::vector<Fix> alternatives = {};  // see Diagnostic::alternatives
};

// The hooks a rule wants called: once per block and once per sentence in
// document order (a block before its sentences), and once after the last
// block.
struct Interests {
  bool on_sentence = false;
  bool on_block = false;
  bool on_document = false;
};

// Context of every hook call. One Ctx serves a whole walk; the dispatcher
// sets `threshold` before each call and moves `reports` out after it.
struct Ctx {
  std::optional<double> threshold;  // per-run override of the rule's threshold
  std::vector<Report> reports;
  std::string_view text;      // the whole linted text
  std::uint64_t words = 0;    // word count of the document
  // Numbers shown before paragraphs but not in the text (LintOptions).
  const std::vector<ListLabel>* list_labels = nullptr;
  // Set by whoever runs the rules: takes the reports made so far out of
  // `reports`. report() calls it every kFlushAt reports, so a rule finding a
  // flood in one call (a finding on every character of a long line) never
  // holds it all at once.
  static constexpr std::size_t kFlushAt = 1024;
  void (*flush)(Ctx&, void*) = nullptr;
  void* flush_state = nullptr;

  void report(Report r) {
    reports.push_back(std::move(r));
    if (flush && reports.size() >= kFlushAt) flush(*this, flush_state);
  }
};

enum class Granularity : std::uint8_t { Sentence = 0, Paragraph = 1, Document = 2 };

// What an inferential rule hands to a judge: its rubric and examples.
struct RubricFragment {
  RuleId rule_id;
  std::string rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  Severity severity = Severity::Warning;
  Granularity granularity = Granularity::Sentence;
};

class Rule {
 public:
  virtual ~Rule() = default;

  virtual const RuleMeta& meta() const = 0;
  virtual Interests interests() const = 0;
  virtual void check_sentence(const Sentence&, Ctx&) {}
  virtual void check_block(const Block&, Ctx&) {}
  virtual void on_document_exit(const Document&, Ctx&) {}
  virtual std::optional<RubricFragment> rubric() const { return std::nullopt; }
};

}  // namespace brevix::core
