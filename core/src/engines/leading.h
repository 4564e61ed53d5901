// The leading-phrase engine: phrases that are objectionable only when they
// open a sentence. Each pattern is wrapped as "(?i)^(?:" + pattern + ")",
// case-insensitive and tied to the start of the sentence (leading white
// space aside); the first pattern that matches reports the matched opening.
//
// CompiledLeading is the compiled, immutable form shared by every run; a
// LeadingEngine is the per-run rule object and keeps no state.
#pragma once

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

namespace brevix::core {

struct LeadingItem {
  Regex regex;  // the wrapped pattern
  std::optional<std::string> message;
  std::optional<std::string> suggestion;
};

struct CompiledLeading {
  std::vector<LeadingItem> items;
  std::string message;  // rule-level: `message`, else `description`
  // All the items' patterns as one anchored alternation: where it finds no
  // match (and hits no limit), no item can match, so one search rules out
  // the whole list. Nothing when the alternation does not compile.
  std::optional<Regex> any;
};

// "(?i)^(?:(?:p1)|(?:p2)|...)": the alternation of the leading patterns.
std::string leading_alternation(const std::vector<std::string_view>& patterns);

// "(?i)^(?:" + pattern + ")": how a leading pattern is compiled.
std::string wrap_leading_pattern(std::string_view pattern);

class LeadingEngine final : public Rule {
 public:
  using Compiled = CompiledLeading;

  // Checks and compiles the wrapped patterns. Fails with InvalidField
  // "patterns" when there are none; a pattern that does not compile on its
  // own or wrapped fails with InvalidRegex naming the entry's own text and
  // the compiler's message (for the pattern alone when that fails).
  static std::expected<std::shared_ptr<const CompiledLeading>, LoadError> compile(
      const RuleDef& def, std::string_view source);

  static std::expected<std::unique_ptr<LeadingEngine>, LoadError> from_def(RuleMeta meta,
                                                                           const RuleDef& def,
                                                                           std::string_view source);

  LeadingEngine(RuleMeta meta, std::shared_ptr<const CompiledLeading> compiled);

  const RuleMeta& meta() const override { return meta_; }
  Interests interests() const override { return {.on_sentence = true}; }

  // At most one report: the first item with a non-empty match at the start
  // of the sentence. An item whose search hits the regex limits reports that
  // the sentence was not fully checked, and the later items are still tried.
  void check_sentence(const Sentence& sentence, Ctx& ctx) override;

 private:
  RuleMeta meta_;
  std::shared_ptr<const CompiledLeading> compiled_;
};

namespace engines {
// "leading": static tier; no field of its own.
extern const EngineKind kLeadingEngine;
}  // namespace engines

}  // namespace brevix::core
