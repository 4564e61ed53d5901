// Per-run lint options, read from the JSON object the interface sends.
//
// Every key is optional; JSON null counts as absent; unknown keys are
// ignored. A known key with a value of the wrong type makes the whole object
// unreadable. The judge, ai and learn groups are accepted and held but
// nothing on the lint path acts on them.
#pragma once

#include <cstdint>
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "brevix/core/document.h"
#include "brevix/core/types.h"

namespace brevix::core {

struct JudgeOptions {
  std::optional<bool> enabled;
  std::optional<std::string> model;
  std::optional<float> floor;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::uint64_t> concurrency;
  std::optional<std::uint64_t> context_chars;
  std::optional<bool> per_rule;
};

struct AiOptions {
  std::optional<std::string> mode;
  std::optional<std::map<std::string, std::string>> features;
};

struct LearnOptions {
  std::optional<std::uint64_t> concurrency;
};

struct LintOptions {
  std::optional<std::vector<std::string>> enable;
  std::optional<std::vector<std::string>> disable;
  // Kept in the order the keys were written; a later key naming the same rule
  // wins.
  std::optional<std::vector<std::pair<std::string, Severity>>> severity;
  std::optional<std::vector<std::pair<std::string, double>>> thresholds;
  std::optional<bool> markdown;
  std::optional<std::vector<std::string>> rule_dirs;
  // Built-in packages to run beside core ("legal"); core always runs.
  std::optional<std::vector<std::string>> packages;
  // A built-in profile ("contract", see profile.h): its settings lie
  // beneath these options, which override them.
  std::optional<std::string> profile;
  // Numbers shown before paragraphs of a Word document but not in its text,
  // in text order; set by the caller that extracted the text, never read
  // from JSON.
  std::vector<ListLabel> list_labels;
  std::optional<JudgeOptions> judge;
  std::optional<AiOptions> ai;
  std::optional<LearnOptions> learn;
  // The time one rule loaded from a rule folder may spend on one text; past
  // it the rule stops there with a finding that says so, and checks nothing
  // more of that text. The time is the processor's: waiting for a core on a
  // busy machine does not count. Built-in rules are not timed. Unset: 250 ms
  // per MB of text, and 250 ms at least. Set by programs (and tests), never
  // read from JSON.
  std::optional<std::chrono::milliseconds> rule_time_budget;
  // At most this many findings of one rule are kept, the first it reports
  // (in text order for rules that report as they read); the rest are
  // counted in LintResult::omitted and still weigh in the score. They are
  // judged as they arrive, so a text of a million findings never holds them.
  // Unset: all are kept. Set by programs, never read from JSON.
  std::optional<std::uint64_t> max_findings_per_rule;
  // Whether findings get their excerpt. false leaves Diagnostic::excerpt
  // empty, for a caller that makes each excerpt only as it writes the
  // finding (Excerpts, write_json with the text), so a flood of findings on
  // long lines never holds them all. Set by programs, never read from JSON.
  bool excerpts = true;
};

// The built-in packages that `packages` may name, besides core.
inline constexpr std::string_view kOptionalPackages[] = {"legal"};

// Nothing for "core" and the names above; otherwise the reason the name is
// refused ("\"x\" is not a built-in package — use legal").
std::optional<std::string> check_package_name(std::string_view name);

// Reads options from a JSON value (null means default options). The error
// names the offending key path and what was expected, for example
// "markdown: invalid type: string \"yes\", expected a boolean".
std::expected<LintOptions, std::string> options_from_json(const nlohmann::json& value);

// The same from JSON text; a syntax error is reported with its position.
std::expected<LintOptions, std::string> parse_options(std::string_view json_text);

}  // namespace brevix::core
