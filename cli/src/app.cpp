/*
 * Opens the desktop window, or says in the terminal why it cannot. Arguments are settled first,
 * then the display environment, and the window itself is started last, in builds that have the
 * shell compiled in. Exit code 2 marks a bad argument and 1 a window that cannot open.
 */
#include <cstdio>
#include <cstdlib>

#include "commands.h"

#if BREVIX_HAVE_SHELL
#include "brevix/desktop/shell.h"
#endif

namespace brevix::cli {

namespace {

constexpr const char* kLintHint =
    "Use 'brevix lint FILE' to lint in the terminal ('brevix --help' lists every command).\n";

}  // namespace

int cmd_app(const std::vector<std::string>& args, bool hint) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs("Usage: brevix app\n\nOpens the desktop window (also what 'brevix' alone does).\n",
               stdout);
    return 0;
  }
  if (!args.empty()) {
    std::fprintf(stderr, "brevix app: unexpected argument '%s' (see 'brevix app --help')\n",
                 args[0].c_str());
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. One non-empty value is enough, so an empty DISPLAY with
  // WAYLAND_DISPLAY=wayland-0 goes on.
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    std::fputs("brevix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n",
               stderr);
    if (hint) std::fputs(kLintHint, stderr);
    return 1;
  }
#if BREVIX_HAVE_SHELL
  return desktop::run();
#else
  std::fputs("brevix: this build has no desktop window (it needs GTK 3 and WebKitGTK 4.1)\n",
             stderr);
  if (hint) std::fputs(kLintHint, stderr);
  return 1;
#endif
}

}  // namespace brevix::cli
