// The application's command handler: the four commands the page calls
// (lint, extract_docx, apply_docx_fixes, explain_rule), each taking a JSON
// argument object and answering with JSON text or a one-line error string.
//
// This is the only layer that renders library errors as text. Commands run
// synchronously on the caller's thread; several may run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "brevix/core/options.h"
#include "brevix/core/types.h"

namespace brevix::app {

// What a command answers: the result as JSON text, or an error string.
using CommandResult = std::expected<std::string, std::string>;

// Runs command `name` with argument object `args`. Returns nullopt when no
// command has that name (the shell then answers as for an unknown command).
std::optional<CommandResult> handle(std::string_view name, const nlohmann::json& args);

// The same with the arguments as JSON text.
std::optional<CommandResult> handle_text(std::string_view name, std::string_view args_json);

// What apply_docx_fixes answers, as JSON
// {"applied","skipped","outputPath","commented"}.
struct DocxFixSummary {
  std::uint64_t applied = 0;    // tracked changes written
  std::uint64_t skipped = 0;    // fixes and comments for which no place was found
  std::string output_path;      // the file written, as UTF-8 text
  std::uint64_t commented = 0;  // comments written without a tracked change
};

std::string to_json(const DocxFixSummary& summary);

// The command extract_docx: the projected text of the DOCX file at `path`.
// Errors: "failed to read PATH: REASON", or the DOCX error's one line.
std::expected<std::string, std::string> extract_docx(const std::string& path);

// The command apply_docx_fixes: reads the file once, lints its text with
// `options`, writes the revision (author `author`, "brevix" when absent)
// beside it as STEM.tracked.docx, replacing any earlier one. The input is
// never modified. Errors: "failed to read PATH: REASON", the DOCX error's
// one line, a rule loading error, "failed to write OUTPUT: REASON".
std::expected<DocxFixSummary, std::string> apply_docx_fixes(const std::string& path,
                                                            const std::optional<core::LintOptions>& options,
                                                            const std::optional<std::string>& author);

// Where apply_docx_fixes writes for input `path`: the file name without its
// last extension ("document" when there is none usable) + ".tracked.docx",
// in the input's folder, or bare when the input is a bare file name.
std::string docx_output_path(const std::string& path);

// Lints with default options when `options` is empty; with rule directories,
// on a private copy of the built-in set with each directory merged in order.
std::expected<core::LintResult, std::string> run_lint(std::string_view text,
                                                      const std::optional<core::LintOptions>& options);

}  // namespace brevix::app
