// What a rule engine declares about itself, in one place: the name rule files
// give in `engine`, the tier of its findings, the fields that belong to it
// alone, what the body of its rule files holds, and its compile step.
//
// Each engine's own file defines its EngineKind; the factory lists them in
// one table (factory.h). The loader checks the fields every rule shares, then
// hands the definition to the engine's compile step. That step is the check
// of the engine's own fields and the compilation in one pass: the rule set
// keeps its result, so each pattern is compiled once per load.
//
// These declarations are constants, initialised before any code runs, and safe to read
// from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "brevix/core/load_error.h"
#include "brevix/core/rule_def.h"
#include "brevix/core/types.h"
#include "engines/compiled_rule.h"

namespace brevix::core::engines {

// A field of a rule definition that belongs to one engine: a rule of any
// other engine that sets it fails to load, naming the engine it belongs to.
// Fields an engine merely does not read are ignored on its rules.
struct OwnField {
  std::string_view name;  // as rule files spell it
  bool (*is_set)(const RuleDef& def);
};

// What the body of a rule file, the text after its front matter, holds.
enum class Body : std::uint8_t {
  Explanation,  // the body, trimmed, is the rule's explanation
  Rubric,       // rubric text, then "## Flag examples" and "## Pass examples" lists
};

struct EngineKind {
  std::string_view name;
  Tier tier;
  std::span<const OwnField> own_fields;
  Body body;
  // Checks the fields of `def` this engine reads, in the engine's fixed
  // order, and compiles the rule. Returns the compiled rule, or the first
  // problem as a LoadError labelled with `source`. The fields every rule
  // shares (id, engine, scope, severity words and so on) have been checked
  // before; this step may rely on them.
  std::expected<std::shared_ptr<const CompiledRule>, LoadError> (*compile)(const RuleDef& def,
                                                                           std::string_view source);
};

}  // namespace brevix::core::engines
