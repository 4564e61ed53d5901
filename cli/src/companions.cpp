// The front ends that are programs of their own beside `brevix`: the
// window (`brevix app`), the development server (`brevix serve`). The
// command line starts them, so it neither loads GTK and WebKit nor links
// another front end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands.h"

namespace brevix::cli {

namespace {

constexpr const char* kLintHint =
    "Use 'brevix lint FILE' to lint in the terminal ('brevix --help' lists every command).\n";

// A companion program: beside this binary (a build tree) or in
// ../lib/brevix (an installation). Only these two places; PATH is not
// searched.
std::optional<std::filesystem::path> companion(const char* name) {
  std::error_code ec;
  // The link names the running binary itself, so the search does not depend on the current folder
  // or on how brevix was called.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const std::filesystem::path dir = self.parent_path();
  // The first executable hit wins, so a program beside the binary is preferred. With the binary at
  // /opt/b/bin/brevix the second candidate is /opt/b/bin/../lib/brevix/NAME.
  for (const std::filesystem::path& p : {dir / name, dir / ".." / "lib" / "brevix" / name}) {
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

}  // namespace

int run_companion(const char* program, std::string_view command, const std::vector<std::string>& args) {
  const std::optional<std::filesystem::path> path = companion(program);
  if (!path) {
    std::fprintf(stderr, "brevix %.*s: this installation lacks %s (it belongs beside brevix or in ../lib/brevix)\n",
                 static_cast<int>(command.size()), command.data(), program);
    return 1;
  }
  // The strings must live until execv, because argv holds only pointers into them. All are added
  // before the first pointer is taken, since a growing vector may move its strings. For command
  // "serve" and args {"-p", "1"}, argv becomes "brevix serve", "-p", "1" and the null that execv
  // needs as its end mark.
  std::vector<std::string> owned{"brevix " + std::string(command)};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(path->c_str(), argv.data());
  // Reached only when execv failed, as it does not return on success; errno still holds its
  // reason.
  std::fprintf(stderr, "brevix %.*s: cannot start %s: %s\n", static_cast<int>(command.size()), command.data(),
               path->c_str(), std::strerror(errno));
  return 1;
}

int cmd_app(const std::vector<std::string>& args, bool hint) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs("Usage: brevix app\n\nOpens the desktop window (also what 'brevix' alone does).\n",
               stdout);
    return 0;
  }
  if (!args.empty()) {
    std::fprintf(stderr, "brevix app: unexpected argument '%s' (see 'brevix app --help')\n",
                 shown(args[0]).c_str());
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Tested before the program is looked up, so a session without a display gets this message even
  // where the window program is not installed.
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    std::fputs("brevix: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n",
               stderr);
    if (hint) std::fputs(kLintHint, stderr);
    return 1;
  }
  const std::optional<std::filesystem::path> program = companion("brevix-window");
  if (!program) {
    std::fputs("brevix: this installation has no desktop window (brevix-window is not beside brevix "
               "or in ../lib/brevix; building it needs GTK 3 and WebKitGTK 4.1)\n",
               stderr);
    if (hint) std::fputs(kLintHint, stderr);
    return 1;
  }
  // execv takes pointers to non-const char, hence a writable array instead of a literal. No
  // arguments are passed on, because any were rejected above.
  char name[] = "brevix";
  char* argv[] = {name, nullptr};
  ::execv(program->c_str(), argv);
  std::fprintf(stderr, "brevix: cannot start the desktop window %s: %s\n", program->c_str(),
               std::strerror(errno));
  return 1;
}

}  // namespace brevix::cli
