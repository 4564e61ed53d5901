// The density engine: habits that are fine now and then but tell when they
// are frequent. One pattern and a threshold in matches per 1000 words; the
// engine counts every match in every block it is shown and, after the last
// block, reports once at the first match when the rate exceeds the
// threshold.
//
// CompiledDensity is the compiled, immutable form shared by every run. A
// DensityEngine carries the count of one run and is never shared.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brevix/core/load_error.h"
#include "brevix/core/regex.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/engine_kind.h"
#include "engines/prefilter.h"
#include "engines/set_prefilter.h"

namespace brevix::core {

struct CompiledDensity {
  Regex regex;
  std::string message;   // `message`, else `description`
  double threshold = 0;  // matches per 1000 words
  // The pattern's requirement (one entry), and the prefilter over it that
  // rules out blocks lacking its literals.
  std::vector<engines::Requirement> literals;
  engines::LazyPrefilter prefilter;
};

class DensityEngine final : public Rule {
 public:
  using Compiled = CompiledDensity;

  // Fails with MissingField "threshold" when there is none, InvalidField
  // "threshold" when it is negative or not finite, InvalidField "patterns"
  // unless there is exactly one pattern, and InvalidRegex "patterns[0]" when
  // it does not compile; checked in that order.
  static std::expected<std::shared_ptr<const CompiledDensity>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  static std::expected<std::unique_ptr<DensityEngine>, LoadError> from_def(RuleMeta meta,
                                                                           const RuleDef& def,
                                                                           std::string_view source);

  // With a filter in `link`, the prefilter flag comes from the run's shared
  // scan; otherwise from the rule's own prefilter.
  DensityEngine(RuleMeta meta, std::shared_ptr<const CompiledDensity> compiled,
                engines::RunLink link = {});

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {.on_block = true, .on_document = true}; }

  // Counts the block's matches (empty ones too) and remembers the first
  // match of the run: its capture group 1 when the pattern has one that took
  // part, else the whole match. Reports only when a search hits the regex
  // limits, saying the block was not fully counted.
  void check_block(const Block& block, Ctx& ctx) override;

  // Reports once, at the first match, when count / words * 1000 is above the
  // threshold (the context's override when present). A rate exactly at the
  // threshold does not report. A document of no words counts as one word.
  void on_document_exit(const Document& doc, Ctx& ctx) override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledDensity> compiled_;
  engines::RunLink link_;
  std::optional<TextRange> first_hit_;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> may_run_;  // scratch for the prefilter
};

namespace engines {
// "density": statistical tier; no field of its own.
extern const EngineKind kDensityEngine;
}  // namespace engines

// The score weight of a density report: the matches beyond what the
// threshold allows, ceil(count - threshold * words / 1000), clamped to
// 0..4294967295 and raised to 1 when below 2.
std::uint32_t density_weight(std::uint64_t count, double threshold, std::uint64_t words);

}  // namespace brevix::core
