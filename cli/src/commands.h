// The subcommands of the command line. Each takes the arguments after its
// name and returns the process exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/text.h"

namespace brevix::cli {

// A value from the command line echoed in a one-line error: control
// characters escaped and cut to 80 characters.
inline std::string shown(std::string_view value) { return core::printable(core::shorten(value, 80)); }

int cmd_lint(const std::vector<std::string>& args);
int cmd_invoke(const std::vector<std::string>& args);
int cmd_rules(const std::vector<std::string>& args);
int cmd_check_rules(const std::vector<std::string>& args);
int cmd_explain(const std::vector<std::string>& args);
int cmd_init(const std::vector<std::string>& args);
int cmd_extract(const std::vector<std::string>& args);
int cmd_fix(const std::vector<std::string>& args);
// Replaces this process with the companion program `program` (found beside
// brevix or in ../lib/brevix), passing `args`; its argv[0] is "brevix
// COMMAND". Returns 1 with one line when it cannot be started.
int run_companion(const char* program, std::string_view command, const std::vector<std::string>& args);

// Opens the desktop window. `hint` adds a pointer to `brevix lint` when the
// window cannot open (used when brevix runs with no arguments).
int cmd_app(const std::vector<std::string>& args, bool hint);

}  // namespace brevix::cli
