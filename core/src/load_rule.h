// Loading a rule file for a rule set: the checked definition together with
// the compiled form its engine made while checking it, so that the set keeps
// that form instead of compiling the patterns a second time.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "brevix/core/file_read.h"
#include "brevix/core/load_error.h"
#include "brevix/core/rule_def.h"
#include "engines/compiled_rule.h"

namespace brevix::core::detail {

struct LoadedRule {
  RuleDef def;
  std::shared_ptr<const CompiledRule> compiled;  // never null
};

// What parse_rule checks, with the compiled rule kept; the same errors in
// the same order.
std::expected<LoadedRule, LoadError> load_rule(std::string_view source, std::string_view text);

// What parse_rule_file checks, with the compiled rule kept; the file read
// with `read` (as RuleSet::FileReader: the contents, or the reason alone).
std::expected<LoadedRule, LoadError> load_rule_file(
    const std::string& path,
    const std::function<std::expected<std::string, std::string>(const std::string&, const ReadLimit&)>& read);

}  // namespace brevix::core::detail
