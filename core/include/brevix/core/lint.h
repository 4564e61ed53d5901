// Entry points of the lint core.
//
//   auto result = brevix::core::lint(text, {});
//   std::string json = brevix::core::to_json(result);
//
// A lint run never fails: any valid UTF-8 text, the empty text included,
// yields a result. Runs may happen at once on different threads; they share
// only the read-only built-in rule set and compiled fixed patterns.
#pragma once

#include <string_view>

#include "brevix/core/options.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/types.h"

namespace brevix::core {

// Lints `text` (valid UTF-8) with the built-in rule set.
LintResult lint(std::string_view text, const LintOptions& options);

// Lints `text` with a rule set supplied by the caller.
LintResult lint_with(std::string_view text, const LintOptions& options, const RuleSet& set);

}  // namespace brevix::core
