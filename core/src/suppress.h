// Suppression directives written inside the linted text:
//   brevix-disable-file [rules]       the whole text
//   brevix-disable-next-line [rules]  the next non-blank line
//   brevix-disable [rules]            from this line on
//   brevix-enable [rules]             ends brevix-disable silencing
// Words match in any ASCII case; without a rule list every rule is silenced.
// A line holding a directive is itself silenced for every rule.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/rule_set.h"

namespace brevix::core {

struct LineSuppression {
  std::set<std::string, std::less<>> ids;
  bool all = false;
};

class Suppressions {
 public:
  // Scans `text` for directives; `set` resolves the rule names they list.
  static Suppressions build(std::string_view text, const RuleSet& set);

  // True when rule `id` is silenced at byte offset `start` (judged by the line
  // the offset is on).
  bool silences(std::string_view id, std::uint64_t start) const;

  // Line starts and the state of each line; both empty when the text holds
  // no directive.
  std::vector<std::uint64_t> starts;
  std::vector<LineSuppression> lines;
  std::set<std::string, std::less<>> file_ids;
  bool file_all = false;
};

// Offset of the first occurrence of `word` in `line`, ignoring ASCII case.
std::optional<std::size_t> find_directive(std::string_view line, std::string_view word);

struct ParsedIds {
  bool all = false;
  std::set<std::string, std::less<>> ids;
};

// Rule list after a directive word: "-->", "*/" and commas are spaces; names
// resolve through `set`, then again lower-cased; unknown names are dropped.
ParsedIds parse_ids(std::string_view rest, const RuleSet& set);

}  // namespace brevix::core
