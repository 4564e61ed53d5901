// The statistical engine: numbers computed from the document's sentences
// and tokens instead of patterns. Two metrics judge sentence by sentence
// (over-long sentences, runs of sentences opening with the same word); five
// compute one value for the whole document and report once when it lies on
// the wrong side of the rule's threshold. The engine writes its own
// messages.
//
// CompiledStatistical is the immutable form shared by every run; a
// StatisticalEngine carries one run's opener run and is never shared.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevix/core/document.h"
#include "brevix/core/load_error.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/engine_kind.h"

namespace brevix::core {

enum class Metric : std::uint8_t {
  SentenceLength = 0,
  RepetitiveOpeners = 1,
  SentenceLengthVariance = 2,
  CadenceAutocorrelation = 3,
  RepeatedOpenerDensity = 4,
  TriadDensity = 5,
  PairedAdjectiveRate = 6,
};

enum class Direction : std::uint8_t { Above = 0, Below = 1 };

struct CompiledStatistical {
  Metric metric = Metric::SentenceLength;
  double max_words = 45;         // sentence-length
  std::uint64_t run_length = 3;  // repetitive-openers
  double threshold = 0;          // document metrics
  Direction direction = Direction::Above;
};

// The value of a document metric, or nothing when the document is too small
// to measure.
struct MetricValue {
  double value = 0;
  // True when a pattern search hit the regex limits, so the value counts
  // only the matches found before that: a lower bound. `limit_sentence` is
  // the first sentence where that happened.
  bool partial = false;
  TextRange limit_sentence;
};
std::optional<MetricValue> metric_value(Metric metric, std::string_view text, const Document& doc);

class StatisticalEngine final : public Rule {
 public:
  using Compiled = CompiledStatistical;

  // Fails with MissingField or InvalidField, checked in this order: a
  // missing or unknown metric, an invalid run_length, an invalid max_words;
  // for a per-sentence metric, any direction; for a document metric, a
  // missing or non-finite threshold, then a missing or unknown direction.
  static std::expected<std::shared_ptr<const CompiledStatistical>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  static std::expected<std::unique_ptr<StatisticalEngine>, LoadError> from_def(
      RuleMeta meta, const RuleDef& def, std::string_view source);

  StatisticalEngine(RuleMeta meta, std::shared_ptr<const CompiledStatistical> compiled);

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override;

  // Resets the opener run: runs never cross a block boundary.
  void check_block(const Block& block, Ctx& ctx) override;
  // sentence-length and repetitive-openers; at most one report.
  void check_sentence(const Sentence& sentence, Ctx& ctx) override;
  // Document metrics: at most one report on the value, plus one when a
  // pattern search hit the regex limits.
  void on_document_exit(const Document& doc, Ctx& ctx) override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledStatistical> compiled_;
  std::optional<std::string> prev_opener_;
  std::uint64_t opener_run_ = 0;
};

namespace engines {
// "statistical": statistical tier; `direction` belongs to it.
extern const EngineKind kStatisticalEngine;
}  // namespace engines

// `value` with exactly two decimals ("0.00", "105.00"), independent of the
// process locale.
std::string two_decimals(double value);

}  // namespace brevix::core
