#include "dispatch.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_set>

#include "brevix/core/scoring.h"
#include "chunked.h"
#include "permute.h"
#include "suppress.h"
#include "engines/engine_util.h"

namespace brevix::core::dispatch {

namespace {

using Clock = std::chrono::steady_clock;

// Processor time this thread has used. A system call (about a microsecond
// here), so read only when a rule may be out of time, never per hook.
Clock::duration thread_cpu_time() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

struct Slot {
  std::optional<double> threshold;
  std::uint32_t index = 0;  // its place among the rules run
  std::unique_ptr<Rule> rule;
  Interests interests;
  Scope scope;
  // A rule from a rule folder runs on a time budget per text; built-in
  // rules are not timed.
  bool timed = false;
  Clock::duration spent{};       // wall time in its hooks
  Clock::duration next_check{};  // past the budget, when to weigh `spent` again
  bool stopped = false;       // out of time: called no more for this text
  bool stop_pending = false;  // stopped, its finding waiting for a place in scope
  std::optional<TextRange> last_place;  // the last place in scope it was called on
  std::uint64_t kept = 0;                // findings kept under the cap (see LintOptions)
  std::uint64_t omitted = 0;             // findings past the cap
};

// Every rule's findings in one store, in the order they were made, with the
// rule each came from: one store grows with less spare room than one per
// rule, and the result is made from it in place.
struct Found {
  Chunked<Diagnostic> all;
  std::vector<std::uint32_t> slot_of;
};

// Whether a finding survives: inside its rule's scope and not silenced by a
// directive. The same judgement whether made as findings arrive (under a
// cap) or once the walk is done.
struct Visibility {
  std::string_view text;
  const Document& doc;
  const Suppressions& suppressions;
  std::optional<std::vector<TextRange>> masks[3] = {};  // one per scope, built when first needed

