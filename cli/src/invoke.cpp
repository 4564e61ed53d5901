/*
 * Runs one application command from the terminal and prints its JSON result. The argument object
 * comes from the command line or, for "-", from standard input up to a size limit. The result is
 * then pulled and printed piece by piece. Usage, input and unknown command errors exit with 2, a
 * command's own failure with 1.
 */
#include <cstdio>
#include <string>

#include "brevix/app/commands.h"
#include "brevix/app/files.h"
#include "commands.h"

namespace brevix::cli {

namespace {

constexpr const char* kInvokeHelp = R"(Usage: brevix invoke COMMAND JSON

Runs an application command, exactly as the desktop page calls it, and prints
its JSON result (exit 0) or its one-line error on standard error (exit 1).
JSON is the argument object; "-" reads it from standard input.

Commands:
  lint              {"text": "...", "options": {...}}
  extract_docx      {"path": "FILE.docx"}
  apply_docx_fixes  {"path": "FILE.docx", "options": {...}, "author": "NAME"}
  explain_rule      {"rule": "no-hedging", "options": {...}}

Examples:
  brevix invoke lint '{"text":"Moreover, it is crucial."}'
  echo '{"text":"","options":{"markdown":true}}' | brevix invoke lint -
  brevix invoke apply_docx_fixes '{"path":"contract.docx","author":"Ann Lee"}'
  brevix invoke explain_rule '{"rule":"no-legalese"}'
)";

}  // namespace

int cmd_invoke(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kInvokeHelp, stdout);
    return 0;
  }
  if (args.size() != 2) {
    std::fputs("brevix invoke: expected COMMAND and JSON (see 'brevix invoke --help')\n", stderr);
    return 2;
  }
  std::string json;
  if (args[1] == "-") {
    auto in = app::read_stdin(app::kJsonLimit);
    if (!in) {
      std::fprintf(stderr, "brevix invoke: %s\n", in.error().c_str());
      return 2;
    }
    json = std::move(*in);
  } else {
    json = args[1];
  }
  auto result = app::handle_text_streamed(args[0], json);
  // Swapping with an empty string gives the buffer back, which clear() need not do, so a large
  // input is not held while output is made.
  std::string().swap(json);
  // An empty outer result means no such command; an error inside it means that the command ran and
  // failed.
  if (!result) {
    std::fprintf(stderr, "brevix invoke: unknown command '%s'\n", shown(args[0]).c_str());
    return 2;
  }
  if (!*result) {
    std::fprintf(stderr, "%s\n", result->error().c_str());
    return 1;
  }
  // Written as it is made: a flood of findings is never held as text.
  std::string piece;
  while ((*result)->next(piece)) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    piece.clear();
  }
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace brevix::cli
