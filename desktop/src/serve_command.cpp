/*
 * Parses the arguments of `brevix serve` and then runs the server on the calling thread. Arguments
 * are checked in order, and the first bad one ends the call with 2 before serve() is reached,
 * while a help flag ends it with 0. A repeated --port is checked each time and the last one
 * counts. When serve() returns, its error is printed and the result is 1.
 */
#include "brevix/desktop/serve_command.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "brevix/desktop/app_config.h"
#include "brevix/desktop/dev_server.h"
#include "brevix/core/text.h"

namespace brevix::desktop {

namespace {

constexpr const char* kServeHelp = R"(Usage: brevix serve [--port PORT]

Serves the desktop page and its commands at http://127.0.0.1:PORT/ for working
on the page in a browser (default port 1420; 0 picks a free one). Only this
machine can connect, and only pages from that address may call the commands.
Word documents opened in the page are kept in a private folder under $TMPDIR,
where their revised copies are written too. Stop with Ctrl+C.
)";

// A value echoed in a one-line error: escaped and cut to 80 characters.
std::string shown(std::string_view value) { return core::printable(core::shorten(value, 80)); }

}  // namespace

int serve_command(const std::vector<std::string>& args) {
  unsigned port = kDevServerPort;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kServeHelp, stdout);
      return 0;
    }
    std::string value;
    if (a == "--port") {
      if (i + 1 >= args.size()) {
        std::fputs("brevix serve: --port needs a number from 0 to 65535\n", stderr);
        return 2;
      }
      value = args[++i];
    } else if (a.starts_with("--port=")) {
      value = a.substr(7);
    } else {
      std::fprintf(stderr, "brevix serve: unknown argument '%s' (see 'brevix serve --help')\n",
                   shown(a).c_str());
      return 2;
    }
    // Stopping short of the end rejects "80x". 70000 fits the unsigned but fails the range check,
    // which has to come before the 16-bit cast below, where it would turn into 4464.
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || port > 65535) {
      std::fprintf(stderr, "brevix serve: invalid port '%s' (use a number from 0 to 65535)\n",
                   shown(value).c_str());
      return 2;
    }
  }
  auto served = serve(static_cast<std::uint16_t>(port), [](std::uint16_t actual) {
    std::printf("brevix serve: http://127.0.0.1:%u/ (Ctrl+C stops)\n", actual);
    // Without the flush the address would sit in the buffer when stdout is a pipe.
    std::fflush(stdout);
  });
  std::fprintf(stderr, "brevix serve: %s\n", served.error().c_str());
  return 1;
}

}  // namespace brevix::desktop
