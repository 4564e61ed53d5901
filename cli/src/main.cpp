// brevix: the command-line front end.
//
// Subcommands live in their own files; this one dispatches on the first
// argument. Exit codes: 0 success (no error-severity finding), 1 findings at
// the failing level, 2 usage or input errors.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/text.h"
#include "brevix/version.h"
#include "commands.h"

namespace {

// Follows the first line, "brevix VERSION - an offline prose linter ...".
constexpr std::string_view kUsage = R"(
Usage:
  brevix                            Open the desktop window (also 'brevix app')
  brevix lint [OPTIONS] [PATH...]   Lint files and folders (standard input when none or -);
                                    reports as text, json, jsonl, sarif, github or checkstyle;
                                    --fix applies safe fixes
  brevix rules                      List every rule
  brevix explain RULE               What a rule checks and why, with examples
  brevix check-rules DIR            Check a rule package folder
  brevix init                       Write a starter .brevix.yaml project configuration
  brevix extract FILE.docx          Print the text of a Word document as brevix lints it
  brevix fix [OPTIONS] FILE.docx    Write FILE.tracked.docx with fixes as tracked changes and comments
  brevix invoke COMMAND JSON        Run an application command with a JSON argument object
                                    (JSON "-" reads it from standard input)
  brevix serve [--port PORT]        Serve the desktop page to a browser on 127.0.0.1
  brevix lsp                        Run the language server for editors (LSP over standard input/output)
  brevix --help                     Show this help
  brevix --version                  Show the version

Run 'brevix COMMAND --help' for a command's options and examples.

Examples:
  brevix lint contract.txt
  brevix lint docs/ --fail-on warning --min-score 70
  brevix lint --format sarif . > brevix.sarif
  brevix lint --fix --dry-run brief.md
  brevix explain no-legalese
  brevix fix --author "Ann Lee" contract.docx
  echo '{"text":"It is important to note that..."}' | brevix invoke lint -
)";

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return brevix::cli::cmd_app({}, /*hint=*/true);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::printf("brevix %.*s - an offline prose linter for legal drafting\n",
                static_cast<int>(brevix::kVersion.size()), brevix::kVersion.data());
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (args[0] == "--version" || args[0] == "-V" || args[0] == "version") {
    std::printf("brevix %.*s\n", static_cast<int>(brevix::kVersion.size()), brevix::kVersion.data());
    return 0;
  }
  const std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  int status = 0;
  if (cmd == "lint") status = brevix::cli::cmd_lint(rest);
  else if (cmd == "invoke") status = brevix::cli::cmd_invoke(rest);
  else if (cmd == "rules") status = brevix::cli::cmd_rules(rest);
  else if (cmd == "check-rules") status = brevix::cli::cmd_check_rules(rest);
  else if (cmd == "explain") status = brevix::cli::cmd_explain(rest);
  else if (cmd == "init") status = brevix::cli::cmd_init(rest);
  else if (cmd == "extract") status = brevix::cli::cmd_extract(rest);
  else if (cmd == "fix") status = brevix::cli::cmd_fix(rest);
  else if (cmd == "serve") status = brevix::cli::run_companion("brevix-serve", "serve", rest);
  else if (cmd == "lsp") status = brevix::cli::run_companion("brevix-lsp", "lsp", rest);
  else if (cmd == "app") status = brevix::cli::cmd_app(rest, /*hint=*/false);
  else {
    std::fprintf(stderr, "brevix: unknown command '%s' (run 'brevix --help' for the list)\n",
                 brevix::core::printable(brevix::core::shorten(cmd, 80)).c_str());
    return 2;
  }
  // A report that did not reach its file (a full disk, a closed pipe) must
  // not pass for a clean run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int e = errno;
    std::fprintf(stderr, "brevix %s: cannot write to standard output: %s\n", cmd.c_str(),
                 e != 0 ? std::strerror(e) : "write error");
    return 2;
  }
  return status;
}

}  // namespace

// Running out of memory ends the run with one line and exit 2, never an
// abort: what was written is whole (files are replaced only when complete).
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("brevix: out of memory; lint fewer or smaller files at once, or raise the memory limit\n",
               stderr);
    return 2;
  }
}
