// brevix-lsp: the language server on standard input and output, as its own
// program. `brevix lsp` starts it with its arguments.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/lsp/server.h"

namespace {

// The message limit and exit codes quoted here repeat kMaxMessageBytes and the results of
// run_stdio; change them together.
constexpr const char* kLspHelp = R"(Usage: brevix lsp

Runs the brevix language server: LSP 3.17 over standard input and output
(JSON-RPC with Content-Length framing, messages up to 64 MiB). Editors start
it; it lints Markdown and plain-text documents as you type, offers fixes as
quick fixes, explains a finding's rule on hover and shows the score as a code
lens. Notes go to standard error; standard output carries only protocol
messages.

Settings (initializationOptions, or workspace settings under "brevix"):
  enable, disable    lists of rule names
  severity           {"RULE": "error" | "warning" | "suggestion"}
  thresholds         {"RULE": NUMBER}
  ruleDirs           rule package folders (relative to the workspace)
  packages           built-in packages, e.g. ["legal"]
  profile            a kind of document, e.g. "contract" (brevix explain contract)
They are laid over the nearest .brevix.yaml of each document.

Exit codes: 0 after shutdown and exit; 1 on exit without shutdown, or when
standard input ends first; 2 when memory runs out.

Set-up for Neovim, Helix, Emacs, Sublime Text and VS Code: see the README,
"In your editor".
)";

}  // namespace

// Arguments are judged in order before any message is read, and the first that is not --stdio
// decides: "--stdio --help" prints the help, while an unknown argument before --help ends with 2.
int main(int argc, char** argv) {
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a == "-h" || a == "--help") {
        // Standard output is free for plain text here because no session has started.
        std::fputs(kLspHelp, stdout);
        return 0;
      }
      // Editors commonly pass --stdio; standard input and output are the only transport.
      if (a == "--stdio") continue;
      // The argument is shortened before it is made printable, and goes to standard error. The
      // temporary string behind c_str() lives until the call has finished.
      std::fprintf(stderr, "brevix lsp: unknown argument '%s' (see 'brevix lsp --help')\n",
                   brevix::core::printable(brevix::core::shorten(a, 80)).c_str());
      return 2;
    }
    return brevix::lsp::run_stdio(0, 1);
  } catch (const std::bad_alloc&) {
    // Written from a literal with fputs, so that reporting the shortage builds no string of its
    // own.
    std::fputs("brevix lsp: out of memory; close some documents or raise the memory limit\n", stderr);
    return 2;
  }
}
