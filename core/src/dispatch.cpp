#include "brevix/core/dispatch.h"

#include <algorithm>

#include "brevix/core/scoring.h"
#include "brevix/core/suppress.h"

namespace brevix::core::dispatch {

namespace {

struct Slot {
  std::optional<double> threshold;
  std::vector<Diagnostic> diagnostics;
  std::unique_ptr<Rule> rule;
  Interests interests;
  Scope scope;
};

bool prose_block(const Block& b) {
  return b.kind == BlockKind::Paragraph || b.kind == BlockKind::ListItem;
}

bool block_in_scope(Scope scope, const Block& b) {
  switch (scope) {
    case Scope::Prose: return prose_block(b);
    case Scope::Text: return b.kind != BlockKind::CodeBlock;
    case Scope::All: return true;
  }
  return true;
}

bool sentence_in_scope(Scope scope, const Block& b, const Sentence& s) {
  return block_in_scope(scope, b) && !(scope == Scope::Prose && s.is_citation);
}

void collect(Slot& slot, Ctx& ctx) {
  if (ctx.reports.empty()) return;
  const RuleMeta& meta = slot.rule->meta();
  for (Report& r : ctx.reports) {
    Diagnostic d;
    d.rule_id = meta.id;
    d.severity = meta.severity;
    d.tier = meta.tier;
    d.intent = meta.intent;
    d.span = r.span;
    d.message = std::move(r.message);
    d.suggestion = std::move(r.suggestion);
    d.fix = std::move(r.fix);
    d.weight = r.weight;
    slot.diagnostics.push_back(std::move(d));
  }
  ctx.reports.clear();
}

}  // namespace

std::optional<double> threshold_for(const LintOptions& options, const RuleSet& set,
                                    const RuleMeta& meta) {
  if (!options.thresholds || options.thresholds->empty()) return std::nullopt;
  for (const auto& [key, value] : *options.thresholds) {
    if (key == meta.id) return value;
  }
  for (const auto& [key, value] : *options.thresholds) {
    if (set.resolve(key) == meta.id) return value;
  }
  return std::nullopt;
}

std::vector<TextRange> scope_mask(Scope scope, std::uint64_t text_len, const Document& doc) {
  std::vector<TextRange> mask;
  switch (scope) {
    case Scope::Prose:
      for (const Block& b : doc.blocks) {
        if (!prose_block(b)) continue;
        for (const Sentence& s : b.sentences) {
          if (!s.is_citation) mask.push_back(s.range);
        }
      }
      break;
    case Scope::Text:
      for (const Block& b : doc.blocks) {
        if (b.kind != BlockKind::CodeBlock) mask.push_back(b.range);
      }
      break;
    case Scope::All:
      mask.push_back({0, text_len});
      break;
  }
  return mask;
}

std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set) {
  return run(text, doc, std::move(rules), options, set, word_count(text, doc));
}

std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set, std::uint64_t words) {
  Ctx ctx;
  ctx.text = text;
  ctx.words = words;
  ctx.list_labels = &options.list_labels;

  std::vector<Slot> slots;
  slots.reserve(rules.size());
  bool any_token = false;
  for (auto& rule : rules) {
    Slot slot;
    slot.threshold = threshold_for(options, set, rule->meta());
    slot.interests = rule->interests();
    slot.scope = rule->meta().scope;
    any_token = any_token || slot.interests.on_token;
    slot.rule = std::move(rule);
    slots.push_back(std::move(slot));
  }

  for (const Block& block : doc.blocks) {
    for (Slot& slot : slots) {
      if (slot.interests.on_block && block_in_scope(slot.scope, block)) {
        ctx.threshold = slot.threshold;
        slot.rule->check_block(block, ctx);
        collect(slot, ctx);
      }
    }
    for (const Sentence& sentence : block.sentences) {
      for (Slot& slot : slots) {
        if (slot.interests.on_sentence && sentence_in_scope(slot.scope, block, sentence)) {
          ctx.threshold = slot.threshold;
          slot.rule->check_sentence(sentence, ctx);
          collect(slot, ctx);
        }
      }
      if (!any_token) continue;
      for (const Token& token : sentence.tokens) {
        for (Slot& slot : slots) {
          if (slot.interests.on_token && sentence_in_scope(slot.scope, block, sentence)) {
            ctx.threshold = slot.threshold;
            slot.rule->check_token(token, ctx);
            collect(slot, ctx);
          }
        }
      }
    }
  }
  for (Slot& slot : slots) {
    if (slot.interests.on_document) {
      ctx.threshold = slot.threshold;
      slot.rule->on_document_exit(doc, ctx);
      collect(slot, ctx);
    }
  }

  const Suppressions suppressions = Suppressions::build(text, set);
  std::vector<Diagnostic> out;
  std::size_t found = 0;
  for (const Slot& slot : slots) found += slot.diagnostics.size();
  out.reserve(found);
  std::optional<std::vector<TextRange>> masks[3];  // one per scope, built when first needed
  for (Slot& slot : slots) {
    if (!slot.diagnostics.empty()) {
      auto& cached = masks[static_cast<int>(slot.scope)];
      if (!cached) cached = scope_mask(slot.scope, text.size(), doc);
      const std::vector<TextRange>& mask = *cached;
      for (Diagnostic& d : slot.diagnostics) {
        auto it = std::upper_bound(mask.begin(), mask.end(), d.span.start,
                                   [](std::uint64_t s, const TextRange& r) { return s < r.start; });
        if (it == mask.begin()) continue;
        if ((it - 1)->end < d.span.end) continue;
        if (suppressions.silences(d.rule_id, d.span.start)) continue;
        out.push_back(std::move(d));
      }
    }
    slot.rule.reset();
  }
  return out;
}

}  // namespace brevix::core::dispatch
