#include "lint_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "project_config.h"

namespace brevix::cli {

void add_names(std::vector<std::string>& out, std::string_view list) {
  std::size_t i = 0;
  while (i <= list.size()) {
    std::size_t comma = list.find(',', i);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(i, comma - i);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) out.emplace_back(name);
    i = comma + 1;
  }
}

namespace {

// Reads a gate level; `out` empty means "never".
bool parse_fail_on(std::string_view v, std::optional<core::Severity>& out) {
  if (v == "never") {
    out.reset();
    return true;
  }
  if (v == "info") return false;  // only the three report levels are gates
  out = core::parse_severity(v);
  return out.has_value();
}

bool parse_number(std::string_view s, double& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

bool parse_int(std::string_view s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::expected<LintArgs, std::string> parse_lint_args(const std::vector<std::string>& args) {
  LintArgs a;
  bool only_paths = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    if (only_paths || flag == "-" || flag.empty() || flag[0] != '-') {
      a.paths.push_back(flag);
      continue;
    }
    if (flag == "--") {
      only_paths = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inline_value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return std::unexpected(flag + " needs a value (see 'brevix lint --help')");
      return args[++i];
    };
    auto no_value = [&]() -> std::expected<void, std::string> {
      if (inline_value) return std::unexpected(flag + " takes no value");
      return {};
    };
#define BREVIX_TRY(x)                                   \
  do {                                                  \
    auto _r = (x);                                      \
    if (!_r) return std::unexpected(_r.error());        \
  } while (0)
    if (flag == "-h" || flag == "--help") {
      a.help = true;
    } else if (flag == "--markdown") {
      BREVIX_TRY(no_value());
      a.markdown = true;
    } else if (flag == "--plain") {
      BREVIX_TRY(no_value());
      a.markdown = false;
    } else if (flag == "--fix") {
      BREVIX_TRY(no_value());
      a.fix = true;
    } else if (flag == "--dry-run") {
      BREVIX_TRY(no_value());
      a.dry_run = true;
    } else if (flag == "--no-config") {
      BREVIX_TRY(no_value());
      a.no_config = true;
    } else if (flag == "--follow-symlinks") {
      BREVIX_TRY(no_value());
      a.follow_symlinks = true;
    } else if (flag == "--skip-unreadable") {
      BREVIX_TRY(no_value());
      a.skip_unreadable = true;
    } else if (flag == "--glob") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      a.globs.push_back(*v);
    } else if (flag == "-j" || flag == "--jobs") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      long long n = 0;
      if (!parse_int(*v, n) || n < 1 || n > 1024) {
        return std::unexpected("--jobs takes a whole number from 1 to 1024, not '" + *v + "'");
      }
      a.jobs = static_cast<std::size_t>(n);
    } else if (flag == "--rules") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      a.rule_dirs.push_back(*v);
    } else if (flag == "--package") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      std::vector<std::string> names;
      add_names(names, *v);
      for (const std::string& n : names) {
        if (auto bad = core::check_package_name(n)) return std::unexpected("--package: " + *bad);
        a.packages.push_back(n);
      }
    } else if (flag == "--enable" || flag == "--disable") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      add_names(flag == "--enable" ? a.enable : a.disable, *v);
    } else if (flag == "--severity") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto eq = v->rfind('=');
      std::optional<core::Severity> sev;
      if (eq != std::string::npos) sev = core::parse_severity(v->substr(eq + 1));
      if (eq == std::string::npos || eq == 0 || !sev) {
        return std::unexpected("--severity takes RULE=LEVEL with LEVEL error, warning, suggestion or info, not '" + *v + "'");
      }
      a.severity.emplace_back(v->substr(0, eq), *sev);
    } else if (flag == "--threshold") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      auto eq = v->rfind('=');
      double n = 0;
      if (eq == std::string::npos || eq == 0 || !parse_number(v->substr(eq + 1), n)) {
        return std::unexpected("--threshold takes RULE=NUMBER, not '" + *v + "'");
      }
      a.thresholds.emplace_back(v->substr(0, eq), n);
    } else if (flag == "--config") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      a.config_file = *v;
    } else if (flag == "--format") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      a.format = parse_format(*v);
      if (!a.format) {
        return std::unexpected("unknown format '" + *v + "' (use text, json, jsonl, sarif, github or checkstyle)");
      }
    } else if (flag == "--color" || flag == "--colour") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (*v == "auto") a.color = ColorMode::Auto;
      else if (*v == "always") a.color = ColorMode::Always;
      else if (*v == "never") a.color = ColorMode::Never;
      else return std::unexpected("--color takes auto, always or never, not '" + *v + "'");
    } else if (flag == "--fail-on") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      std::optional<core::Severity> level;
      if (!parse_fail_on(*v, level)) {
        return std::unexpected("--fail-on takes error, warning, suggestion or never, not '" + *v + "'");
      }
      a.fail_on = level;
    } else if (flag == "--min-score") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      long long n = 0;
      if (!parse_int(*v, n) || n < 0 || n > 100) {
        return std::unexpected("--min-score takes a whole number from 0 to 100, not '" + *v + "'");
      }
      a.min_score = static_cast<int>(n);
    } else if (flag == "--max-findings") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      long long n = 0;
      if (!parse_int(*v, n) || n < 0) {
        return std::unexpected("--max-findings takes a whole number (0 for no limit), not '" + shown(*v) + "'");
      }
      a.max_findings = static_cast<std::uint64_t>(n);
    } else {
      return std::unexpected("unknown option '" + shown(args[i]) + "' (see 'brevix lint --help')");
    }
