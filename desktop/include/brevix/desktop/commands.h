// The application's command handler: the three commands the page calls
// (lint, extract_docx, apply_docx_fixes), each taking a JSON argument object
// and answering with JSON text or a one-line error string.
//
// This is the only layer that renders library errors as text. Commands run
// synchronously on the caller's thread; several may run at once.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "brevix/core/options.h"
#include "brevix/core/types.h"

namespace brevix::desktop {

// What a command answers: the result as JSON text, or an error string.
using CommandResult = std::expected<std::string, std::string>;

// Runs command `name` with argument object `args`. Returns nullopt when no
// command has that name (the shell then answers as for an unknown command).
std::optional<CommandResult> handle(std::string_view name, const nlohmann::json& args);

// The same with the arguments as JSON text.
std::optional<CommandResult> handle_text(std::string_view name, std::string_view args_json);

// Lints with default options when `options` is empty; with rule directories,
// on a private copy of the built-in set with each directory merged in order.
std::expected<core::LintResult, std::string> run_lint(std::string_view text,
                                                      const std::optional<core::LintOptions>& options);

}  // namespace brevix::desktop
