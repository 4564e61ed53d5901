#include "brevix/core/rule_set.h"

namespace brevix::core {

// The built-in package is compiled in with the registry; until then it is
// empty.
RuleSet RuleSet::built_in() { return RuleSet(); }

}  // namespace brevix::core

namespace brevix::core {

std::expected<RuleSet, LoadError> RuleSet::load_dir(const std::string& path) {
  return std::unexpected(LoadError{LoadError::Io{path, "rule directories are not supported yet"}});
}

}  // namespace brevix::core
