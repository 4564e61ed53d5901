#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/lint.h"
#include "brevix/core/text.h"
#include "brevix/desktop/commands.h"
#include "brevix/desktop/files.h"
#include "commands.h"

namespace brevix::cli {

namespace {

constexpr const char* kLintHelp = R"(Usage: brevix lint [OPTIONS] [FILE...]

Lints each FILE (standard input when none is given or FILE is -) and prints
its findings as path:line:column: severity [rule] message, with the
suggestion on the next line, then the score and counts.

Files ending in .md or .markdown are read as Markdown, others as plain text.

Options:
  --markdown         Read every input as Markdown
  --plain            Read every input as plain text
  --format FORMAT    text (default) or json (the LintResult of each file)
  -h, --help         Show this help

Exit codes: 0 no error-severity finding, 1 at least one, 2 usage or input error.

Examples:
  brevix lint brief.txt
  brevix lint --format json notes.md
  pbpaste | brevix lint
)";

enum class Mode { ByExtension, Markdown, Plain };

bool is_markdown_path(std::string_view path) {
  return path.ends_with(".md") || path.ends_with(".markdown");
}

void print_text(const std::string& label, const core::LintResult& r) {
  for (const core::Diagnostic& d : r.diagnostics) {
    std::printf("%s:%llu:%llu: %s [%s] %s\n", label.c_str(),
                static_cast<unsigned long long>(d.line), static_cast<unsigned long long>(d.column),
                std::string(core::to_string(d.severity)).c_str(), d.rule_id.c_str(),
                d.message.c_str());
    if (d.suggestion) std::printf("  suggestion: %s\n", d.suggestion->c_str());
  }
  std::size_t counts[3] = {0, 0, 0};
  for (const auto& d : r.diagnostics) ++counts[static_cast<int>(d.severity)];
  std::printf("%s: Human-likeness score %d/100 - %llu words, %llu sentences, %zu errors, %zu warnings, %zu suggestions\n",
              label.c_str(), r.stats.score, static_cast<unsigned long long>(r.stats.word_count),
              static_cast<unsigned long long>(r.stats.sentence_count), counts[0], counts[1],
              counts[2]);
}

}  // namespace

int cmd_lint(const std::vector<std::string>& args) {
  Mode mode = Mode::ByExtension;
  std::string format = "text";
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kLintHelp, stdout);
      return 0;
    } else if (a == "--markdown") {
      mode = Mode::Markdown;
    } else if (a == "--plain") {
      mode = Mode::Plain;
    } else if (a == "--format" || a.starts_with("--format=")) {
      if (a == "--format") {
        if (i + 1 >= args.size()) {
          std::fputs("brevix lint: --format needs a value: text or json\n", stderr);
          return 2;
        }
        format = args[++i];
      } else {
        format = a.substr(9);
      }
      if (format != "text" && format != "json") {
        std::fprintf(stderr, "brevix lint: unknown format '%s' (use text or json)\n", format.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "brevix lint: unknown option '%s' (see 'brevix lint --help')\n", a.c_str());
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) files.push_back("-");

  bool any_error = false;
  bool input_error = false;
  for (const std::string& file : files) {
    const bool from_stdin = file == "-";
    const std::string label = from_stdin ? "<stdin>" : file;
    auto text = from_stdin ? desktop::read_stdin() : desktop::read_file(file);
    if (!text) {
      std::fprintf(stderr, "brevix lint: %s\n", text.error().c_str());
      input_error = true;
      continue;
    }
    if (std::size_t bad = core::first_invalid_utf8(*text); bad != std::string::npos) {
      std::fprintf(stderr,
                   "brevix lint: %s is not valid UTF-8 (byte %zu); save it as UTF-8 and try again\n",
                   label.c_str(), bad);
      input_error = true;
      continue;
    }
    core::LintOptions options;
    options.markdown = mode == Mode::Markdown ||
                       (mode == Mode::ByExtension && !from_stdin && is_markdown_path(file));
    auto result = desktop::run_lint(*text, options);
    if (!result) {
      std::fprintf(stderr, "brevix lint: %s\n", result.error().c_str());
      return 2;
    }
    for (const auto& d : result->diagnostics) any_error = any_error || d.severity == core::Severity::Error;
    if (format == "json") {
      std::string json = core::to_json(*result);
      std::fwrite(json.data(), 1, json.size(), stdout);
      std::fputc('\n', stdout);
    } else {
      print_text(label, *result);
    }
  }
  if (input_error) return 2;
  return any_error ? 1 : 0;
}

}  // namespace brevix::cli
