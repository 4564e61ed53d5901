#include <memory>

#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"

namespace brevix::core {

// Until the engines land, no definition can be built.
std::unique_ptr<Rule> make_rule(RuleMeta, const RuleDef& def, const std::string&) {
  fatal("internal error: entered unreachable code: loader validated engine, got \"" + def.engine +
        "\"");
}

}  // namespace brevix::core
