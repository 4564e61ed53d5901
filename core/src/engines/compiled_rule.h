// The compiled form of one rule: what its engine made of the definition
// (patterns compiled, messages and parameters settled), immutable and
// independent of any run. A rule set keeps one per entry and shares it
// read-only with every run on every thread; each run asks it for a fresh,
// cheap rule object carrying the run's RuleMeta and per-run state.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/load_error.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/set_prefilter.h"

namespace brevix::core {

class CompiledRule {
 public:
  virtual ~CompiledRule() = default;
  // A fresh rule object for one run, reporting under `meta`. With a filter
  // in `link`, the rule takes its patterns' prefilter flags from the run's
  // shared BlockFilter, starting at `link.offset`; without one it filters on
  // its own.
  virtual std::unique_ptr<Rule> instantiate(RuleMeta meta, engines::RunLink link) const = 0;
  // The requirement of each pattern the rule prefilters, in its own order
  // (see required_clauses); empty for engines that filter nothing.
  virtual const std::vector<engines::Requirement>& literals() const = 0;
};

namespace engines {

// Makes an engine's immutable compiled form a CompiledRule: every run gets a
// new Engine sharing the same compiled form. Engines whose compiled form
// keeps `literals` take the run's RunLink.
template <typename Engine>
class CompiledAs final : public CompiledRule {
 public:
  using Compiled = typename Engine::Compiled;
  explicit CompiledAs(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::unique_ptr<Rule> instantiate(RuleMeta meta, RunLink link) const override {
    if constexpr (requires(Compiled s) { s.literals; }) {
      return std::make_unique<Engine>(std::move(meta), compiled_, std::move(link));
    } else {
      return std::make_unique<Engine>(std::move(meta), compiled_);
    }
  }

  const std::vector<Requirement>& literals() const override {
    if constexpr (requires(Compiled s) { s.literals; }) {
      return compiled_->literals;
    } else {
      static const std::vector<Requirement> none;
      return none;
    }
  }

 private:
  std::shared_ptr<const Compiled> compiled_;
};

// Engine::compile as a CompiledRule: the engine's checks and compiled form,
// or its first LoadError.
template <typename Engine>
std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_as(const RuleDef& def,
                                                                         std::string_view source) {
  auto built = Engine::compile(def, source);
  if (!built) return std::unexpected(std::move(built.error()));
  return std::make_shared<const CompiledAs<Engine>>(std::move(*built));
}

}  // namespace engines
}  // namespace brevix::core
