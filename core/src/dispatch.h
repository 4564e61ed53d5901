// The walk of one lint run: calls each rule's hooks over blocks, sentences
// and tokens, then keeps only findings inside the rule's scope and not
// silenced by a directive.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/options.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_set.h"

namespace brevix::core::dispatch {

// Runs the rules over the document and returns the kept diagnostics in text
// order (by start, then end); at the same span in rule order, then in report
// order: the order finalize keeps. Takes ownership of the rules.
std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set);

// The same with the text's word count already known (see word_count).
std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set, std::uint64_t words);

// Findings left out under LintOptions::max_findings_per_rule.
//
// Every finding the dispatcher makes weighs a whole number (its rule's weight,
// at most 2^32 - 1, times 5, 3 or 1 for its severity; no confidence), and a
// text's findings together weigh far less than 2^53, so adding their weights
// in any order gives exactly the double finalize gets adding them in text
// order: the left-out ones need only their total, not one entry each.
struct Omitted {
  std::vector<std::pair<RuleId, std::uint64_t>> counts;  // per rule, in rule order
  std::uint64_t weight = 0;                               // their weights, added up
};

// The same, applying LintOptions::max_findings_per_rule when `omitted` is
// given: each rule keeps its first findings in scope and not silenced, up to
// the cap, and the rest are counted in `omitted`. Without a cap (or without
// `omitted`) the result is the same as above.
std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set, std::uint64_t words, Omitted* omitted);

// The run's threshold override for a rule: the entry keyed by its full id, or
// else the first entry whose key resolves to it.
std::optional<double> threshold_for(const LintOptions& options, const RuleSet& set,
                                    const RuleMeta& meta);

// Ranges, in text order, inside which findings of `scope` survive.
std::vector<TextRange> scope_mask(Scope scope, std::uint64_t text_len, const Document& doc);

}  // namespace brevix::core::dispatch
