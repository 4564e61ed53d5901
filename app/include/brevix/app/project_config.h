// The project configuration file, .brevix.yaml: the lint options of a project
// plus its CI gates, found in the current folder or the nearest parent.
//
//   enable: [no-hedging, no-legalese]     # run only these rules
//   disable: [sentence-length]
//   severity: {no-hedging: error}
//   thresholds: {hedge-density: 6}
//   markdown: true                        # read every input as Markdown
//   rule_dirs: [style/firm]               # relative to this file
//   packages: [legal]                     # built-in packages beside core
//   profile: contract                     # a preset for a kind of document
//   fail_on: warning                      # error, warning, suggestion or never
//   min_score: 70
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brevix/app/settings.h"
#include "brevix/core/types.h"

namespace brevix::app {

inline constexpr const char* kConfigName = ".brevix.yaml";

struct ProjectConfig {
  // The rules' settings; rule folders already made relative to the working
  // folder's view, the origin the file's path.
  Settings settings;
  // The gates of `brevix lint`.
  std::optional<std::optional<core::Severity>> fail_on;  // inner nullopt: never
  std::optional<int> min_score;
};

// The nearest .brevix.yaml in `dir` or a parent folder, or nullopt.
std::optional<std::string> find_project_config(const std::filesystem::path& dir);

// The configuration of a run started in folder `dir`: the file `chosen`
// when one is named (then a missing file is an error), else the nearest
// .brevix.yaml, else none. Error: load_project_config's.
std::expected<std::optional<ProjectConfig>, std::string> project_config_for(
    const std::filesystem::path& dir, const std::optional<std::string>& chosen);

// Reads and checks a configuration file. Unknown keys are errors that name the
// key and the accepted ones, so a typo never silently turns a gate off.
std::expected<ProjectConfig, std::string> load_project_config(const std::string& path, bool must_exist);

// The commented starter file that `brevix init` writes.
std::string starter_config();

}  // namespace brevix::app
