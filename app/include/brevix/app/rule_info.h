// What a rule checks and why, for every front end: `brevix explain` prints
// it as text, `brevix rules` lists the same fields, and the command
// `explain_rule` answers it as JSON for the page's "Why?".
//
// Everything here only reads a rule set; it is safe from many threads at once
// on sets that nobody changes meanwhile.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/rule.h"
#include "brevix/core/rule_set.h"

namespace brevix::app {

// One rule, explained. The enumerated fields hold their written names
// ("phrase", "static", "warning", "text", "detection").
struct RuleExplanation {
  std::string id;
  std::string engine;
  std::string tier;
  std::string severity;
  std::string scope;
  std::string intent;
  std::string description;
  std::optional<std::string> rationale;
  std::vector<core::RuleExample> examples;
  std::optional<std::string> explanation;
  std::string docs;
  std::string source;  // the rule's file: a path, or "builtin/rules/ID.md"
  // The rule judges the whole text (a density, or a document-level
  // measure): its one finding points at a first occurrence or the first
  // sentence, not at the only place concerned.
  bool document_wide = false;
};

// The scope's written name: "prose", "text" or "all".
std::string_view scope_word(core::Scope scope);

// The rule of `set` that `name` resolves to (a full id such as
// "core/no-hedging", or a bare name). Error: "no rule named 'NAME' (list
// them with 'brevix rules')".
std::expected<RuleExplanation, std::string> explain_rule(const core::RuleSet& set,
                                                         std::string_view name);

// True when the rule of `set` that `name` resolves to judges the whole text
// (RuleExplanation::document_wide), without building its explanation.
bool is_document_wide(const core::RuleSet& set, std::string_view name);

// The explanation as one compact JSON object, keys in the order of the
// struct ("documentWide" for the last); an absent rationale or explanation
// leaves its key out.
std::string to_json(const RuleExplanation& rule);

// The explanation as `brevix explain` prints it, ending in a line break.
std::string to_text(const RuleExplanation& rule);

}  // namespace brevix::app
