// Pieces shared by the rule engines: field names for load errors, the
// rule-level message, and the report for a search that hit the regex
// engine's limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brevix/core/document.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"

namespace brevix::core::engines {

// "patterns[3]": the field name of pattern entry `i` in load errors.
inline std::string pattern_field(std::size_t i) { return "patterns[" + std::to_string(i) + "]"; }

// The rule-level message: `message`, else `description`, else empty.
inline std::string rule_message(const RuleDef& def) {
  if (def.message) return *def.message;
  return def.description.value_or("");
}

// What a limit report is about: a block of text or one sentence.
enum class Unit { Passage, Sentence };

// A finding that says part of the text was not fully checked because a
// search of `field` (a pattern field such as "patterns[2]") ran into the
// regex engine's backtracking limits. Such text is never passed silently as
// clean: the user sees where the check stopped and which pattern to fix.
inline Report limit_report(const RuleMeta& meta, Unit unit, TextRange span,
                           std::string_view field) {
  std::string message = unit == Unit::Passage ? "This passage" : "This sentence";
  message += " could not be fully checked by ";
  message += meta.id;
  message += ": ";
  message += field;
  message += " took too long to match; simplify that pattern.";
  return Report{span, std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

// Where a block-level limit report goes so that the rule's scope keeps it:
// the block's first sentence the scope admits (for "prose", the first that
// is not a citation), or the whole block when it has no sentences. Nothing
// when every sentence is a citation under "prose": no finding of the rule
// could survive there anyway.
inline std::optional<TextRange> block_report_span(const Block& block, Scope scope) {
  for (const Sentence& s : block.sentences) {
    if (scope != Scope::Prose || !s.is_citation) return s.range;
  }
  if (block.sentences.empty()) return block.range;
  return std::nullopt;
}

}  // namespace brevix::core::engines
