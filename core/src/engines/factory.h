// The factory of rule objects: turns a rule definition into the engine its
// `engine` key names.
//
// Building happens in two steps. compile_rule() does the expensive,
// run-independent part once (patterns compiled, messages and parameters
// settled) and gives an immutable CompiledRule; CompiledRule::instantiate()
// then makes the cheap per-run rule object that carries the run's RuleMeta
// and any per-run state. A CompiledRule is shared read-only by every run on
// every thread; RuleSet keeps one per entry so a lint run never compiles a
// pattern.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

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
  // The required literals of each pattern the rule prefilters, in its own
  // order (see required_literals); empty for engines that filter nothing.
  virtual std::vector<std::optional<std::vector<std::string>>> literals() const = 0;
};

// Compiles `def` with the engine it names. Fails with the engine's LoadError
// (labelled with `source`) when the definition does not build; stops the
// process when `engine` names no engine, which the loader rules out.
std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_rule(
    const RuleDef& def, std::string_view source);

// compile_rule() and instantiate() in one step. A definition that does not
// build stops the process: the loader has validated every definition that
// reaches here.
std::unique_ptr<Rule> make_rule(RuleMeta meta, const RuleDef& def, const std::string& source);

// Stops the process for a validated definition that failed to build.
[[noreturn]] void die_unbuildable(std::string_view source, const LoadError& error);

}  // namespace brevix::core
