/*
 * Supplies the project settings side of the command line, chiefly the text of a starter file that
 * a user can edit. In that text fail_on is the one active setting; the others are commented-out
 * examples, so an unedited file asks for nothing more.
 */
#include "project_config.h"

namespace brevix::cli {

std::optional<std::string> find_project_config(const std::filesystem::path&) { return std::nullopt; }

std::expected<ProjectConfig, std::string> load_project_config(const std::string& path, bool) {
  return std::unexpected(path + ": configuration files are not read yet");
}

// The raw string opens right after its parenthesis, so the text starts with "#" and no blank line,
// and it ends with a newline.
std::string starter_config() {
  return R"(# brevix project settings. Command-line flags override these.
# Rule names are bare (no-hedging) or full (core/no-hedging); list them with
# 'brevix rules' and read one with 'brevix explain RULE'.

# Run only these rules (leave out to run every rule):
# enable: [no-legalese, no-doublets, no-hedging]

# Turn rules off:
# disable: [no-em-dash-overuse]

# Change severities (error, warning, suggestion):
# severity:
#   no-legalese: error

# Change the threshold of density and statistical rules:
# thresholds:
#   no-hedging: 6

# Read every file as Markdown (by default only .md and .markdown are):
# markdown: true

# Extra rule packages, relative to this file:
# rule_dirs: [style/firm]

# CI gates: fail on findings at or above this level (error, warning,
# suggestion or never), and when a file scores below min_score.
fail_on: error
# min_score: 70
)";
}

}  // namespace brevix::cli
