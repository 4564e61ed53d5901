// Inferential rules: judgements no pattern or statistic can make. This
// system has no judge, so an inferential rule takes part in a run, wants no
// hook and never reports; what it offers is its rubric, packed as a
// RubricFragment, for a judging component to use.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/load_error.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/engine_kind.h"

namespace brevix::core {

struct CompiledInferential {
  std::string rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  Granularity granularity = Granularity::Sentence;
};

class InferentialRule final : public Rule {
 public:
  using Compiled = CompiledInferential;

  // Checks what a judge needs, in this order: MissingField "rubric" when the
  // rubric is absent or blank, InvalidField when there are fewer than three
  // flag_examples or pass_examples, and InvalidField "severity" for
  // "error" (judge findings are advisory).
  static std::expected<std::shared_ptr<const CompiledInferential>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  InferentialRule(RuleMeta meta, std::shared_ptr<const CompiledInferential> compiled);

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {}; }

  // The rubric with the rule's id and its severity for this run.
  std::optional<RubricFragment> rubric() const override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledInferential> compiled_;
};

namespace engines {
// "inferential": inferential tier; the body of its rule files holds the
// rubric and example lists; no field of its own.
extern const EngineKind kInferentialEngine;
}  // namespace engines

}  // namespace brevix::core
