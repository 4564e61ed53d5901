// The phrase engine: a list of patterns, each reported wherever it matches
// inside a block, optionally with a fix that replaces the matched text.
//
// CompiledPhrase is the compiled, immutable form of one rule, shared by every
// run. A PhraseEngine is the per-run rule object; it keeps no state between
// calls. Each block is searched as its own subject, so no match crosses a
// block edge, and "^", "$" and "\b" see the block's edges.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/load_error.h"
#include "brevix/core/regex.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"
#include "engines/engine_kind.h"
#include "engines/prefilter.h"
#include "engines/set_prefilter.h"

namespace brevix::core {

// The fix of a pattern entry: a literal replacement (case-adapted to the
// match) or a template expanded with the match's capture groups.
struct FixSpec {
  enum class Kind : std::uint8_t { Literal, Template };
  Kind kind = Kind::Literal;
  std::string text;
  bool has_refs = false;  // Template only: holds at least one capture reference
};

struct PhraseItem {
  Regex regex;
  std::optional<std::string> message;
  std::optional<std::string> suggestion;
  std::optional<FixSpec> fix;
};

struct AllowContext {
  Regex regex;
  std::uint64_t window = 0;  // bytes on each side of a match
};

struct CompiledPhrase {
  std::vector<PhraseItem> items;
  std::string message;  // rule-level: `message`, else `description`
  std::optional<AllowContext> allow_context;
  // The requirement of each item, and the prefilter over them that rules
  // out, per block, the items whose required literals are absent.
  std::vector<engines::Requirement> literals;
  engines::LazyPrefilter prefilter;
};

// Whether a match is excused by the rule's allow-context pattern. Unknown
// when the context search hit the regex engine's limits.
enum class AllowVerdict : std::uint8_t { Report, Excused, Unknown };

class PhraseEngine final : public Rule {
 public:
  using Compiled = CompiledPhrase;

  // Checks and compiles the patterns of `def`, entry by entry, then the
  // allow-context pattern. Fails with InvalidField "patterns" when there are
  // none, InvalidRegex for a pattern or allow-context pattern that does not
  // compile, and InvalidField when an entry sets both `fix` and
  // `fixTemplate` or its template names a group the pattern lacks.
  static std::expected<std::shared_ptr<const CompiledPhrase>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  static std::expected<std::unique_ptr<PhraseEngine>, LoadError> from_def(RuleMeta meta,
                                                                          const RuleDef& def,
                                                                          std::string_view source);

  // With a filter in `link`, the items' prefilter flags come from the run's
  // shared scan; otherwise from the rule's own prefilter.
  PhraseEngine(RuleMeta meta, std::shared_ptr<const CompiledPhrase> compiled,
               engines::RunLink link = {});

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {.on_block = true}; }

  // Reports every non-empty match of every item in the block: grouped by
  // item in item order, and in match order within an item. A search that
  // hits the regex limits adds one report for the block after the others.
  void check_block(const Block& block, Ctx& ctx) override;

  // Looks for the allow-context pattern in text[lo, hi), the match [start,
  // end) widened by the window on each side and moved out onto character
  // boundaries.
  AllowVerdict allow_context(std::string_view text, std::uint64_t start, std::uint64_t end) const;

  // True when the match [start, end) of `text` is excused. A context search
  // that hit the limits does not excuse.
  bool allow_context_skips(std::string_view text, std::uint64_t start, std::uint64_t end) const {
    return allow_context(text, start, end) == AllowVerdict::Excused;
  }

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledPhrase> compiled_;
  engines::RunLink link_;
  std::vector<std::uint8_t> may_run_;  // scratch of the rule's own prefilter
};

namespace engines {
// "phrase": static tier; `allow_context` belongs to it.
extern const EngineKind kPhraseEngine;
}  // namespace engines

// `replacement` with its case adapted to `matched`: all upper case when the
// match has at least two letters and all are capitals; first character
// upper-cased when the match's first letter is a capital; otherwise as is.
std::string match_case(std::string_view matched, std::string_view replacement);

}  // namespace brevix::core
