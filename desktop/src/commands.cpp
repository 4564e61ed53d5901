/*
 * Answers the `lint` command from JSON arguments, given either as text or already parsed. Text is
 * parsed first and passed on to the dispatcher, which picks the command by name; the command reads
 * its arguments, runs the lint and converts the result back to JSON. Each step returns its failure
 * as a string in std::unexpected, and the first failure ends the call. The functions here keep no
 * state between calls.
 */
#include "brevix/desktop/commands.h"

#include <nlohmann/json.hpp>

#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"

namespace brevix::desktop {

namespace {

using json = nlohmann::json;

std::string arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(what);
}

// Reads a required string argument.
std::expected<std::string, std::string> required_string(std::string_view command,
                                                        const json& args, const char* key) {
  auto it = args.find(key);
  // An explicit null counts as missing, while an empty string is accepted.
  if (it == args.end() || it->is_null()) {
    return std::unexpected(arg_error(command, key, std::string("command ") + std::string(command) +
                                                       " missing required key " + key));
  }
  if (!it->is_string()) {
    return std::unexpected(
        arg_error(command, key, "invalid type: " + std::string(it->type_name()) + ", expected a string"));
  }
  return it->get<std::string>();
}

// Two layers: the outer error means bad options, while a successful but empty optional means
// "options" was absent or null.
std::expected<std::optional<core::LintOptions>, std::string> optional_options(
    std::string_view command, const json& args) {
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return std::optional<core::LintOptions>();
  auto o = core::options_from_json(*it);
  if (!o) return std::unexpected(arg_error(command, "options", o.error()));
  return std::optional<core::LintOptions>(std::move(*o));
}

CommandResult cmd_lint(const json& args) {
  auto text = required_string("lint", args, "text");
  if (!text) return std::unexpected(text.error());
  auto options = optional_options("lint", args);
  if (!options) return std::unexpected(options.error());
  auto result = run_lint(*text, *options);
  if (!result) return std::unexpected(result.error());
  return core::to_json(*result);
}

}  // namespace

std::expected<core::LintResult, std::string> run_lint(std::string_view text,
                                                      const std::optional<core::LintOptions>& options) {
  const core::LintOptions opts = options.value_or(core::LintOptions{});
  // An absent list and an empty one both skip the merging and take the plain core::lint path.
  if (opts.rule_dirs && !opts.rule_dirs->empty()) {
    core::RuleSet set = core::RuleSet::built_in();
    // Directories are merged in the order listed, and the first that fails to load or merge stops
    // the run before any linting.
    for (const std::string& dir : *opts.rule_dirs) {
      auto loaded = core::RuleSet::load_dir(dir);
      if (!loaded) return std::unexpected(loaded.error().render());
      auto merged = set.merge(std::move(*loaded));
      if (!merged) return std::unexpected(merged.error().render());
    }
    return core::lint_with(text, opts, set);
  }
  return core::lint(text, opts);
}

// nullopt means the name is unknown; a known command's failure is an error inside the optional.
// Arguments are checked first, so an unknown name with `[]` yields the error, not nullopt.
std::optional<CommandResult> handle(std::string_view name, const json& args) {
  if (!args.is_object()) {
    return CommandResult(std::unexpected("invalid args for command `" + std::string(name) +
                                         "`: expected a JSON object"));
  }
  if (name == "lint") return cmd_lint(args);
  return std::nullopt;
}

std::optional<CommandResult> handle_text(std::string_view name, std::string_view args_json) {
  // With exceptions off, malformed text gives a discarded value, which must be tested here to be
  // reported as bad JSON.
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) {
    return CommandResult(std::unexpected("invalid args for command `" + std::string(name) +
                                         "`: not valid JSON"));
  }
  return handle(name, args);
}

}  // namespace brevix::desktop
