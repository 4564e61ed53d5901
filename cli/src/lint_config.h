// The settings of one `brevix lint` run: command-line flags over the
// project's .brevix.yaml over the defaults.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/options.h"
#include "brevix/app/settings.h"
#include "report.h"

namespace brevix::cli {

enum class ColorMode { Auto, Always, Never };

// What the command line said, before the configuration file is read.
struct LintArgs {
  bool help = false;
  std::vector<std::string> paths;
  std::vector<std::string> globs;
  std::optional<bool> markdown;
  std::optional<std::size_t> jobs;
  std::vector<std::string> rule_dirs;
  std::vector<std::string> packages;
  std::optional<std::string> profile;
  std::vector<std::string> enable;
  std::vector<std::string> disable;
  std::vector<std::pair<std::string, core::Severity>> severity;
  std::vector<std::pair<std::string, double>> thresholds;
  std::optional<std::string> config_file;
  bool no_config = false;
  std::optional<Format> format;
  std::optional<ColorMode> color;
  std::optional<std::optional<core::Severity>> fail_on;  // inner nullopt: never
  std::optional<int> min_score;
  bool fix = false;
  bool dry_run = false;
  bool follow_symlinks = false;
  bool skip_unreadable = false;
  std::optional<std::uint64_t> max_findings;
};

struct RunConfig {
  // The settings of the rules, in order: the project's .brevix.yaml (when
  // read), then the flags; app::resolve_rules turns them into the rule set
  // and the lint options.
  std::vector<app::Settings> layers;
  core::LintOptions options;            // filled in from the resolved rules
  std::optional<bool> markdown;         // forced reading mode, if any
  std::vector<std::string> globs;
  std::size_t jobs = 1;
  Format format = Format::Text;
  ColorMode color = ColorMode::Auto;
  std::optional<core::Severity> fail_on = core::Severity::Error;  // nullopt: never fail on findings
  std::optional<int> min_score;
  bool fix = false;
  bool dry_run = false;
  // Findings listed per rule per file; 0 for all. Unset: app::findings_cap.
  std::optional<std::uint64_t> max_findings;
  bool follow_symlinks = false;  // read files that links in scanned folders lead to outside them
  bool skip_unreadable = false;  // skip unreadable folders and files of a scan instead of failing
};

// Appends the names of "a,b , c" to `out`, dropping empty pieces.
void add_names(std::vector<std::string>& out, std::string_view list);

// Parses the flags of `brevix lint`. Error: one line naming the flag.
std::expected<LintArgs, std::string> parse_lint_args(const std::vector<std::string>& args);

// Finds and reads the configuration file (unless disabled) and lays the
// flags over it; rule names are checked when the layers are resolved.
// Error: one line naming the file, the key and the fix.
std::expected<RunConfig, std::string> resolve_config(const LintArgs& args);

}  // namespace brevix::cli
