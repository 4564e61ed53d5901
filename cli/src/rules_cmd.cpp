/*
 * Implements four subcommands: listing rules, checking a rule package, explaining a rule or
 * profile, and writing a starter config. Each parses its own arguments and returns 0 on success or
 * 2 on an error, with the error text on stderr and results on stdout. The flag helpers share one
 * contract: true means the argument was taken, even if its value was bad, so a caller must look at
 * the error string before going on. Listing and explaining get their rules from app::load_rules,
 * while checking loads one folder and then merges it into the built-in set.
 */
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brevix/core/json_writer.h"
#include "brevix/core/load_error.h"
#include "brevix/core/profile.h"
#include "brevix/core/regex.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"
#include "brevix/app/files.h"
#include "brevix/app/rule_info.h"
#include "brevix/app/settings.h"
#include "commands.h"
#include "brevix/app/project_config.h"

namespace brevix::cli {

using app::scope_word;

namespace {

constexpr const char* kRulesHelp = R"(Usage: brevix rules [--rules DIR]... [--package NAME]... [--profile NAME] [--format text|json]

Lists every rule: id, engine, tier, severity, scope, intent and description.
--rules adds a rule package folder to the built-in rules; --package adds a
built-in package that is off by default (legal: drafting checks); --profile
lists the rules a profile runs, with the severities it gives them
(contract: contracts and other legal drafting; brevix explain contract).

Examples:
  brevix rules
  brevix rules --package legal
  brevix rules --profile contract
  brevix rules --rules style/firm --format json
)";

// The help texts are raw strings, so quotes and line breaks need no escapes, but a closing
// parenthesis directly followed by a double quote would end the text early.
constexpr const char* kCheckHelp = R"(Usage: brevix check-rules DIR

Loads the rule package in DIR (style.yaml and rules/*.md) with every check a
lint run applies, and prints "N rules OK" (exit 0) or the first problem, one
line naming the file, the field and the fix (exit 2). A pattern that repeats
a group holding an unbounded repetition, such as (.*a){12}, is loaded but
warned about first: it can take very long to match.

Example:
  brevix check-rules style/firm
)";

constexpr const char* kExplainHelp = R"(Usage: brevix explain RULE|PROFILE [--rules DIR]...

Prints what a rule checks and why: id, engine, severity, scope, description,
rationale, examples (bad -> good) and explanation. RULE is a full id
(core/no-hedging, legal/number-mismatch) or a bare name (no-hedging); the
rules of every built-in package and profile can be explained. A profile's
name (contract) prints what the profile changes.

Examples:
  brevix explain no-legalese
  brevix explain legal/broken-cross-reference
  brevix explain contract
)";

constexpr const char* kInitHelp = R"(Usage: brevix init [--force]

Writes a commented starter .brevix.yaml in the current folder (refuses to
replace an existing one unless --force is given).
)";

// Takes `flag NAME` or `flag=NAME` at args[i] (false when args[i] is
// neither): a name `check` refuses, or a missing one, sets `error`; a good
// one goes to `take`. `names` is what the missing-name error offers.
template <typename Check, typename Take>
bool take_named_flag(const std::vector<std::string>& args, std::size_t& i, std::string_view flag,
                     std::string_view names, Check check, Take take, std::string& error) {
  std::string name;
  const std::string with_value = std::string(flag) + "=";
  if (args[i] == flag) {
    // A flag at the end of the list still counts as taken. Returning false here would make the
    // caller go on to report it as an unknown argument.
    if (i + 1 >= args.size()) {
      error = std::string(flag) + " needs a name: " + std::string(names);
      return true;
    }
    // This moves the caller's index onto the value, and the caller's own loop step then passes it.
    name = args[++i];
  } else if (args[i].starts_with(with_value)) {
    // "--profile=" with nothing after it yields an empty name, which is left to `check` to judge.
    name = args[i].substr(with_value.size());
  } else {
    return false;
  }
  // `check` returns a message when it refuses the name. `take` is then not called, so the caller's
  // list or profile stays as it was.
  if (auto bad = check(name)) {
    error = std::string(flag) + ": " + *bad;
  } else {
    take(name);
  }
  return true;
}

// Each --package adds to the list, so the flag can be repeated.
bool take_package_flag(const std::vector<std::string>& args, std::size_t& i,
                       std::vector<std::string>& packages, std::string& error) {
  return take_named_flag(
      args, i, "--package", "legal", [](const std::string& n) { return core::check_package_name(n); },
      [&](const std::string& n) { packages.push_back(n); }, error);
}

// A later --profile replaces an earlier one, since there is a single slot.
bool take_profile_flag(const std::vector<std::string>& args, std::size_t& i,
                       std::optional<std::string>& profile, std::string& error) {
  return take_named_flag(
      args, i, "--profile", "contract", [](const std::string& n) { return core::check_profile_name(n); },
      [&](const std::string& n) { profile = n; }, error);
}

// What `brevix explain PROFILE` prints.
std::string profile_text(const core::Profile& p) {
  std::string out = p.name + " (profile)\n\n" + p.description + "\n";
  // An empty list prints nothing, not even its title, so a profile shows just the sections it
  // uses.
  auto list = [&](std::string_view title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out += "\n" + std::string(title) + ":\n";
    for (const std::string& i : items) out += "  " + i + "\n";
  };
  list("Runs the packages", p.packages);
  std::vector<std::string> own;
  // Held in a variable so that the set outlives the loop. Calling rules() on a temporary in the
  // range-for could leave the loop reading a destroyed set.
  const core::RuleSet own_rules = core::RuleSet::built_in_profile(p.rules_package);
  for (const core::RuleEntry& e : own_rules.rules()) {
    own.push_back(e.meta.id + ": " + e.meta.description);
  }
  list("Adds its own rules", own);
  list("Turns off", p.disable);
  std::vector<std::string> settings;
  for (const auto& [rule, sev] : p.severity) settings.push_back(rule + ": " + std::string(core::to_string(sev)));
  for (const auto& [rule, t] : p.thresholds) settings.push_back(rule + ": threshold " + core::format_number(t));
  list("Sets", settings);
  if (!p.terms_of_art.empty()) {
    out += "\nTerms of art left alone:\n ";
    // The column starts at 1 for the space that opens the line. Each item carries a space of its
    // own, so terms end up indented by two.
    std::size_t column = 1;
    for (std::size_t i = 0; i < p.terms_of_art.size(); ++i) {
      const std::string item = " " + p.terms_of_art[i] + (i + 1 < p.terms_of_art.size() ? "," : "");
      // The width is tested before the item is added, with its comma counted. At column 70 an item
      // of 9 bytes would reach 79, so it moves to a new line, while one of 8 bytes still fits.
      if (column + item.size() > 78) {
        out += "\n ";
        column = 1;
      }
      out += item;
      column += item.size();
    }
    out += "\n";
  }
  out += "\nFixes that could change what the text says (figures, amounts, numbers in words,\n"
         "quoted or capitalised terms, terms of art) are offered for review only.\n"
         "A project's .brevix.yaml and the command line's flags override the profile.\n";
  return out;
}

// Follows the same contract as take_named_flag, but accepts any folder name; a folder that cannot
// be used shows up later, when the rules are loaded. The flag can be repeated, and the folders
// keep their order.
bool take_rules_flag(const std::vector<std::string>& args, std::size_t& i,
                     std::vector<std::string>& dirs, std::string& error) {
  if (args[i] == "--rules") {
    if (i + 1 >= args.size()) {
      error = "--rules needs a folder";
      return true;
    }
    dirs.push_back(args[++i]);
    return true;
  }
  if (args[i].starts_with("--rules=")) {
    // 8 is the length of "--rules=".
    dirs.push_back(args[i].substr(8));
    return true;
  }
  return false;
}

}  // namespace

// Parses the flags, loads the rule set, reduces it to what the chosen profile runs, then prints it
// as JSON or as a table.
int cmd_rules(const std::vector<std::string>& args) {
  std::vector<std::string> dirs;
  std::vector<std::string> packages;
  std::optional<std::string> profile;
  std::string format = "text";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    // Arguments are handled from left to right, so help is printed only if nothing before it was
    // an error.
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kRulesHelp, stdout);
      // The chain stops at the first helper that takes the argument. The others leave the index
      // alone, so trying them in turn is harmless.
      return 0;
    } else if (take_rules_flag(args, i, dirs, error) ||
               take_package_flag(args, i, packages, error) ||
               take_profile_flag(args, i, profile, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "brevix rules: %s\n", error.c_str());
        return 2;
      }
    } else if (args[i] == "--format" && i + 1 < args.size()) {
      format = args[++i];
    } else if (args[i].starts_with("--format=")) {
      format = args[i].substr(9);
    } else {
      std::fprintf(stderr, "brevix rules: unknown argument '%s' (see 'brevix rules --help')\n", shown(args[i]).c_str());
      return 2;
    }
  }
  // Checked once parsing is over, so the last --format counts, and a bad one is reported before
  // any rules are loaded.
  if (format != "text" && format != "json") {
    std::fprintf(stderr, "brevix rules: unknown format '%s' (use text or json)\n", shown(format).c_str());
    return 2;
  }
  auto set = app::load_rules(packages, dirs, profile);
  if (!set) {
    std::fprintf(stderr, "brevix rules: %s\n", set.error().c_str());
    return 2;
  }
  // Under a profile, the rules it runs with the severities it gives them.
  std::vector<core::RuleEntry> shown_rules;
  {
    // The profile is the one option set here, so project settings play no part in the disabled
    // rules and severities applied below.
    core::LintOptions with;
    with.profile = profile;
    const core::LintOptions applied = core::with_profile(with);
    for (const core::RuleEntry& e : (*set)->rules()) {
      bool off = false;
      // An unset list counts as empty. Rules are matched by full id, so one bare name cannot
      // switch off rules of the same name in two packages.
      for (const std::string& d : applied.disable.value_or(std::vector<std::string>{})) off = off || d == e.meta.id;
      if (off) continue;
      // Works on a copy, so a changed severity does not alter the loaded set.
      core::RuleEntry shown_entry = e;
      // There is no early exit, so if an id is listed twice the later severity wins.
      for (const auto& [id, sev] : applied.severity.value_or(std::vector<std::pair<std::string, core::Severity>>{})) {
        if (id == e.meta.id) shown_entry.meta.severity = sev;
      }
      shown_rules.push_back(std::move(shown_entry));
    }
  }
  // Returns before the table and the closing count, so stdout holds one JSON array and nothing
  // else. With no rules left, the array is empty.
  if (format == "json") {
    core::JsonWriter w;
    w.begin_array();
    for (const core::RuleEntry& e : shown_rules) {
      w.begin_object();
      w.key("id");
      w.value(e.meta.id);
      w.key("engine");
      w.value(e.def.engine);
      w.key("tier");
      w.value(core::to_string(e.meta.tier));
      w.key("severity");
      w.value(core::to_string(e.meta.severity));
      w.key("scope");
      w.value(scope_word(e.meta.scope));
      w.key("intent");
      w.value(core::to_string(e.meta.intent));
      w.key("description");
      w.value(e.meta.description);
      w.key("docs");
      w.value(e.meta.docs);
      w.end_object();
    }
    w.end_array();
    std::printf("%s\n", w.str().c_str());
    return 0;
  }
  // The header and the rows must use the same column widths. A longer value is not cut; it pushes
  // the rest of its row to the right.
  std::printf("%-36s %-12s %-12s %-11s %-6s %-10s %s\n", "RULE", "ENGINE", "TIER", "SEVERITY", "SCOPE",
              "INTENT", "DESCRIPTION");
  for (const core::RuleEntry& e : shown_rules) {
    // %s needs a terminated string, which a string_view does not promise, hence the std::string
    // copies. They live until the printf call has finished.
    std::printf("%-36s %-12s %-12s %-11s %-6s %-10s %s\n", e.meta.id.c_str(), e.def.engine.c_str(),
                std::string(core::to_string(e.meta.tier)).c_str(),
                std::string(core::to_string(e.meta.severity)).c_str(),
                std::string(scope_word(e.meta.scope)).c_str(),
                std::string(core::to_string(e.meta.intent)).c_str(), e.meta.description.c_str());
  }
  if (profile) {
    std::printf("%zu rules in the %s profile (brevix explain %s says what it changes)\n", shown_rules.size(),
                profile->c_str(), profile->c_str());
  } else {
    std::printf("%zu rules\n", shown_rules.size());
  }
  return 0;
}

// Works in three stages: load the package, warn about slow patterns, then try a merge with the
// built-in rules. A failure in the first or last stage gives exit 2, while warnings leave the exit
// code alone.
int cmd_check_rules(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kCheckHelp, stdout);
    return 0;
  }
  if (args.size() != 1) {
    std::fputs("brevix check-rules: expected one folder (see 'brevix check-rules --help')\n", stderr);
    return 2;
  }
  // Read as `--rules` reads a folder you name: never standard input.
  auto loaded = core::RuleSet::load_dir(args[0], [](const std::string& path, const core::ReadLimit& limit) {
    return app::read_package_file(path, limit, {});
  });
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().render().c_str());
    return 2;
  }
  // Patterns that can backtrack for a very long time are worth a warning:
  // a lint run stops such a rule when it runs out of time on a text.
  for (const core::RuleEntry& e : loaded->rules()) {
    // The pattern is shortened before it is quoted, so the closing quote is not cut off. The field
    // name points to the place in the rule, counting from 0: the second pattern is patterns[1].
    auto warn = [&](const std::string& field, const std::string& pattern) {
      if (!core::has_nested_repetition(pattern)) return;
      std::printf("warning: %s: %s: %s repeats a group that holds an unbounded repetition and can take very "
                  "long to match; bound the inner repetition or make it more specific\n",
                  core::printable(e.source).c_str(), field.c_str(),
                  core::printable(core::quoted(core::shorten(pattern, 80))).c_str());
    };
    for (std::size_t i = 0; i < e.def.patterns.size(); ++i) {
      warn("patterns[" + std::to_string(i) + "]", e.def.patterns[i].pattern());
    }
    if (e.def.allow_context) warn("allow_context.pattern", e.def.allow_context->pattern);
  }
  // A package must also merge cleanly with the built-in rules to be usable.
  core::RuleSet set = core::RuleSet::built_in();
  // Counted before the merge, because the move below leaves `loaded` in an unspecified state. The
  // number covers the package alone, not the built-in rules.
  const std::size_t n = loaded->rules().size();
  if (auto merged = set.merge(std::move(*loaded)); !merged) {
    std::fprintf(stderr, "%s\n", merged.error().render().c_str());
    return 2;
  }
  std::printf("%zu rule%s OK\n", n, n == 1 ? "" : "s");
  return 0;
}

// Loads a wide rule set, looks the name up as a rule, and falls back to a profile of that name.
int cmd_explain(const std::vector<std::string>& args) {
  std::vector<std::string> dirs;
  std::string name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kExplainHelp, stdout);
      return 0;
    } else if (take_rules_flag(args, i, dirs, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "brevix explain: %s\n", error.c_str());
        return 2;
      }
    } else if (name.empty() && !args[i].starts_with("-")) {
      name = args[i];
    } else {
      std::fprintf(stderr, "brevix explain: unknown argument '%s' (see 'brevix explain --help')\n", shown(args[i]).c_str());
      return 2;
    }
  }
  if (name.empty()) {
    std::fputs("brevix explain: name a rule, e.g. 'brevix explain no-hedging' (list them with 'brevix rules')\n", stderr);
    return 2;
  }
  // The optional packages are loaded too, so a rule that is off by default can still be explained.
  std::vector<std::string> every_package(std::begin(core::kOptionalPackages),
                                         std::end(core::kOptionalPackages));
  // Every built-in profile's own rules too (there is one).
  std::optional<std::string> every_profile;
  // load_rules takes a single profile, so this names the first one. If another built-in profile
  // with its own rules were added, those rules would not be found here.
  if (!core::built_in_profiles().empty()) every_profile = core::built_in_profiles().front().name;
  auto set = app::load_rules(every_package, dirs, every_profile);
  if (!set) {
    std::fprintf(stderr, "brevix explain: %s\n", set.error().c_str());
    return 2;
  }
  // Rules are tried before profiles, so a rule would hide a profile of the same name. When both
  // lookups fail, the message printed is the one from the rule lookup.
  auto rule = app::explain_rule(**set, name);
  if (!rule) {
    if (const core::Profile* p = core::find_profile(name)) {
      const std::string text = profile_text(*p);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    std::fprintf(stderr, "brevix explain: %s\n", rule.error().c_str());
    return 2;
  }
  const std::string text = app::to_text(*rule);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Arguments are read to the end before the disk is touched, so an unknown one leaves any existing
// config as it was.
int cmd_init(const std::vector<std::string>& args) {
  bool force = false;
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      std::fputs(kInitHelp, stdout);
      return 0;
    } else if (a == "--force") {
      force = true;
    } else {
      std::fprintf(stderr, "brevix init: unknown argument '%s' (see 'brevix init --help')\n", shown(a).c_str());
      return 2;
    }
  }
  std::error_code ec;
  // This form of exists() reports trouble through `ec` instead of throwing and then returns false,
  // so the outcome is decided by the write below. With --force the test is skipped.
  if (!force && std::filesystem::exists(app::kConfigName, ec)) {
    std::fprintf(stderr, "brevix init: %s already exists; edit it, or run 'brevix init --force' to replace it\n", app::kConfigName);
    return 2;
  }
  if (auto w = app::write_file_atomic(app::kConfigName, app::starter_config()); !w) {
    std::fprintf(stderr, "brevix init: %s\n", w.error().c_str());
    return 2;
  }
  std::printf("wrote %s\n", app::kConfigName);
  return 0;
}

}  // namespace brevix::cli
