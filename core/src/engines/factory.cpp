#include "engines/factory.h"

#include "brevix/core/text.h"
#include "engines/density.h"
#include "engines/engine_util.h"
#include "engines/inferential.h"
#include "engines/leading.h"
#include "engines/phrase.h"
#include "engines/statistical.h"
#include "engines/structure.h"

namespace brevix::core {

namespace {

template <typename Engine>
std::expected<std::shared_ptr<const CompiledRule>, LoadError> compiled_as(const RuleDef& def,
                                                                          std::string_view source) {
  auto built = Engine::compile(def, source);
  if (!built) return std::unexpected(built.error());
  return std::make_shared<const engines::CompiledAs<Engine>>(std::move(*built));
}

}  // namespace

std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_rule(
    const RuleDef& def, std::string_view source) {
  if (def.engine == "phrase") return compiled_as<PhraseEngine>(def, source);
  if (def.engine == "leading") return compiled_as<LeadingEngine>(def, source);
  if (def.engine == "density") return compiled_as<DensityEngine>(def, source);
  if (def.engine == "statistical") return compiled_as<StatisticalEngine>(def, source);
  if (def.engine == "structure") return compiled_as<StructureEngine>(def, source);
  if (def.engine == "inferential") {
    return std::make_shared<const engines::CompiledAs<InferentialRule>>(
        InferentialRule::compile(def));
  }
  fatal("internal error: entered unreachable code: loader validated engine, got " +
        quoted(def.engine));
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
