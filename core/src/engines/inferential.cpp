#include "engines/inferential.h"

namespace brevix::core {

std::shared_ptr<const InferentialSpec> InferentialRule::compile(const RuleDef& def) {
  auto spec = std::make_shared<InferentialSpec>();
  spec->rubric = def.rubric.value_or("");
  spec->flag_examples = def.flag_examples;
  spec->pass_examples = def.pass_examples;
  // The loader has rejected every other word.
  spec->granularity = def.granularity == "paragraph"  ? Granularity::Paragraph
                      : def.granularity == "document" ? Granularity::Document
                                                      : Granularity::Sentence;
  return spec;
}

std::unique_ptr<InferentialRule> InferentialRule::from_def(RuleMeta meta, const RuleDef& def) {
  return std::make_unique<InferentialRule>(std::move(meta), compile(def));
}

InferentialRule::InferentialRule(RuleMeta meta, std::shared_ptr<const InferentialSpec> spec)
    : meta_(std::move(meta)), spec_(std::move(spec)) {}

std::optional<RubricFragment> InferentialRule::rubric() const {
  return RubricFragment{meta_.id,           spec_->rubric,   spec_->flag_examples,
                        spec_->pass_examples, meta_.severity, spec_->granularity};
}

}  // namespace brevix::core
