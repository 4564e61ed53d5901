/*
 * Checks and stores the rubric, examples and granularity of an inferential rule, and later hands
 * them out as a RubricFragment. compile fills a CompiledInferential that the rule object shares
 * read-only, and rubric() joins it with the id and severity from the rule's own metadata. No text
 * is searched here.
 */
#include "engines/inferential.h"

#include "brevix/core/loader.h"
#include "brevix/core/text.h"

namespace brevix::core {

std::expected<std::shared_ptr<const CompiledInferential>, LoadError> InferentialRule::compile(
    const RuleDef& def, std::string_view source) {
  // Trimming serves only this test, so a rubric of nothing but white space counts as missing. The
  // text stored below keeps its outer white space.
  if (!def.rubric || trim(*def.rubric).empty()) {
    return std::unexpected(LoadError{LoadError::MissingField{std::string(source), "rubric"}});
  }
  if (def.flag_examples.size() < 3) {
    return std::unexpected(
        invalid_field(source, "flag_examples",
                      "an inferential rule needs at least 3 flag_examples — found " +
                          std::to_string(def.flag_examples.size())));
  }
  if (def.pass_examples.size() < 3) {
    return std::unexpected(
        invalid_field(source, "pass_examples",
                      "an inferential rule needs at least 3 pass_examples — found " +
                          std::to_string(def.pass_examples.size())));
  }
  // A definition without a severity skips this check.
  if (def.severity && parse_severity_word(*def.severity) == Severity::Error) {
    return std::unexpected(invalid_field(source, "severity",
                                         "\"error\" is too severe for an inferential rule — judge "
                                         "findings are advisory; use warning or suggestion"));
  }
  // The compiled form holds its own copies of the strings, so it does not depend on def
  // afterwards. A granularity other than "paragraph" or "document" ends as Sentence.
  auto out = std::make_shared<CompiledInferential>();
  out->rubric = *def.rubric;
  out->flag_examples = def.flag_examples;
  out->pass_examples = def.pass_examples;
  // Every rule's granularity word has been checked before.
  out->granularity = def.granularity == "paragraph"  ? Granularity::Paragraph
                     : def.granularity == "document" ? Granularity::Document
                                                     : Granularity::Sentence;
  return out;
}

namespace engines {

constinit const EngineKind kInferentialEngine = {
    .name = "inferential",
    .tier = Tier::Inferential,
    .own_fields = {},
    .body = Body::Rubric,
    .compile = compile_as<InferentialRule>,
};

}  // namespace engines

InferentialRule::InferentialRule(RuleMeta meta, std::shared_ptr<const CompiledInferential> compiled)
    : meta_(std::move(meta)), compiled_(std::move(compiled)) {}

// The severity comes from meta_, not from the compiled form, because several runs may share that
// form while each rule object has its own metadata.
std::optional<RubricFragment> InferentialRule::rubric() const {
  return RubricFragment{
      meta_.id,       compiled_->rubric,     compiled_->flag_examples, compiled_->pass_examples,
      meta_.severity, compiled_->granularity};
}

}  // namespace brevix::core
