#include "brevix/core/rule_set.h"

namespace brevix::core {

// The built-in package is compiled in with the registry; until then it is
// empty.
RuleSet RuleSet::built_in() { return RuleSet(); }

}  // namespace brevix::core
