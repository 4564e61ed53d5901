/*
 * Maps a rule's metric name to one of the document analyses and, when the document ends, runs that
 * analysis and passes its findings on. compile fixes the choice and its limits once in a
 * CompiledStructure. The engine itself keeps no findings between calls; what the rules of a run
 * have in common goes through the drafting cache received in the RunLink.
 */
#include "engines/structure.h"

#include <cmath>

#include "engines/drafting.h"

namespace brevix::core {

// The index of the matching name becomes the enum value, so kAnalysisNames and Analysis must keep
// the same order. The match is exact and case-sensitive.
std::optional<Analysis> parse_analysis(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kAnalysisNames); ++i) {
    if (name == kAnalysisNames[i]) return static_cast<Analysis>(i);
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<const CompiledStructure>, LoadError> StructureEngine::compile(
    const RuleDef& def, std::string_view source) {
  if (!def.metric) {
    return std::unexpected(
        LoadError{LoadError::MissingField{std::string(source), std::string("metric")}});
  }
  auto analysis = parse_analysis(*def.metric);
  if (!analysis) {
    std::string names;
    for (std::size_t i = 0; i < std::size(kAnalysisNames); ++i) {
      // The last name is joined with ", or " and the others with ", ", so the message follows the
      // table when an analysis is added.
      if (i) names += i + 1 == std::size(kAnalysisNames) ? ", or " : ", ";
      names += kAnalysisNames[i];
    }
    return std::unexpected(invalid_field(
        source, "metric", quoted(*def.metric) + " is not a known analysis — use " + names));
  }
  // The limits not listed here take their member defaults, 70 words and a rate of 15, and stay so
  // unless the rule sets them below.
  CompiledStructure compiled{*analysis, {}};
  if (def.params) {
    // Checked whichever analysis was chosen, so a bad max_words fails a rule that would not use
    // it.
    if (auto it = def.params->find("max_words"); it != def.params->end()) {
      if (!std::isfinite(it->second) || it->second < 1) {
        return std::unexpected(invalid_field(
            source, "params.max_words",
            format_number(it->second) +
                " is not a valid clause length — use a positive number of words like 70"));
      }
      compiled.max_words = it->second;
    }
  }
  if (def.threshold) compiled.threshold = *def.threshold;
  return std::make_shared<const CompiledStructure>(std::move(compiled));
}

namespace engines {

constinit const EngineKind kStructureEngine = {
    .name = "structure",
    .tier = Tier::Static,
    .own_fields = {},
    .body = Body::Explanation,
    .compile = compile_as<StructureEngine>,
};

}  // namespace engines

// Only the cache is taken from the link; the filter and offset are dropped because this engine has
// no patterns. With a default link the cache is null.
StructureEngine::StructureEngine(RuleMeta meta, std::shared_ptr<const CompiledStructure> compiled,
                                 engines::RunLink link)
    : meta_(std::move(meta)), compiled_(std::move(compiled)), cache_(std::move(link.drafting)) {}

void StructureEngine::on_document_exit(const Document& doc, Ctx& ctx) {
  const drafting::Source src{ctx.text, doc, ctx.list_labels, cache_.get()};
  std::vector<Report> found;
  switch (compiled_->analysis) {
    case Analysis::RepeatedWords: found = drafting::repeated_words(src); break;
    case Analysis::WordsAndFigures: found = drafting::words_and_figures(src); break;
    case Analysis::DuplicateDefinitions: found = drafting::duplicate_definitions(src); break;
    case Analysis::UnusedDefinitions: found = drafting::unused_definitions(src); break;
    case Analysis::TermBeforeDefinition: found = drafting::terms_before_definition(src); break;
    case Analysis::LowercaseDefinedTerms: found = drafting::lowercase_defined_terms(src); break;
    case Analysis::CrossReferences: found = drafting::cross_references(src); break;
    case Analysis::ClauseLength:
      // ctx.threshold means a word count here but a rate per 1,000 words for parenthetical asides;
      // the other analyses do not receive it.
      found = drafting::clause_lengths(src, ctx.threshold.value_or(compiled_->max_words));
      break;
    case Analysis::SerialComma: found = drafting::serial_commas(src); break;
    case Analysis::ParentheticalAsides:
      found = drafting::parenthetical_asides(src, ctx.threshold.value_or(compiled_->threshold));
      break;
  }
  // Reports go out in the order the analysis returned them, and each is moved because found is
  // discarded afterwards.
  for (Report& r : found) ctx.report(std::move(r));
}

}  // namespace brevix::core