  bool kept(Scope scope, const Diagnostic& d) {
    auto& cached = masks[static_cast<int>(scope)];
    if (!cached) cached = dispatch::scope_mask(scope, text.size(), doc);
    const std::vector<TextRange>& mask = *cached;
    auto it = std::upper_bound(mask.begin(), mask.end(), d.span.start,
                               [](std::uint64_t s, const TextRange& r) { return s < r.start; });
    if (it == mask.begin()) return false;
    if ((it - 1)->end < d.span.end) return false;
    return !suppressions.silences(d.rule_id, d.span.start);
  }
};

// With a cap on findings per rule, findings are judged as they arrive
// (scope, directives, cap), so that a flood of them is never held.
struct Intake {
  std::uint64_t cap;
  Visibility& visibility;
  std::uint64_t* omitted_weight;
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

void collect(Slot& slot, Ctx& ctx, Intake* intake, Found& found) {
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
    d.alternatives = std::move(r.alternatives);
    d.weight = r.weight;
    if (intake) {
      if (!intake->visibility.kept(slot.scope, d)) continue;
      if (slot.kept >= intake->cap) {
        ++slot.omitted;
        *intake->omitted_weight += static_cast<std::uint64_t>(finding_weight(d));
        continue;
      }
    }
    ++slot.kept;
    found.all.push_back(std::move(d));
    found.slot_of.push_back(slot.index);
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
  return run(text, doc, std::move(rules), options, set, words, nullptr);
}

std::vector<Diagnostic> run(std::string_view text, const Document& doc,
                            std::vector<std::unique_ptr<Rule>> rules, const LintOptions& options,
                            const RuleSet& set, std::uint64_t words, Omitted* omitted) {
  const Suppressions suppressions = Suppressions::build(text, set);
  Visibility visibility{text, doc, suppressions};
  std::optional<Intake> capped;
  if (options.max_findings_per_rule && omitted) {
    capped.emplace(Intake{*options.max_findings_per_rule, visibility, &omitted->weight});
  }
  Intake* intake = capped ? &*capped : nullptr;
  Found found;
  Ctx ctx;
  // The slot whose hook is running, for reports taken out mid-hook.
  struct Flush {
    Slot* slot = nullptr;
    Intake* intake;
    Found* found;
  } flushing{nullptr, intake, &found};
  ctx.flush_state = &flushing;
  ctx.flush = [](Ctx& c, void* state) {
    auto* f = static_cast<Flush*>(state);
    if (f->slot) collect(*f->slot, c, f->intake, *f->found);
  };
  ctx.text = text;
  ctx.words = words;
  ctx.list_labels = &options.list_labels;

  std::vector<Slot> slots;
  slots.reserve(rules.size());
  for (auto& rule : rules) {
    Slot slot;
    slot.threshold = threshold_for(options, set, rule->meta());
    slot.interests = rule->interests();
    slot.scope = rule->meta().scope;
    slot.rule = std::move(rule);
    slot.index = static_cast<std::uint32_t>(slots.size());
    slots.push_back(std::move(slot));
  }

  // The time budget of rules from rule folders (see LintOptions).
  std::unordered_set<std::string_view> builtin_ids;
  bool any_timed = false;
  for (const RuleEntry& e : set.rules()) {
    if (e.source.starts_with("builtin/")) builtin_ids.insert(e.meta.id);
  }
  for (Slot& slot : slots) {
    slot.timed = !builtin_ids.contains(slot.rule->meta().id);
    any_timed = any_timed || slot.timed;
  }
  const auto budget_ms = options.rule_time_budget.value_or(
      std::chrono::milliseconds(std::max<std::int64_t>(250, static_cast<std::int64_t>(text.size() / 4000))));
  const Clock::duration budget = budget_ms;
  // A rule's hooks are timed on the wall clock (cheap), but a thread that
  // waits for a core (more threads than cores, a busy machine) makes them
  // look slower than they are, and a rule stopped for that would make the
  // result depend on the load. So a rule past its budget on the wall clock
  // is out of time only if the processor time it can have had is past it
  // too: its wall time scaled by the share of this run the thread was
  // running, and at most all the processor time the thread has used.
  const Clock::time_point run_wall = any_timed ? Clock::now() : Clock::time_point{};
  const Clock::duration run_cpu = any_timed ? thread_cpu_time() : Clock::duration{};
  auto out_of_time = [&](Clock::duration spent) {
    const Clock::duration cpu = thread_cpu_time() - run_cpu;
    const Clock::duration wall = Clock::now() - run_wall;
    const double share = wall.count() > 0 ? std::min(1.0, static_cast<double>(cpu.count()) / wall.count()) : 1.0;
    const auto estimate = std::min(cpu, std::chrono::duration_cast<Clock::duration>(spent * share));
    return estimate > budget;
  };
  auto stop_message = [&] {
    return "This rule stopped here after " + std::to_string(budget_ms.count()) +
           " ms of matching and did not check the rest of the text: its patterns take too long to "
           "match; simplify them.";
  };
  // Runs one hook of `slot` on `block`, timing it when the slot is timed.
  auto call = [&](Slot& slot, const Block& block, auto&& hook) {
    if (slot.stopped) return;
    ctx.threshold = slot.threshold;
    flushing.slot = &slot;
    if (!slot.timed) {
      hook();
      collect(slot, ctx, intake, found);
      return;
    }
    const auto place = engines::block_report_span(block, slot.scope);
    const Clock::time_point t0 = Clock::now();
    hook();
    slot.spent += Clock::now() - t0;
    if (slot.spent > budget && slot.spent >= slot.next_check) {
      if (out_of_time(slot.spent)) {
        slot.stopped = true;
        slot.stop_pending = true;
      }
      slot.next_check = slot.spent + budget / 8;
    }
    if (place) slot.last_place = place;
    if (slot.stop_pending && slot.last_place) {
      ctx.reports.push_back(Report{*slot.last_place, stop_message(), std::nullopt, std::nullopt, std::nullopt});
      slot.stop_pending = false;
    }
    collect(slot, ctx, intake, found);
  };

  for (const Block& block : doc.blocks) {
    if (any_timed) {
      // A stopped rule's finding waits for the first place in its scope.
      for (Slot& slot : slots) {
        if (slot.stop_pending && block_in_scope(slot.scope, block)) {
          if (auto place = engines::block_report_span(block, slot.scope)) {
            ctx.reports.push_back(Report{*place, stop_message(), std::nullopt, std::nullopt, std::nullopt});
            slot.stop_pending = false;
            collect(slot, ctx, intake, found);
          }
        }
      }
    }
    for (Slot& slot : slots) {
      if (slot.interests.on_block && block_in_scope(slot.scope, block)) {
        call(slot, block, [&] { slot.rule->check_block(block, ctx); });
      }
    }
    for (const Sentence& sentence : block.sentences) {
      for (Slot& slot : slots) {
        if (slot.interests.on_sentence && sentence_in_scope(slot.scope, block, sentence)) {
          call(slot, block, [&] { slot.rule->check_sentence(sentence, ctx); });
        }
      }
    }
  }
  for (Slot& slot : slots) {
    if (slot.interests.on_document && !slot.stopped) {
      ctx.threshold = slot.threshold;
      flushing.slot = &slot;
      slot.rule->on_document_exit(doc, ctx);
      collect(slot, ctx, intake, found);
    }
  }

  Chunked<Diagnostic>& all = found.all;
  std::vector<std::uint32_t>& slot_of = found.slot_of;
  // Leave out what lies outside its rule's scope or is silenced (under a cap
  // that was judged as findings arrived), keeping the order.
  std::size_t n = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!intake && !visibility.kept(slots[slot_of[i]].scope, all[i])) continue;
    if (n != i) {
      all[n] = std::move(all[i]);
      slot_of[n] = slot_of[i];
    }
    ++n;
  }
  all.truncate(n);
  // Text order; at the same span, in the order of the rules, then as found:
  // the order finalize keeps, so it has nothing to move.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TextRange& x = all[a].span;
    const TextRange& y = all[b].span;
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end < y.end;
    return slot_of[a] < slot_of[b];
  });
  std::vector<std::uint32_t>().swap(slot_of);
  permute(all, order);
  for (Slot& slot : slots) {
    if (intake && slot.omitted > 0) omitted->counts.emplace_back(slot.rule->meta().id, slot.omitted);
    slot.rule.reset();
  }
  return all.take();
}

}  // namespace brevix::core::dispatch
