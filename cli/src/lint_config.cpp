/*
 * Builds the settings of a lint run in two steps. parse_lint_args walks the arguments once, left
 * to right, and stops at the first bad one with a one-line message. Values that were not given
 * stay unset or empty in LintArgs, which is how resolve_config tells them from values the user
 * chose. resolve_config then settles the plain run options itself, flag over file over default,
 * but passes the rule settings on as ordered layers to be resolved later.
 */
#include "lint_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands.h"
#include "brevix/app/project_config.h"
#include "brevix/core/profile.h"

namespace brevix::cli {

void add_names(std::vector<std::string>& out, std::string_view list) {
  std::size_t i = 0;
  // The bound includes size() so that the piece after a last comma is visited too: for "a," the
  // second pass starts at 2, finds an empty piece and drops it. Without a comma left, i becomes
  // size() + 1 and the loop ends.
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
  // An unknown word leaves `out` empty just as "never" does, so callers must go by the return
  // value to tell them apart.
  return out.has_value();
}

bool parse_number(std::string_view s, double& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole string must be used up, so "1.5x" fails at the x. from_chars also reads "inf" and
  // "nan", which the last test turns down.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

bool parse_int(std::string_view s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A number too large for long long sets ec and fails here, and "4.5" fails because parsing stops
  // at the point.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::expected<LintArgs, std::string> parse_lint_args(const std::vector<std::string>& args) {
  LintArgs a;
  bool only_paths = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    // Paths and flags may be mixed in any order. A lone "-" is a path (standard input), and so is
    // an empty argument; after "--" everything is.
    if (only_paths || flag == "-" || flag.empty() || flag[0] != '-') {
      a.paths.push_back(flag);
      continue;
    }
    if (flag == "--") {
      only_paths = true;
      continue;
    }
    std::optional<std::string> inline_value;
    // Only long options are split, at the first '=': "--severity=x=error" gives the flag
    // "--severity" and the value "x=error". A short "-j=4" stays whole and ends up as an unknown
    // option.
    if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inline_value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    // Without an inline value this takes the next argument and moves i past it, so call it once
    // per flag. The argument is taken even when it starts with a dash: "--glob --fix" makes
    // "--fix" the pattern.
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return std::unexpected(flag + " needs a value (see 'brevix lint --help')");
      return args[++i];
    };
    auto no_value = [&]() -> std::expected<void, std::string> {
      if (inline_value) return std::unexpected(flag + " takes no value");
      return {};
    };
// A macro because it has to return from parse_lint_args itself, which a lambda cannot do.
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
      // The range is checked before the cast, so a negative number cannot wrap into a huge job
      // count.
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
    } else if (flag == "--profile") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (auto bad = core::check_profile_name(*v)) return std::unexpected("--profile: " + *bad);
      a.profile = *v;
    } else if (flag == "--enable" || flag == "--disable") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      add_names(flag == "--enable" ? a.enable : a.disable, *v);
    } else if (flag == "--severity") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      // The last '=' splits the pair, so a rule part may itself contain one, while an empty rule
      // part (eq == 0) is refused.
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
      // The npos test must come first: npos + 1 wraps to 0, and the whole value would be parsed as
      // the number.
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
      // For "never" this sets the outer optional and leaves the inner one empty, which differs
      // from the flag not being given.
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
      // Zero is stored as a given value, so options_for does not fall back to app::findings_cap.
      a.max_findings = static_cast<std::uint64_t>(n);
    } else {
      // Quotes args[i] rather than flag, which has lost any "=value" by now.
      return std::unexpected("unknown option '" + shown(args[i]) + "' (see 'brevix lint --help')");
    }
#undef BREVIX_TRY
  }
  // Checked after the loop so that the two flags may come in either order.
  if (a.dry_run && !a.fix) return std::unexpected("--dry-run goes with --fix");
  return a;
}

std::expected<RunConfig, std::string> resolve_config(const LintArgs& args) {
  RunConfig c;
  // With --no-config a file named by --config is not read either.
  if (!args.no_config) {
    auto file = app::project_config_for(std::filesystem::current_path(), args.config_file);
    if (!file) return std::unexpected(file.error());
    // Two levels: a failed result is an error, while an empty one means there is no file to apply,
    // and the defaults stand.
    if (*file) {
      c.layers.push_back(std::move((*file)->settings));
      if ((*file)->fail_on) c.fail_on = *(*file)->fail_on;
      c.min_score = (*file)->min_score;
    }
  }
  // The flags over the file: lists given on the command line replace the
  // file's; severity and threshold entries merge, flags winning; rule
  // folders and packages add up.
  app::Settings flags;
  // An empty list means the flag was not given, so it is not assigned and the file's list can
  // stand.
  if (!args.enable.empty()) flags.enable = args.enable;
  if (!args.disable.empty()) flags.disable = args.disable;
  flags.severity = args.severity;
  flags.thresholds = args.thresholds;
  flags.rule_dirs = args.rule_dirs;
  flags.packages = args.packages;
  flags.profile = args.profile;
  flags.markdown = args.markdown;
  c.layers.push_back(std::move(flags));
  for (const app::Settings& layer : c.layers) {
    // The flags are the last layer, so they win. The test is for presence, not truth: --plain
    // (false) still overrides a file that asks for Markdown.
    if (layer.markdown) c.markdown = layer.markdown;
  }
  c.globs = args.globs;
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; one job is used then.
  c.jobs = args.jobs.value_or(hw == 0 ? 1 : hw);
  c.format = args.format.value_or(Format::Text);
  c.color = args.color.value_or(ColorMode::Auto);
  // Copies the inner optional, so "never" clears both the default of error and a level from the
  // file.
  if (args.fail_on) c.fail_on = *args.fail_on;
  if (args.min_score) c.min_score = args.min_score;
  c.dry_run = args.dry_run;
  c.fix = args.fix;
  c.max_findings = args.max_findings;
  c.follow_symlinks = args.follow_symlinks;
  c.skip_unreadable = args.skip_unreadable;
  return c;
}

}  // namespace brevix::cli
