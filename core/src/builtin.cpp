#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"
#include "builtin_files.h"

namespace brevix::core {

// The built-in package is part of the program, so a load failure is a fault
// of the build, not of the user's input: it stops the process.
RuleSet RuleSet::built_in() {
  std::vector<std::pair<std::string_view, std::string_view>> files;
  for (const detail::EmbeddedFile& f : detail::builtin_files()) files.emplace_back(f.path, f.bytes);
  auto set = from_embedded(files);
  if (!set) fatal("built-in rule package is invalid: " + set.error().render());
  return std::move(*set);
}

RuleSet RuleSet::built_in_legal() {
  std::vector<std::pair<std::string_view, std::string_view>> files;
  for (const detail::EmbeddedFile& f : detail::legal_files()) files.emplace_back(f.path, f.bytes);
  auto set = from_embedded(files);
  if (!set) fatal("built-in legal package is invalid: " + set.error().render());
  return std::move(*set);
}

RuleSet RuleSet::built_in_profile(std::string_view name) {
  std::vector<std::pair<std::string_view, std::string_view>> files;
  if (name == "contract") {
    for (const detail::EmbeddedFile& f : detail::contract_files()) files.emplace_back(f.path, f.bytes);
  }
  auto set = from_embedded(files);
  if (!set) fatal("built-in profile " + std::string(name) + " is invalid: " + set.error().render());
  return std::move(*set);
}

}  // namespace brevix::core
