// `brevix serve`: the development server's command line, run by the
// brevix-serve program with the arguments after "serve".
#pragma once

#include <string>
#include <vector>

namespace brevix::desktop {

// Serves the page until stopped; returns the process exit code (0 for
// --help, 2 for a bad argument, 1 when the server cannot run).
int serve_command(const std::vector<std::string>& args);

}  // namespace brevix::desktop
