// The structure engine: checks that need a model of the whole document
// rather than a pattern or a count — its definitions, its numbered sections
// and the references to them, amounts written in words and figures. A rule
// picks one analysis by name (`metric`) and the engine writes its messages.
//
// The analyses themselves live in drafting.h; the engine runs the chosen one
// once the whole document has been walked.
#pragma once

#include <cstdint>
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
#include "engines/set_prefilter.h"

namespace brevix::core {

enum class Analysis : std::uint8_t {
  RepeatedWords = 0,
  WordsAndFigures = 1,
  DuplicateDefinitions = 2,
  UnusedDefinitions = 3,
  TermBeforeDefinition = 4,
  LowercaseDefinedTerms = 5,
  CrossReferences = 6,
  ClauseLength = 7,
  SerialComma = 8,
  ParentheticalAsides = 9,
};

// The names rule files use, in the order of Analysis.
inline constexpr std::string_view kAnalysisNames[] = {
    "repeated-words",         "words-and-figures",       "duplicate-definitions",
    "unused-definitions",     "term-before-definition",  "lowercase-defined-terms",
    "cross-references",       "clause-length",           "serial-comma",
    "parenthetical-asides",
};

std::optional<Analysis> parse_analysis(std::string_view name);

struct CompiledStructure {
  Analysis analysis = Analysis::RepeatedWords;
  // No patterns to prefilter; present so that each run's rules receive the
  // run's link and share one drafting cache through it.
  std::vector<engines::Requirement> literals;
  // clause-length: the longest clause that is not reported (`params:
  // max_words`, 70 unless the rule says).
  double max_words = 70;
  // parenthetical-asides: the rate per 1,000 words reported above
  // (`threshold`, 15 unless the rule says).
  double threshold = 15;
};

class StructureEngine final : public Rule {
 public:
  using Compiled = CompiledStructure;

  // Fails with MissingField or InvalidField for a missing or unknown analysis,
  // the latter listing the known names.
  static std::expected<std::shared_ptr<const CompiledStructure>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  StructureEngine(RuleMeta meta, std::shared_ptr<const CompiledStructure> compiled,
                  engines::RunLink link = {});

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {.on_document = true}; }
  void on_document_exit(const Document& doc, Ctx& ctx) override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledStructure> compiled_;
  std::shared_ptr<drafting::RunCache> cache_;
};

namespace engines {
// "structure": static tier; no field of its own.
extern const EngineKind kStructureEngine;
}  // namespace engines

}  // namespace brevix::core
