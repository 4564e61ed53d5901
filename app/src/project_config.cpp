/*
 * Finds a project's settings file by walking up from a folder, parses it as YAML and maps its keys
 * onto a ProjectConfig. project_config_for settles the path, given or found, and
 * load_project_config reads, parses and checks the file key by key. Mapper turns nodes into values
 * and builds messages that carry the line and column. The first problem ends the load, so the
 * caller gets either a whole configuration or one error.
 */
#include "brevix/app/project_config.h"

#include "brevix/core/profile.h"

#include "brevix/core/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "brevix/core/text.h"
#include "brevix/core/yaml.h"
#include "brevix/app/files.h"

namespace brevix::app {

namespace fs = std::filesystem;

namespace {

using core::yaml::Node;
using core::yaml::NodeKind;

// Serves the messages only. The keys really handled are those in the if chain of
// load_project_config, so a new key has to be added in both places.
constexpr const char* kKeys[] = {"profile",  "enable",    "disable",  "severity", "thresholds",
                                 "markdown", "rule_dirs", "packages", "fail_on",  "min_score"};

std::string accepted_keys() {
  std::string out;
  for (const char* k : kKeys) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

// Holds a reference to the parsed document, which must outlive it. Nodes refer to their children
// by index into `doc.nodes`.
struct Mapper {
  const core::yaml::Document& doc;
  std::string path;  // the file, for messages

  const Node& node(std::uint32_t i) const { return doc.nodes[i]; }

  std::string where(const Node& n) const {
    return path + ":" + std::to_string(n.mark.line + 1) + ":" + std::to_string(n.mark.column + 1);
  }
  std::unexpected<std::string> fail(const Node& n, const std::string& key, const std::string& what) const {
    return std::unexpected(where(n) + ": " + key + ": " + what);
  }
  // Only a plain, unquoted scalar can be null, so a quoted "null" or "~" remains ordinary text.
  static bool is_null(const Node& n) {
    return n.kind == NodeKind::Scalar && n.plain &&
           (n.text.empty() || n.text == "~" || n.text == "null" || n.text == "Null" || n.text == "NULL");
  }

  std::expected<std::string, std::string> scalar(const Node& n, const std::string& key) const {
    if (n.kind != NodeKind::Scalar) return fail(n, key, "expected a single value, not a list or a mapping");
    return n.text;
  }

  // A list of names: a sequence of scalars, or one scalar.
  std::expected<std::vector<std::string>, std::string> names(const Node& n, const std::string& key) const {
    // A null value gives an empty list, and a single name gives a list of one.
    std::vector<std::string> out;
    if (n.kind == NodeKind::Scalar) {
      if (!is_null(n)) out.push_back(n.text);
      return out;
    }
    if (n.kind != NodeKind::Sequence) return fail(n, key, "expected a list of rule names, like [no-hedging, no-legalese]");
    for (std::uint32_t c : n.children) {
      auto s = scalar(node(c), key);
      if (!s) return std::unexpected(s.error());
      out.push_back(*s);
    }
    return out;
  }

  // Calls `f` with each name and its value node, in file order, and stops at the first error. A
  // null value counts as a mapping without entries.
  template <typename F>
  std::expected<void, std::string> each_entry(const Node& n, const std::string& key, F&& f) const {
    if (is_null(n)) return {};
    if (n.kind != NodeKind::Mapping) return fail(n, key, "expected a mapping of rule names to values");
    // The children of a mapping alternate between key and value, so the index moves by two: entry
    // 0 uses children 0 and 1, entry 1 uses children 2 and 3.
    for (std::size_t i = 0; i + 1 < n.children.size(); i += 2) {
      const Node& k = node(n.children[i]);
      const Node& v = node(n.children[i + 1]);
      auto name = scalar(k, key);
      if (!name) return std::unexpected(name.error());
      auto r = f(*name, v);
      if (!r) return r;
    }
    return {};
  }
};

// Reads a gate level; `out` empty means "never".
bool fail_level(std::string_view v, std::optional<core::Severity>& out) {
  if (v == "never") {
    out.reset();
    return true;
  }
  // "info" is a valid severity for a rule but not a valid gate, so it is turned away before
  // parse_severity sees it.
  if (v == "info") return false;
  out = core::parse_severity(v);
  return out.has_value();
}

}  // namespace

std::optional<std::string> find_project_config(const fs::path& dir) {
  std::error_code ec;
  // The path must be absolute for the climb through parent_path to reach the root; a relative one
  // would run out at its first component.
  fs::path p = fs::absolute(dir, ec);
  for (;;) {
    fs::path candidate = p / kConfigName;
    // The search starts at `dir` itself, so the nearest file wins over one higher up.
    if (fs::is_regular_file(candidate, ec)) {
      // Shown relative to the working folder when below it.
      fs::path rel = fs::relative(candidate, fs::current_path(ec), ec);
      // A file above the working folder has a relative path that begins with "..", and is then
      // shown by its full path.
      return (!ec && !rel.empty() && *rel.begin() != "..") ? rel.string() : candidate.string();
    }
    // The root is its own parent, so without this test the loop would not end. It comes after the
    // lookup, so the root folder is searched too.
    if (p == p.root_path() || p.empty()) return std::nullopt;
    p = p.parent_path();
  }
}

std::expected<std::optional<ProjectConfig>, std::string> project_config_for(
    const fs::path& dir, const std::optional<std::string>& chosen) {
  const std::optional<std::string> path = chosen ? chosen : find_project_config(dir);
  // Finding no file is a success with an empty optional, which callers can tell apart from a file
  // that failed to load.
  if (!path) return std::nullopt;
  auto loaded = load_project_config(*path, /*must_exist=*/chosen.has_value());
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(*loaded);
}

std::expected<ProjectConfig, std::string> load_project_config(const std::string& path, bool) {
  auto text = app::read_file(path, app::kConfigLimit);
  if (!text) return std::unexpected(text.error());
  if (!core::is_valid_utf8(*text)) return std::unexpected(path + ": not valid UTF-8; save it as UTF-8");
  auto doc = core::yaml::parse(*text);
  ProjectConfig cfg;
  // Set before the parse result is examined, so even an empty file returns a configuration that
  // names its origin and project folder.
  cfg.settings.origin = path;
  cfg.settings.project = fs::path(path).parent_path().string();
  if (!doc) {
    if (doc.error().kind == core::yaml::Error::Kind::EmptyDocument) return cfg;  // empty or only comments
    return std::unexpected(path + ": invalid YAML: " + doc.error().render());
  }
  Mapper m{*doc, path};
  const Node& root = doc->nodes[doc->root];
  if (Mapper::is_null(root)) return cfg;
  if (root.kind != NodeKind::Mapping) {
    return std::unexpected(m.where(root) + ": expected a mapping of settings (" + accepted_keys() + ")");
  }
  const fs::path base = fs::path(path).parent_path();
  std::vector<std::string> seen;
  for (std::size_t i = 0; i + 1 < root.children.size(); i += 2) {
    const Node& kn = doc->nodes[root.children[i]];
    const Node& v = doc->nodes[root.children[i + 1]];
    const std::string key = kn.text;
    // Checked before null values are skipped, so a key repeated with an empty value is refused as
    // well.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      return std::unexpected(m.where(kn) + ": `" + key + "` is set twice; keep one");
    }
    seen.push_back(key);
    // A key without a value leaves its setting at the default. The two mappings go on because
    // each_entry accepts null itself.
    if (Mapper::is_null(v) && key != "severity" && key != "thresholds") continue;
    if (key == "enable" || key == "disable") {
      auto list = m.names(v, key);
      if (!list) return std::unexpected(list.error());
      (key == "enable" ? cfg.settings.enable : cfg.settings.disable) = *list;
    } else if (key == "severity") {
      auto r = m.each_entry(v, key, [&](const std::string& name, const Node& val) -> std::expected<void, std::string> {
        auto s = val.kind == NodeKind::Scalar ? core::parse_severity(val.text) : std::nullopt;
        if (!s) return m.fail(val, "severity." + name, "expected error, warning, suggestion or info");
        cfg.settings.severity.emplace_back(name, *s);
        return {};
      });
      if (!r) return std::unexpected(r.error());
    } else if (key == "thresholds") {
      auto r = m.each_entry(v, key, [&](const std::string& name, const Node& val) -> std::expected<void, std::string> {
        char* end = nullptr;
        double d = val.kind == NodeKind::Scalar && val.plain ? std::strtod(val.text.c_str(), &end) : NAN;
        // `end` stays null unless strtod ran, so the kind and plain tests must come before `*end`.
        // For "6" it stops at the terminator and passes, for "6x" it stops at 'x' and fails, and
        // "inf" is parsed whole but is not finite.
        if (val.kind != NodeKind::Scalar || !val.plain || val.text.empty() || *end != '\0' || !std::isfinite(d)) {
          return m.fail(val, "thresholds." + name, "expected a number, like 6");
        }
        cfg.settings.thresholds.emplace_back(name, d);
        return {};
      });
      if (!r) return std::unexpected(r.error());
    } else if (key == "markdown") {
      // Only these two lower-case, unquoted spellings count; "yes" or "True" is an error.
      if (v.kind != NodeKind::Scalar || !v.plain || (v.text != "true" && v.text != "false")) {
        return m.fail(v, key, "expected true or false");
      }
      cfg.settings.markdown = v.text == "true";
    } else if (key == "rule_dirs") {
      auto list = m.names(v, key);
      if (!list) return std::unexpected(list.error());
      for (const std::string& d : *list) {
        fs::path p(d);
        // Relative folders are taken from the configuration file's folder, not the working folder:
        // "style/firm" in a file under "proj" becomes "proj/style/firm".
        cfg.settings.rule_dirs.push_back(p.is_absolute() || base.empty() ? p.string() : (base / p).string());
      }
    } else if (key == "profile") {
      if (v.kind != NodeKind::Scalar) return m.fail(v, key, "expected the name of a profile");
      // The check returns a complaint when the name is bad and nothing when it is acceptable.
      if (auto bad = core::check_profile_name(v.text)) return m.fail(v, key, *bad);
      cfg.settings.profile = v.text;
    } else if (key == "packages") {
      auto list = m.names(v, key);
      if (!list) return std::unexpected(list.error());
      for (const std::string& name : *list) {
        if (auto bad = core::check_package_name(name)) {
          return m.fail(v, key, *bad);
        }
        cfg.settings.packages.push_back(name);
      }
    } else if (key == "fail_on") {
      std::optional<core::Severity> level;
      // "never" succeeds with `level` left empty, so success is judged by the return value and not
      // by `level`.
      if (v.kind != NodeKind::Scalar || !fail_level(v.text, level)) {
        return m.fail(v, key, "expected error, warning, suggestion or never");
      }
      cfg.fail_on = level;
    } else if (key == "min_score") {
      char* end = nullptr;
      long n = v.kind == NodeKind::Scalar && v.plain ? std::strtol(v.text.c_str(), &end, 10) : -1;
      // "70" passes, "70.5" stops at the dot and fails, and "101" is out of range. A number too
      // large for long is clamped by strtol and so fails the range test too, which also makes the
      // cast to int lossless.
      if (v.kind != NodeKind::Scalar || !v.plain || v.text.empty() || *end != '\0' || n < 0 || n > 100) {
        return m.fail(v, key, "expected a whole number from 0 to 100");
      }
      cfg.min_score = static_cast<int>(n);
    } else {
      // The key is arbitrary text from the file, so it is shortened and made printable before it
      // goes into a message.
      return std::unexpected(m.where(kn) + ": unknown key `" + core::printable(core::shorten(key, 80)) +
                             "`; the accepted keys are " + accepted_keys());
    }
  }
  return cfg;
}

std::string starter_config() {
  // Everything inside the raw string is output, comments included. `fail_on: error` is the only
  // active setting, so the other examples take effect only once uncommented; keep them in step
  // with the keys the loader accepts.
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

# Built-in packages to run beside core (legal: drafting checks for contracts):
# packages: [legal]

# A preset for a kind of document (contract: the legal checks on, drafting
# conventions kept, terms of art left alone; brevix explain contract):
# profile: contract

# CI gates: fail on findings at or above this level (error, warning,
# suggestion or never), and when a file scores below min_score.
fail_on: error
# min_score: 70
)";
}

}  // namespace brevix::app
