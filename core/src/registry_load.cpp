// Loading rule packages: the embedded built-in package and package
// directories on disk. Both read "style.yaml" and the ".md" files directly
// inside "rules/", in byte order of their paths, and stop at the first error.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "brevix/core/loader.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"
#include "brevix/core/file_read.h"
#include "load_rule.h"

namespace brevix::core {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotUtf8 = "file is not valid UTF-8";

// A rule file is a file whose extension is exactly "md" (so not "A.MD",
// and not a hidden file named ".md").
bool is_rule_file_name(std::string_view name) {
  // `extension()` starts at the last dot and keeps it, so "a.b.md" counts, while a file called
  // just "md" has no extension and does not.
  return fs::path(std::string(name)).extension() == ".md";
}

// The entry of a loaded rule of package `package`, keeping the compiled form
// its engine made while checking it.
RuleEntry entry_of(std::string_view package, std::string source, detail::LoadedRule rule) {
  // The metadata is built first because the next statement moves `rule.def` away.
  RuleMeta meta = meta_from_def(package, rule.def);
  return RuleEntry{std::move(meta), std::move(rule.def), std::move(source),
                   std::move(rule.compiled)};
}

}  // namespace

// The manifest is found and parsed before any rule, since its name becomes the package part of
// each rule id. Duplicate ids are not looked for here; `from_entries` reports them once all the
// files have loaded.
std::expected<RuleSet, LoadError> RuleSet::from_embedded(
    const std::vector<std::pair<std::string_view, std::string_view>>& files) {
  const std::string manifest_label = "builtin/style.yaml";
  const std::string_view* manifest = nullptr;
  for (const auto& [path, data] : files) {
    if (path == "style.yaml") {
      // Points into `files`, which outlives the call. If the path occurs twice, the first entry is
      // used.
      manifest = &data;
      break;
    }
  }
  if (!manifest) {
    return std::unexpected(LoadError{LoadError::Io{manifest_label, "embedded file not found"}});
  }
  if (!is_valid_utf8(*manifest)) {
    return std::unexpected(LoadError{LoadError::Yaml{manifest_label, std::string(kNotUtf8)}});
  }
  auto man = parse_manifest(manifest_label, *manifest);
  if (!man) return std::unexpected(std::move(man.error()));

  std::vector<std::pair<std::string_view, std::string_view>> rule_files;
  for (const auto& [path, data] : files) {
    if (!path.starts_with("rules/")) continue;
    // 6 is the length of "rules/": "rules/a.md" leaves "a.md", which is kept, while
    // "rules/sub/a.md" leaves "sub/a.md" and is dropped for its slash.
    std::string_view name = path.substr(6);
    if (name.empty() || name.find('/') != std::string_view::npos) continue;
    if (is_rule_file_name(name)) rule_files.emplace_back(path, data);
  }
  // The sort compares paths only; being stable, it keeps entries with equal paths in the order
  // given.
  std::stable_sort(rule_files.begin(), rule_files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<RuleEntry> entries;
  for (const auto& [path, data] : rule_files) {
    std::string label = "builtin/" + std::string(path);
    if (!is_valid_utf8(data)) {
      return std::unexpected(LoadError{LoadError::Yaml{label, std::string(kNotUtf8)}});
    }
    auto rule = detail::load_rule(label, data);
    if (!rule) return std::unexpected(std::move(rule.error()));
    entries.push_back(entry_of(man->name, std::move(label), std::move(*rule)));
  }
  return from_entries(std::move(entries));
}

std::expected<RuleSet, LoadError> RuleSet::load_dir(const std::string& path) {
  return load_dir(path, read_whole_file);
}

// File contents come through `read`, but the check for "rules/" and the listing of its names go
// straight to the file system, so a custom reader still needs a real directory there to supply
// rules.
std::expected<RuleSet, LoadError> RuleSet::load_dir(const std::string& path, const FileReader& read) {
  const fs::path dir(path);
  const std::string manifest_path = (dir / "style.yaml").string();
  auto text = read(manifest_path, kManifestLimit);
  if (!text) return std::unexpected(LoadError{LoadError::Io{manifest_path, text.error()}});
  if (!is_valid_utf8(*text)) {
    return std::unexpected(LoadError{LoadError::Io{manifest_path, std::string(kNotUtf8)}});
  }
  auto man = parse_manifest(manifest_path, *text);
  if (!man) return std::unexpected(std::move(man.error()));

  std::vector<RuleEntry> entries;
  const fs::path rules = dir / "rules";
  std::error_code ec;
  // With `ec` passed, a missing "rules/" gives false instead of an exception, and the package
  // loads with no rules.
  if (fs::is_directory(rules, ec)) {
    DIR* d = ::opendir(rules.c_str());
    if (!d) {
      return std::unexpected(LoadError{LoadError::Io{rules.string(), std::strerror(errno)}});
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Copied into a string because the buffer behind `d_name` may be overwritten by the next
      // `readdir` and is gone after `closedir`.
      if (is_rule_file_name(name)) names.emplace_back(name);
    }
    ::closedir(d);
    // `readdir` promises no order; sorting fixes the order of the rules and which faulty file is
    // reported first.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string file = (rules / name).string();
      auto rule = detail::load_rule_file(file, read);
      if (!rule) return std::unexpected(std::move(rule.error()));
      entries.push_back(entry_of(man->name, file, std::move(*rule)));
    }
  }
  return from_entries(std::move(entries));
}

}  // namespace brevix::core
