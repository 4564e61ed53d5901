// Inferential rules: judgements no pattern or statistic can make. This
// system has no judge, so an inferential rule takes part in a run, wants no
// hook and never reports; what it offers is its rubric, packed as a
// RubricFragment, for a judging component to use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"

namespace brevix::core {

struct InferentialSpec {
  std::string rubric;  // empty when the rule has none
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  Granularity granularity = Granularity::Sentence;
};

class InferentialRule final : public Rule {
 public:
  using Spec = InferentialSpec;

  // Never fails: every definition has a rubric fragment, possibly empty.
  static std::shared_ptr<const InferentialSpec> compile(const RuleDef& def);
  static std::unique_ptr<InferentialRule> from_def(RuleMeta meta, const RuleDef& def);

  InferentialRule(RuleMeta meta, std::shared_ptr<const InferentialSpec> spec);

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {}; }

  // The rubric with the rule's id and its severity for this run.
  std::optional<RubricFragment> rubric() const override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const InferentialSpec> spec_;
};

}  // namespace brevix::core
