// The table of rule engines: every engine this system knows, by the name a
// rule file gives in `engine`, and the factory that builds a definition with
// the engine it names.
//
// Adding an engine is one file pair defining its EngineKind (engine_kind.h)
// and one line in the table. The table is constant and safe on any thread.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "brevix/core/load_error.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/compiled_rule.h"
#include "engines/engine_kind.h"

namespace brevix::core {

// Every engine, in the order messages list them.
std::span<const engines::EngineKind* const> engine_table();

// The engine rule files call `name`, or null when there is none.
const engines::EngineKind* find_engine(std::string_view name);

// Checks and compiles `def` with the engine it names. Fails with the
// engine's LoadError (labelled with `source`) when the definition does not
// build; stops the process when `engine` names no engine, which the loader
// rules out.
std::expected<std::shared_ptr<const CompiledRule>, LoadError> compile_rule(const RuleDef& def,
                                                                           std::string_view source);

// compile_rule() and instantiate() in one step. A definition that does not
// build stops the process: the loader has checked every definition that
// reaches here.
std::unique_ptr<Rule> make_rule(RuleMeta meta, const RuleDef& def, const std::string& source);

// Stops the process for a checked definition that failed to build.
[[noreturn]] void die_unbuildable(std::string_view source, const LoadError& error);

}  // namespace brevix::core
