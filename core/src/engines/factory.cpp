/*
 * Turns the engine name in a rule definition into a compiled rule. find_engine looks the name up
 * in one constant table, compile_rule hands the definition to the entry's compile step and passes
 * a LoadError back to its caller, and make_rule goes on to instantiate the result, treating the
 * same error as fatal.
 */
#include "engines/factory.h"

#include "brevix/core/text.h"
#include "engines/density.h"
#include "engines/inferential.h"
#include "engines/leading.h"
#include "engines/phrase.h"
#include "engines/statistical.h"
#include "engines/structure.h"

namespace brevix::core {

namespace {

constexpr const engines::EngineKind* kEngines[] = {
    &engines::kPhraseEngine,      &engines::kLeadingEngine,     &engines::kDensityEngine,
    &engines::kStatisticalEngine, &engines::kInferentialEngine, &engines::kStructureEngine,
};

}  // namespace

std::span<const engines::EngineKind* const> engine_table() { return kEngines; }

const engines::EngineKind* find_engine(std::string_view name) {
  // The comparison is exact, so a name that differs in letter case finds nothing.
  for (const engines::EngineKind* kind : kEngines) {
    if (kind->name == name) return kind;
  }
  return nullptr;
}

std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_rule(
    const RuleDef& def, std::string_view source) {
  const engines::EngineKind* kind = find_engine(def.engine);
  if (!kind) {
    fatal("internal error: entered unreachable code: loader validated engine, got " +
          quoted(def.engine));
  }
  return kind->compile(def, source);
}

void die_unbuildable(std::string_view source, const LoadError& error) {
  fatal(std::string(source) + ": validated rule failed to build: " + error.render());
}

std::unique_ptr<Rule> make_rule(RuleMeta meta, const RuleDef& def, const std::string& source) {
  auto compiled = compile_rule(def, source);
  // die_unbuildable does not return, so the dereference below is reached only with a compiled
  // rule.
  if (!compiled) die_unbuildable(source, compiled.error());
  return (*compiled)->instantiate(std::move(meta), {});
}

}  // namespace brevix::core
