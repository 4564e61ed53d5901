#include "brevix/app/settings.h"

#include <algorithm>
#include <filesystem>

#include "brevix/app/files.h"
#include "brevix/core/text.h"

namespace brevix::app {

namespace {

namespace fs = std::filesystem;

// Where a rule name was written, as errors name it.
std::string where(const Settings& layer, std::string_view key) {
  if (!layer.origin.empty()) return layer.origin + ": " + std::string(key);
  if (key == "thresholds") return "--threshold";
  return "--" + std::string(key);
}

// The full id `name` resolves to in `set`, or the one-line error.
std::expected<std::string, std::string> full_id(const core::RuleSet& set, const std::string& name,
                                                const std::string& at) {
  if (auto id = set.resolve(name)) return *id;
  std::string same;  // the rules a bare name could mean
  for (const core::RuleEntry& e : set.rules()) {
    const std::string& id = e.meta.id;
    if (id.size() > name.size() && id.ends_with(name) && id[id.size() - name.size() - 1] == '/') {
      same += (same.empty() ? "" : ", ") + id;
    }
  }
  if (name.find('/') == std::string::npos && !same.empty()) {
    return std::unexpected(at + ": rule name '" + name + "' is ambiguous (" + same + "); write the full id");
  }
  return std::unexpected(at + ": unknown rule '" + core::printable(core::shorten(name, 80)) +
                         "' (list the rules with 'brevix rules')");
}

// `dirs` without a folder named again (by another path to it).
std::vector<RuleFolder> distinct_folders(const std::vector<RuleFolder>& dirs) {
  std::vector<RuleFolder> once;
  std::vector<fs::path> seen;
  for (const RuleFolder& d : dirs) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(d.path, ec);
    if (ec) key = fs::path(d.path).lexically_normal();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    once.push_back(d);
  }
  return once;
}

// `p` made absolute and normal without following links, and without a
// trailing separator.
std::string lexical(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p.empty() ? fs::path(".") : p, ec).lexically_normal();
  if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
  return abs.string();
}

// The real path that every file of a project's rule folder must lie in, or
// the one-line refusal of a folder that a link leads out of the project.
std::expected<std::string, std::string> confinement(const RuleFolder& folder) {
  std::error_code ec;
  const std::string dir = lexical(folder.path);
  const fs::path real_dir = fs::canonical(folder.path, ec);
  // A folder that cannot be resolved is left to the loader, whose reads
  // fail with the usual error.
  if (ec) return dir;
  const std::string project = lexical(*folder.project);
  if (!path_within(dir, project)) return real_dir.string();  // named outside the project, as written
  fs::path real_project = fs::canonical(project, ec);
  if (ec) real_project = project;
  if (!path_within(real_dir.string(), real_project.string())) {
    return std::unexpected(core::printable(folder.path) + ": reached through a symbolic link that leads outside " +
                           core::printable(real_project.string()) + "; a project's rule folders must lie inside it");
  }
  return real_project.string();
}

}  // namespace

std::expected<std::shared_ptr<const core::RuleSet>, std::string> load_rules(
    const std::vector<std::string>& packages, const std::vector<RuleFolder>& dirs,
    const std::optional<std::string>& profile) {
  core::LintOptions with;
  if (!packages.empty()) with.packages = packages;
  with.profile = profile;
  const core::RuleSet& built_in = core::built_in_set_for(with);
  if (dirs.empty()) return std::shared_ptr<const core::RuleSet>(std::shared_ptr<void>{}, &built_in);
  auto set = std::make_shared<core::RuleSet>(built_in);  // a copy shares the compiled rules
  for (const RuleFolder& dir : distinct_folders(dirs)) {
    PackageReadPolicy policy;
    if (dir.project) {
      auto within = confinement(dir);
      if (!within) return std::unexpected(within.error());
      policy.within = std::move(*within);
    }
    auto loaded = core::RuleSet::load_dir(dir.path, [&](const std::string& path, const ReadLimit& limit) {
      return read_package_file(path, limit, policy);
    });
    if (!loaded) return std::unexpected(loaded.error().render());
    if (auto merged = set->merge(std::move(*loaded)); !merged) return std::unexpected(merged.error().render());
  }
  return set;
}

std::expected<std::shared_ptr<const core::RuleSet>, std::string> load_rules(
    const std::vector<std::string>& packages, const std::vector<std::string>& dirs,
    const std::optional<std::string>& profile) {
  std::vector<RuleFolder> named;
  for (const std::string& d : dirs) named.push_back({d, std::nullopt});
  return load_rules(packages, named, profile);
}

std::expected<Rules, std::string> resolve_rules(std::span<const Settings> layers) {
  Rules out;
  std::vector<std::string> packages;
  std::vector<RuleFolder> dirs;
  std::vector<std::pair<std::string, core::Severity>> severity;
  for (const Settings& layer : layers) {
    if (layer.enable) out.options.enable = layer.enable;
    if (layer.disable) out.options.disable = layer.disable;
    severity.insert(severity.end(), layer.severity.begin(), layer.severity.end());
    for (const std::string& p : layer.packages) {
      if (std::find(packages.begin(), packages.end(), p) == packages.end()) packages.push_back(p);
    }
    for (const std::string& d : layer.rule_dirs) dirs.push_back({d, layer.project});
    if (layer.markdown) out.markdown = layer.markdown;
    if (layer.profile) out.options.profile = layer.profile;
  }
  auto set = load_rules(packages, dirs, out.options.profile);
  if (!set) return std::unexpected(set.error());
  out.set = std::move(*set);

  // Every name of every layer, in the order written, before anything runs.
  for (const Settings& layer : layers) {
    std::vector<std::pair<const std::string*, std::string_view>> names;  // (name, key)
    if (layer.enable) for (const std::string& n : *layer.enable) names.emplace_back(&n, "enable");
    if (layer.disable) for (const std::string& n : *layer.disable) names.emplace_back(&n, "disable");
    for (const auto& [n, _] : layer.severity) names.emplace_back(&n, "severity");
    for (const auto& [n, _] : layer.thresholds) names.emplace_back(&n, "thresholds");
    for (const auto& [name, key] : names) {
      if (auto id = full_id(*out.set, *name, where(layer, key)); !id) return std::unexpected(id.error());
    }
  }

  // Thresholds keyed by the full id they name, one entry per rule: a later
  // layer beats an earlier one, and a later entry an earlier one.
  std::vector<std::pair<std::string, double>> thresholds;
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    for (auto it = layer->thresholds.rbegin(); it != layer->thresholds.rend(); ++it) {
      std::string id = *out.set->resolve(it->first);
      if (std::none_of(thresholds.begin(), thresholds.end(), [&](const auto& e) { return e.first == id; })) {
        thresholds.emplace_back(std::move(id), it->second);
      }
    }
  }
  if (!severity.empty()) out.options.severity = std::move(severity);
  if (!thresholds.empty()) out.options.thresholds = std::move(thresholds);
  if (!packages.empty()) out.options.packages = std::move(packages);
  if (!dirs.empty()) {
    std::vector<std::string> paths;
    for (RuleFolder& d : distinct_folders(dirs)) paths.push_back(std::move(d.path));
    out.options.rule_dirs = std::move(paths);
  }
  return out;
}

std::uint64_t findings_cap(std::uint64_t text_bytes) {
  return std::max<std::uint64_t>(10'000, text_bytes / 100);
}

}  // namespace brevix::app
