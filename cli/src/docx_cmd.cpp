/*
 * Runs the two Word document commands: one prints a document's body text, the other writes a
 * revised copy with tracked changes. Both scan their arguments in order, insist on exactly one
 * file, and hand the document work to the app layer, whose errors come back as one line and end in
 * exit code 2. The revising command also gathers its rule flags into a settings layer, puts it
 * over the project's own settings and resolves both into lint options before the document is
 * touched.
 */
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "brevix/app/commands.h"
#include "brevix/core/profile.h"
#include "brevix/app/project_config.h"
#include "brevix/app/settings.h"
#include "commands.h"
#include "lint_config.h"

namespace brevix::cli {

namespace {

constexpr const char* kExtractHelp = R"(Usage: brevix extract FILE.docx

Prints the body text of a Word document exactly as brevix lints it: each
paragraph followed by a blank line, tabs and line breaks kept, deleted text
of tracked changes left out.

Options:
  -h, --help   Show this help

Exit codes: 0 success, 2 usage or input error.

Examples:
  brevix extract contract.docx
  brevix extract contract.docx | brevix lint
)";

constexpr const char* kFixHelp = R"(Usage: brevix fix [OPTIONS] FILE.docx

Lints a Word document and writes a revised copy, FILE.tracked.docx beside it
(replacing an earlier one), in which every applicable fix is a tracked change
(the old text deleted, the new text inserted) anchored by a comment with the
finding's message; findings without a fix become comments only. The input is
never modified. Prints how many changes were applied, how many comments were
added without a change, how many findings could not be placed, and the path
written.

Options:
  --author NAME     Author of every change and comment (default: brevix)
  --rules DIR       Also load the rule package in DIR (repeatable)
  --package NAME    Also run a built-in package: legal (drafting checks)
  --profile NAME    Revise as a kind of document: contract (only fixes that cannot
                    change what the contract says become tracked changes; the rest
                    become comments)
  --enable RULE     Run only the named rules (repeatable, or comma-separated)
  --disable RULE    Disable a rule (repeatable, or comma-separated)
  --config FILE     Read project settings from FILE instead of the nearest .brevix.yaml
  --no-config       Ignore .brevix.yaml files
  -h, --help        Show this help

The project's .brevix.yaml (in the current folder or the nearest parent)
chooses the rules as it does for brevix lint; the flags are laid over it.

Exit codes: 0 success, 2 usage or input error.

Examples:
  brevix fix contract.docx
  brevix fix --author "Ann Lee" --disable no-hedging brief.docx
  brevix fix --rules ./house-style memo.docx
  brevix fix --package legal contract.docx
  brevix fix --profile contract agreement.docx
)";

bool is_help(const std::string& a) { return a == "-h" || a == "--help"; }

}  // namespace

int cmd_extract(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (is_help(a)) {
      std::fputs(kExtractHelp, stdout);
      return 0;
    }
    // A lone "-" passes as a file name because of the size test. Arguments are judged left to
    // right, so an unknown option before --help still ends in exit code 2.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "brevix extract: unknown option '%s' (see 'brevix extract --help')\n", shown(a).c_str());
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 1) {
    std::fputs("brevix extract: expected one FILE.docx (see 'brevix extract --help')\n", stderr);
    return 2;
  }
  auto text = app::extract_docx(files[0]);
  if (!text) {
    std::fprintf(stderr, "brevix extract: %s\n", text.error().c_str());
    return 2;
  }
  // Written by length and without an added newline, so the output is the extracted text byte for
  // byte, even if it holds a NUL.
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}

int cmd_fix(const std::vector<std::string>& args) {
  // Stays separate from the project's settings until all flags are parsed, so the place of a flag
  // on the command line does not affect how the two are layered.
  app::Settings flags;  // the rules' settings of the flags
  std::optional<std::string> author;
  std::optional<std::string> config_file;
  bool no_config = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_help(a)) {
      std::fputs(kFixHelp, stdout);
      return 0;
    }
    if (a == "--no-config") {
      no_config = true;
      continue;
    }
    if (a == "--author" || a == "--rules" || a == "--enable" || a == "--disable" ||
        a == "--package" || a == "--profile" || a == "--config") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "brevix fix: %s needs a value (see 'brevix fix --help')\n", a.c_str());
        return 2;
      }
      // Takes the next argument whatever it looks like and steps over it: in "--author --no-config
      // x.docx" the author is "--no-config" and project settings stay on. A repeated --author,
      // --config or --profile keeps the last value, while --rules and --package add up.
      const std::string& v = args[++i];
      if (a == "--author") author = v;
      if (a == "--config") config_file = v;
      if (a == "--rules") flags.rule_dirs.push_back(v);
      if (a == "--enable" || a == "--disable") {
        auto& list = a == "--enable" ? flags.enable : flags.disable;
        // The list is created on first use, so a flag that was not given stays distinct from one
        // that was. Later uses add to the same list.
        if (!list) list.emplace();
        add_names(*list, v);
      }
      if (a == "--profile") {
        // Names are checked while parsing, so a bad one is reported under its flag and before any
        // file is read.
        if (auto bad = core::check_profile_name(v)) {
          std::fprintf(stderr, "brevix fix: --profile: %s\n", bad->c_str());
          return 2;
        }
        flags.profile = v;
      }
      if (a == "--package") {
        if (auto bad = core::check_package_name(v)) {
          std::fprintf(stderr, "brevix fix: --package: %s\n", bad->c_str());
          return 2;
        }
        flags.packages.push_back(v);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "brevix fix: unknown option '%s' (see 'brevix fix --help')\n", shown(a).c_str());
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 1) {
    std::fputs("brevix fix: expected one FILE.docx (see 'brevix fix --help')\n", stderr);
    return 2;
  }
  // The project's settings, then the flags over them, as for brevix lint;
  // rule names are checked as it checks them, so a misspelt one cannot
  // silently leave a rule out.
  std::vector<app::Settings> layers;
  // --no-config wins over --config wherever the two stand, since config_file is then not looked
  // at.
  if (!no_config) {
    // There are two levels to the result: the outer one is an error such as a bad settings file,
    // the inner one is empty when no settings file applies, which is fine and adds no layer.
    auto file = app::project_config_for(std::filesystem::current_path(), config_file);
    if (!file) {
      std::fprintf(stderr, "brevix fix: %s\n", file.error().c_str());
      return 2;
    }
    if (*file) layers.push_back(std::move((*file)->settings));
  }
  // Must be pushed last, as later layers lie over earlier ones. flags is moved from here and must
  // not be read afterwards.
  layers.push_back(std::move(flags));
  auto rules = app::resolve_rules(layers);
  if (!rules) {
    std::fprintf(stderr, "brevix fix: %s\n", rules.error().c_str());
    return 2;
  }
  // Comes after rule resolution, so a bad rule setting ends the command before a revised copy is
  // written.
  auto outcome = app::apply_docx_fixes(files[0], rules->options, author);
  if (!outcome) {
    std::fprintf(stderr, "brevix fix: %s\n", outcome.error().c_str());
    return 2;
  }
  const app::DocxFixSummary& s = *outcome;
  // The casts make the arguments fit %llu whatever integer type the counts have.
  std::printf("%llu tracked changes applied, %llu comments without a change, %llu skipped\n",
              static_cast<unsigned long long>(s.applied), static_cast<unsigned long long>(s.commented),
              static_cast<unsigned long long>(s.skipped));
  std::printf("wrote %s\n", s.output_path.c_str());
  return 0;
}

}  // namespace brevix::cli
