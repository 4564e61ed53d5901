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

constexpr const engines::EngineSpec* kEngines[] = {
    &engines::kPhraseEngine,      &engines::kLeadingEngine,     &engines::kDensityEngine,
    &engines::kStatisticalEngine, &engines::kInferentialEngine, &engines::kStructureEngine,
};

}  // namespace

std::span<const engines::EngineSpec* const> engine_table() { return kEngines; }

const engines::EngineSpec* find_engine(std::string_view name) {
  for (const engines::EngineSpec* spec : kEngines) {
    if (spec->name == name) return spec;
  }
  return nullptr;
}

std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_rule(
    const RuleDef& def, std::string_view source) {
  const engines::EngineSpec* spec = find_engine(def.engine);
  if (!spec) {
    fatal("internal error: entered unreachable code: loader validated engine, got " +
          quoted(def.engine));
  }
  return spec->compile(def, source);
}

void die_unbuildable(std::string_view source, const LoadError& error) {
  fatal(std::string(source) + ": validated rule failed to build: " + error.render());
}

std::unique_ptr<Rule> make_rule(RuleMeta meta, const RuleDef& def, const std::string& source) {
  auto compiled = compile_rule(def, source);
  if (!compiled) die_unbuildable(source, compiled.error());
  return (*compiled)->instantiate(std::move(meta), {});
}

}  // namespace brevix::core
