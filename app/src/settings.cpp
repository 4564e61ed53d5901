#include "brevix/app/settings.h"

#include <algorithm>
#include <filesystem>

#include "brevix/core/text.h"

namespace brevix::app {

namespace {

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
std::vector<std::string> distinct_folders(const std::vector<std::string>& dirs) {
  std::vector<std::string> once;
  std::vector<std::filesystem::path> seen;
  for (const std::string& d : dirs) {
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(d, ec);
    if (ec) key = std::filesystem::path(d).lexically_normal();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    once.push_back(d);
  }
  return once;
}

}  // namespace

std::expected<std::shared_ptr<const core::RuleSet>, std::string> load_rules(
    const std::vector<std::string>& packages, const std::vector<std::string>& dirs,
    const std::optional<std::string>& profile) {
  core::LintOptions with;
  if (!packages.empty()) with.packages = packages;
  with.profile = profile;
  const core::RuleSet& built_in = core::built_in_set_for(with);
  if (dirs.empty()) return std::shared_ptr<const core::RuleSet>(std::shared_ptr<void>{}, &built_in);
  auto set = std::make_shared<core::RuleSet>(built_in);  // a copy shares the compiled rules
  for (const std::string& dir : distinct_folders(dirs)) {
    auto loaded = core::RuleSet::load_dir(dir);
    if (!loaded) return std::unexpected(loaded.error().render());
    if (auto merged = set->merge(std::move(*loaded)); !merged) return std::unexpected(merged.error().render());
  }
  return set;
}

std::expected<Rules, std::string> resolve_rules(std::span<const Settings> layers) {
  Rules out;
  std::vector<std::string> packages;
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, core::Severity>> severity;
  for (const Settings& layer : layers) {
    if (layer.enable) out.options.enable = layer.enable;
    if (layer.disable) out.options.disable = layer.disable;
    severity.insert(severity.end(), layer.severity.begin(), layer.severity.end());
    for (const std::string& p : layer.packages) {
      if (std::find(packages.begin(), packages.end(), p) == packages.end()) packages.push_back(p);
    }
    dirs.insert(dirs.end(), layer.rule_dirs.begin(), layer.rule_dirs.end());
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
  if (!dirs.empty()) out.options.rule_dirs = distinct_folders(dirs);
  return out;
}

std::uint64_t findings_cap(std::uint64_t text_bytes) {
  return std::max<std::uint64_t>(10'000, text_bytes / 100);
}

}  // namespace brevix::app
