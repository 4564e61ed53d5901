// Helpers for engine tests: rule definitions built in code and run through
// the real pipeline on a RuleSet made with from_parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch.h"
#include "brevix/core/document.h"
#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"

namespace brevix::core::testing {

inline RuleDef rule(std::string id, std::string engine) {
  RuleDef d;
  d.id = std::move(id);
  d.engine = std::move(engine);
  return d;
}

struct PatternFields {
  std::string pattern;
  std::optional<std::string> message = std::nullopt;
  std::optional<std::string> suggestion = std::nullopt;
  std::optional<std::string> fix = std::nullopt;
  std::optional<std::string> fix_template = std::nullopt;
};

inline PatternDef detailed(PatternFields p) {
  return PatternDef{DetailedPattern{std::move(p.pattern), std::move(p.message),
                                    std::move(p.suggestion), std::move(p.fix),
                                    std::move(p.fix_template)}};
}

inline PatternDef simple(std::string pattern) { return PatternDef{std::move(pattern)}; }

// A set of package "t" with one entry per definition, labelled "t/<id>.md".
inline RuleSet set_of(std::vector<RuleDef> defs) {
  std::vector<std::pair<std::string, RuleDef>> parts;
  for (RuleDef& d : defs) parts.emplace_back("t/" + d.id + ".md", std::move(d));
  return *RuleSet::from_parts("t", std::move(parts));
}

// The kept diagnostics of a run, in text order (see dispatch::run). Blocks
// are the plain-text paragraphs unless given.
inline std::vector<Diagnostic> run_rules(std::string_view text, std::vector<RuleDef> defs,
                                         const LintOptions& options = {},
                                         std::optional<std::vector<BlockSpan>> blocks = {}) {
  const RuleSet set = set_of(std::move(defs));
  Document doc = parse(text, blocks ? std::move(*blocks) : plain_blocks(text));
  return dispatch::run(text, doc, set.instantiate(options), options, set);
}

// What one rule reports, in the order it reports it: its hooks called on
// every plain-text block and sentence, then at the document's end, with no
// scope, directive or ordering applied.
inline std::vector<Report> reports_of(std::string_view text, RuleDef def) {
  const RuleSet set = set_of({std::move(def)});
  Document doc = parse(text, plain_blocks(text));
  std::vector<std::unique_ptr<Rule>> rules = set.instantiate({});
  Rule& rule = *rules.at(0);
  const Interests wants = rule.interests();
  Ctx ctx;
  ctx.text = text;
  for (const Block& b : doc.blocks) {
    if (wants.on_block) rule.check_block(b, ctx);
    for (const Sentence& s : b.sentences) {
      if (wants.on_sentence) rule.check_sentence(s, ctx);
    }
  }
  if (wants.on_document) rule.on_document_exit(doc, ctx);
  return std::move(ctx.reports);
}

inline std::string_view text_of(std::string_view text, const Diagnostic& d) {
  return slice(text, d.span);
}

// `n` words "w1 w2 ..." (each counts as one word), without punctuation.
inline std::string words(std::size_t n, std::string_view word = "word") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}

inline LintOptions with_threshold(std::string name, double value) {
  LintOptions o;
  o.thresholds = std::vector<std::pair<std::string, double>>{{std::move(name), value}};
  return o;
}

}  // namespace brevix::core::testing
