// From what the user asked to the rules of a run: the one place where every
// front end (`brevix lint`, `brevix fix`, the editor server, the window's
// commands) turns settings and rule folders into a rule set and the options
// the lint runs with.
//
// Settings come in layers, later ones over earlier ones: a project's
// .brevix.yaml, then the command line's flags or an editor's settings.
// Lists of rules to enable or disable given by a later layer replace an
// earlier one's; severity and threshold entries merge, the later winning for
// the same rule however each names it (full id or bare name); rule folders
// and packages add up, a folder named twice being read once.
//
// Every rule name is checked against the loaded set, so a misspelt name can
// never silently switch a rule or a gate off. Safe on any thread; loading a
// rule folder reads the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brevix/core/options.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/types.h"

namespace brevix::app {

// One layer of settings.
struct Settings {
  std::optional<std::vector<std::string>> enable;
  std::optional<std::vector<std::string>> disable;
  std::vector<std::pair<std::string, core::Severity>> severity;
  std::vector<std::pair<std::string, double>> thresholds;
  std::vector<std::string> rule_dirs;  // relative to the working folder
  std::vector<std::string> packages;   // built-in packages beside core ("legal")
  std::optional<bool> markdown;        // read every input as Markdown (true) or plain text (false)
  // A built-in profile (core/profile.h); the last layer that names one wins,
  // and every layer's settings lie over it.
  std::optional<std::string> profile;
  // How errors name where a rule name was written: "" for the command
  // line's flags ("--enable", "--severity", ...), else a prefix such as a
  // file's path ("PATH: enable", "PATH: thresholds").
  std::string origin;
  // Set for a project file's layer: the folder that holds the file, as its
  // path names it. Its rule folders are read under the project's policy
  // (RuleFolder::project).
  std::optional<std::string> project;
};

// A rule folder and whom it was named by.
struct RuleFolder {
  std::string path;
  // The folder of the project file that names it; none when the user named
  // it (a flag, an editor's setting). A project's rule folder is confined:
  // written inside the project, its real path must lie there too (a link
  // that leads out is refused); written outside it (an absolute path or
  // "..") it is taken as written, and its files must lie inside its own
  // real path. Its files must be regular files. Whoever named it, no file
  // is read that is the program's own standard input.
  std::optional<std::string> project;
};

// The rules of a run.
struct Rules {
  // The built-in set with the packages, plus each rule folder merged in
  // order; the shared built-in set itself when there is no folder.
  std::shared_ptr<const core::RuleSet> set;
  // Enable, disable, severity, thresholds (keyed by full id), packages and
  // rule folders, for core::lint_with with `set`.
  core::LintOptions options;
  std::optional<bool> markdown;  // the last layer's that says
};

// The layers resolved. Errors, one line each: a rule folder's load or
// merge error; "ORIGIN: unknown rule 'NAME' (list the rules with 'brevix
// rules')"; "ORIGIN: rule name 'NAME' is ambiguous (IDS); write the full id".
std::expected<Rules, std::string> resolve_rules(std::span<const Settings> layers);

// The built-in rules with the built-in `packages` (and those of `profile`,
// with the profile's own rules) and each folder of `dirs` merged in, in
// order; a folder named twice is read once, under the policy of its first
// naming. Error: the first load or merge error's one line, or "DIR: reached
// through a symbolic link that leads outside PROJECT; ..." for a project's
// folder that leads out of the project.
std::expected<std::shared_ptr<const core::RuleSet>, std::string> load_rules(
    const std::vector<std::string>& packages, const std::vector<RuleFolder>& dirs,
    const std::optional<std::string>& profile = std::nullopt);
// The same for folders the user named.
std::expected<std::shared_ptr<const core::RuleSet>, std::string> load_rules(
    const std::vector<std::string>& packages, const std::vector<std::string>& dirs,
    const std::optional<std::string>& profile = std::nullopt);

// How many findings of one rule a front end lists for a text of
// `text_bytes` (brevix lint's default, the editor server's): 10,000, or 10
// per KB where that is more. The two meet at 1 MB, so what a flood of
// findings holds grows in step with the text.
std::uint64_t findings_cap(std::uint64_t text_bytes);

}  // namespace brevix::app
