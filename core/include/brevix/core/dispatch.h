// The walk of one lint run: calls each rule's hooks over blocks, sentences
// and tokens, then keeps only findings inside the rule's scope and not
// silenced by a directive.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/options.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_set.h"

namespace brevix::core::dispatch {

// Runs the rules over the document and returns the kept diagnostics: slots in
// order, and within a slot in report order. Takes ownership of the rules.
std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set);

// The same with the text's word count already known (see word_count).
std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set, std::uint64_t words);

// The run's threshold override for a rule: the entry keyed by its full id, or
// else the first entry whose key resolves to it.
std::optional<double> threshold_for(const LintOptions& options, const RuleSet& set,
                                    const RuleMeta& meta);

// Ranges, in text order, inside which findings of `scope` survive.
std::vector<TextRange> scope_mask(Scope scope, std::uint64_t text_len, const Document& doc);

}  // namespace brevix::core::dispatch
