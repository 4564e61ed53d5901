// The registry: an ordered collection of parsed rule definitions from one or
// more packages, and the factory of a run's rule objects.
//
// A RuleSet is a plain value: build it, merge into it, then only read it.
// Reading (resolve, instantiate) is safe from many threads at once. The
// process-wide built-in set is created once on first use and never changed.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/file_read.h"
#include "brevix/core/load_error.h"
#include "brevix/core/options.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"

namespace brevix::core {

// The definition of a rule compiled by its engine (patterns and all), and
// the literal prefilter of a whole set; opaque outside the engines.
class CompiledRule;
namespace engines {
class SetPrefilter;
}

struct RuleEntry {
  RuleMeta meta;
  RuleDef def;
  std::string source;  // file label: a path, or "builtin/rules/x.md"
  // `def` compiled once, immutable, and shared by copies of the set and by
  // every run on every thread, so a run compiles no pattern. Rules loaded
  // from files keep the form their engine compiled while checking them.
  // Null for an entry whose definition does not build; instantiate then
  // builds from `def` (and stops the process if it still does not build).
  std::shared_ptr<const CompiledRule> compiled = nullptr;
};

// The documentation base of rules without a `docs` link.
inline constexpr std::string_view kDocsBase = "https://brevix.dev/docs/";

class RuleSet {
 public:
  RuleSet() = default;

  // The built-in "core" package, built from the files compiled into the
  // program. A failure stops the process.
  static RuleSet built_in();

  // The optional built-in "legal" package (drafting checks) on its own,
  // built the same way.
  static RuleSet built_in_legal();
  // The rules of the built-in profile `name` (profile.h), as a package of
  // their own ("contract/clause-length").
  static RuleSet built_in_profile(std::string_view name);

  // A package from (path inside the package, contents) files: "style.yaml"
  // and "rules/*.md". Labels are "builtin/" + path.
  static std::expected<RuleSet, LoadError> from_embedded(
      const std::vector<std::pair<std::string_view, std::string_view>>& files);

  // Reads one file of a package directory: its whole contents within
  // `limit`, or the reason it cannot be read (the path is added by the
  // loader, as for read_whole_file). A front end passes its own to apply
  // its reading policy to every file of a folder.
  using FileReader =
      std::function<std::expected<std::string, std::string>(const std::string& path, const ReadLimit& limit)>;

  // A package directory on disk: style.yaml and rules/*.md, each read with
  // `read` (read_whole_file by default). A file `read` refuses is an Io
  // error with the path and its reason.
  static std::expected<RuleSet, LoadError> load_dir(const std::string& path);
  static std::expected<RuleSet, LoadError> load_dir(const std::string& path, const FileReader& read);

  // A set from a package name and (source label, definition) pairs; each
  // definition is compiled here.
  static std::expected<RuleSet, LoadError> from_parts(
      std::string_view package, std::vector<std::pair<std::string, RuleDef>> parts);

  // Appends `other`; on a duplicate id fails and leaves this set unchanged.
  std::expected<void, LoadError> merge(RuleSet other);

  // The full id for a full id or a unique bare name, or nothing.
  std::optional<RuleId> resolve(std::string_view name) const;

  // One rule object per enabled rule, in set order, with the run's severity
  // overrides applied.
  std::vector<std::unique_ptr<Rule>> instantiate(const LintOptions& options) const;

  void rebuild_aliases();

  const std::vector<RuleEntry>& rules() const { return rules_; }
  const std::map<std::string, RuleId, std::less<>>& aliases() const { return aliases_; }

 private:
  // A set of `entries`, which carry their meta and compiled rule; fails on
  // the first duplicate id.
  static std::expected<RuleSet, LoadError> from_entries(std::vector<RuleEntry> entries);

  // Rebuilds prefilter_ from the entries' compiled rules.
  void rebuild_prefilter();

  std::vector<RuleEntry> rules_;
  std::map<std::string, RuleId, std::less<>> aliases_;
  // One literal prefilter over the patterns of every entry, so that a run
  // reads each block once for all rules. Immutable and shared by copies.
  std::shared_ptr<const engines::SetPrefilter> prefilter_;
};

// The process-wide built-in set, built on first use under a one-time guard.
const RuleSet& built_in_set();

// The built-in set with the optional built-in packages that
// `options.packages` names merged in after core (each combination built once
// and shared); the shared core set when it names none beyond core. Names
// are checked when the options are read; an unknown one is ignored here.
const RuleSet& built_in_set_for(const LintOptions& options);

// RuleMeta derived from a definition of package `package`.
RuleMeta meta_from_def(std::string_view package, const RuleDef& def);

}  // namespace brevix::core