#undef BREVIX_TRY
  }
  if (a.dry_run && !a.fix) return std::unexpected("--dry-run goes with --fix");
  return a;
}

std::expected<RunConfig, std::string> resolve_config(const LintArgs& args) {
  RunConfig c;
  ProjectConfig file;
  if (!args.no_config) {
    std::optional<std::string> path = args.config_file;
    if (!path) path = find_project_config(std::filesystem::current_path());
    if (path) {
      auto loaded = load_project_config(*path, /*must_exist=*/args.config_file.has_value());
      if (!loaded) return std::unexpected(loaded.error());
      file = std::move(*loaded);
      c.config_path = *path;
    }
  }
  // The file's settings first, then the flags over them: lists and single
  // values given on the command line replace the file's; severity and
  // threshold entries are merged, flags winning; rule folders add up.
  c.options.enable = file.enable;
  c.options.disable = file.disable;
  if (!args.enable.empty()) c.options.enable = args.enable;
  if (!args.disable.empty()) c.options.disable = args.disable;
  std::vector<std::pair<std::string, core::Severity>> sev = file.severity;
  sev.insert(sev.end(), args.severity.begin(), args.severity.end());
  if (!sev.empty()) c.options.severity = sev;
  c.flag_thresholds = args.thresholds;
  c.file_thresholds = file.thresholds;
  auto note = [&](const std::vector<std::string>& names, const std::string& where) {
    for (const std::string& n : names) c.rule_names.push_back({n, where});
  };
  const std::string in_file = c.config_path ? *c.config_path + ": " : "";
  if (file.enable) note(*file.enable, in_file + "enable");
  if (file.disable) note(*file.disable, in_file + "disable");
  for (const auto& [n, _] : file.severity) c.rule_names.push_back({n, in_file + "severity"});
  for (const auto& [n, _] : file.thresholds) c.rule_names.push_back({n, in_file + "thresholds"});
  note(args.enable, "--enable");
  note(args.disable, "--disable");
  for (const auto& [n, _] : args.severity) c.rule_names.push_back({n, "--severity"});
  for (const auto& [n, _] : args.thresholds) c.rule_names.push_back({n, "--threshold"});
  // A folder named both in the file and on the command line is read once.
  std::vector<std::string> dirs;
  std::vector<std::filesystem::path> seen;
  for (const std::vector<std::string>* list :
       std::initializer_list<const std::vector<std::string>*>{&file.rule_dirs, &args.rule_dirs}) {
    for (const std::string& d : *list) {
      std::error_code ec;
      std::filesystem::path key = std::filesystem::weakly_canonical(d, ec);
      if (ec) key = std::filesystem::path(d).lexically_normal();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      dirs.push_back(d);
    }
  }
  if (!dirs.empty()) c.options.rule_dirs = dirs;
  std::vector<std::string> packages = file.packages;
  for (const std::string& p : args.packages) {
    if (std::find(packages.begin(), packages.end(), p) == packages.end()) packages.push_back(p);
  }
  if (!packages.empty()) c.options.packages = packages;
  c.markdown = args.markdown ? args.markdown : file.markdown;
  c.globs = args.globs;
  unsigned hw = std::thread::hardware_concurrency();
  c.jobs = args.jobs.value_or(hw == 0 ? 1 : hw);
  c.format = args.format.value_or(Format::Text);
  c.color = args.color.value_or(ColorMode::Auto);
  if (file.fail_on) c.fail_on = *file.fail_on;
  if (args.fail_on) c.fail_on = *args.fail_on;
  c.min_score = args.min_score ? args.min_score : file.min_score;
  c.fix = args.fix;
  c.dry_run = args.dry_run;
  c.max_findings = args.max_findings;
  c.follow_symlinks = args.follow_symlinks;
  c.skip_unreadable = args.skip_unreadable;
  return c;
}

std::expected<void, std::string> bind_rule_names(RunConfig& config, const core::RuleSet& set) {
  for (const RunConfig::RuleName& r : config.rule_names) {
    if (set.resolve(r.name)) continue;
    std::string same;  // the rules a bare name could mean
    for (const core::RuleEntry& e : set.rules()) {
      const std::string& id = e.meta.id;
      if (id.size() > r.name.size() && id.ends_with(r.name) && id[id.size() - r.name.size() - 1] == '/') {
        same += (same.empty() ? "" : ", ") + id;
      }
    }
    if (r.name.find('/') == std::string::npos && !same.empty()) {
      return std::unexpected(r.where + ": rule name '" + r.name + "' is ambiguous (" + same +
                             "); write the full id");
    }
    return std::unexpected(r.where + ": unknown rule '" + shown(r.name) + "' (list the rules with 'brevix rules')");
  }
  // Every key becomes the full id it names, one entry per rule: as with
  // severities, a flag beats the file and a later entry an earlier one.
  std::vector<std::pair<std::string, double>> thr;
  auto has = [&](const std::string& id) {
    return std::any_of(thr.begin(), thr.end(), [&](const auto& e) { return e.first == id; });
  };
  for (const auto* list : {&config.flag_thresholds, &config.file_thresholds}) {
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      std::string id = *set.resolve(it->first);
      if (!has(id)) thr.emplace_back(std::move(id), it->second);
    }
  }
  if (thr.empty()) {
    config.options.thresholds.reset();
  } else {
    config.options.thresholds = std::move(thr);
  }
  return {};
}

}  // namespace brevix::cli
