#include "engines/inferential.h"

namespace brevix::core {

std::shared_ptr<const CompiledInferential> InferentialRule::compile(const RuleDef& def) {
  auto out = std::make_shared<CompiledInferential>();
  out->rubric = def.rubric.value_or("");
  out->flag_examples = def.flag_examples;
  out->pass_examples = def.pass_examples;
  // The loader has rejected every other word.
  out->granularity = def.granularity == "paragraph"  ? Granularity::Paragraph
                     : def.granularity == "document" ? Granularity::Document
                                                     : Granularity::Sentence;
  return out;
}

std::unique_ptr<InferentialRule> InferentialRule::from_def(RuleMeta meta, const RuleDef& def) {
  return std::make_unique<InferentialRule>(std::move(meta), compile(def));
}

InferentialRule::InferentialRule(RuleMeta meta, std::shared_ptr<const CompiledInferential> compiled)
    : meta_(std::move(meta)), compiled_(std::move(compiled)) {}

std::optional<RubricFragment> InferentialRule::rubric() const {
  return RubricFragment{
      meta_.id,       compiled_->rubric,     compiled_->flag_examples, compiled_->pass_examples,
      meta_.severity, compiled_->granularity};
}

}  // namespace brevix::core
