/*
 * Looks up a rule by name, gathers its metadata and engine details into a RuleExplanation, and
 * renders that as JSON or plain text. explain_rule and is_document_wide share one lookup and one
 * test for whole-text rules, so they agree about the same rule. The two renderers work from the
 * filled structure alone and need no rule set.
 */
#include "brevix/app/rule_info.h"

#include <algorithm>
#include <filesystem>

#include "brevix/core/json_writer.h"
#include "brevix/core/text.h"
#include "brevix/core/types.h"

namespace brevix::app {

namespace {

// Density rules count a habit over the whole text; statistical rules other
// than the per-sentence ones (sentence length, repeated openers) measure the
// whole text too.
bool judges_whole_text(const core::RuleDef& def) {
  if (def.engine == "density") return true;
  // A statistical rule without a metric counts as not judging the whole text; testing for it here
  // also makes the dereference below valid.
  if (def.engine != "statistical" || !def.metric) return false;
  return *def.metric != "sentence-length" && *def.metric != "repetitive-openers";
}

// The entry of `set` that `name` resolves to, or null.
const core::RuleEntry* entry_named(const core::RuleSet& set, std::string_view name) {
  const auto id = set.resolve(name);
  if (!id) return nullptr;
  const auto& rules = set.rules();
  // resolve turns the given name into an id, and the entry is then found by a linear search on
  // that id. The pointer leads into the rules of `set`, so it must not be kept longer than the
  // set.
  const auto it = std::find_if(rules.begin(), rules.end(), [&](const core::RuleEntry& e) { return e.meta.id == *id; });
  return it == rules.end() ? nullptr : &*it;
}

}  // namespace

bool is_document_wide(const core::RuleSet& set, std::string_view name) {
  const core::RuleEntry* entry = entry_named(set, name);
  // An unknown name also gives false, so this answer alone does not show that the rule exists.
  return entry != nullptr && judges_whole_text(entry->def);
}

std::string_view scope_word(core::Scope scope) {
  // With no default case, compilers can warn when a new Scope value is left out. The return after
  // the switch covers values outside the listed ones.
  switch (scope) {
    case core::Scope::Prose: return "prose";
    case core::Scope::Text: return "text";
    case core::Scope::All: return "all";
  }
  return "text";
}

std::expected<RuleExplanation, std::string> explain_rule(const core::RuleSet& set,
                                                         std::string_view name) {
  const core::RuleEntry* entry = entry_named(set, name);
  if (entry == nullptr) {
    // The name is the caller's text, so it is cut and made printable before being quoted.
    return std::unexpected("no rule named '" + core::printable(core::shorten(name, 80)) + "' (list them with 'brevix rules')");
  }
  const core::RuleMeta& m = entry->meta;
  RuleExplanation out;
  out.id = m.id;
  out.engine = entry->def.engine;
  out.tier = core::to_string(m.tier);
  out.severity = core::to_string(m.severity);
  out.scope = scope_word(m.scope);
  out.intent = core::to_string(m.intent);
  out.description = m.description;
  out.rationale = m.rationale;
  out.examples = m.examples;
  out.explanation = m.explanation;
  out.docs = m.docs;
  out.source = entry->source;
  out.document_wide = judges_whole_text(entry->def);
  return out;
}

std::string to_json(const RuleExplanation& rule) {
  core::JsonWriter w;
  w.begin_object();
  // Pairs each key with a pointer to its string, which avoids copies and fixes the order of the
  // output. These fields are written even when empty.
  const std::pair<const char*, const std::string*> head[] = {
      {"id", &rule.id},       {"engine", &rule.engine}, {"tier", &rule.tier},
      {"severity", &rule.severity}, {"scope", &rule.scope}, {"intent", &rule.intent},
      {"description", &rule.description}};
  for (const auto& [key, value] : head) {
    w.key(key);
    w.value(*value);
  }
  // An absent rationale leaves out the key instead of writing null, and the explanation below
  // works the same way. `examples` is always present, as an empty array if there are none.
  if (rule.rationale) {
    w.key("rationale");
    w.value(*rule.rationale);
  }
  w.key("examples");
  w.begin_array();
  for (const core::RuleExample& ex : rule.examples) {
    w.begin_object();
    w.key("bad");
    w.value(ex.bad);
    w.key("good");
    w.value(ex.good);
    w.end_object();
  }
  w.end_array();
  if (rule.explanation) {
    w.key("explanation");
    w.value(*rule.explanation);
  }
  w.key("docs");
  w.value(rule.docs);
  w.key("source");
  w.value(rule.source);
  w.key("documentWide");
  w.value(rule.document_wide);
  w.end_object();
  // take is called on the writer as an rvalue, so `w` must not be used afterwards.
  return std::move(w).take();
}

std::string to_text(const RuleExplanation& rule) {
  std::string out = rule.id + "\n";
  out += "  engine: " + rule.engine + "   tier: " + rule.tier + "   severity: " + rule.severity +
         "   scope: " + rule.scope + "   intent: " + rule.intent + "\n";
  // Each optional part brings its own leading blank line, so leaving one out does not leave a
  // double gap.
  if (!rule.description.empty()) out += "\n" + rule.description + "\n";
  if (rule.rationale) out += "\nWhy: " + *rule.rationale + "\n";
  if (!rule.examples.empty()) {
    out += "\nExamples:\n";
    for (const core::RuleExample& ex : rule.examples) {
      out += "  bad:  " + ex.bad + "\n  good: " + ex.good + "\n";
    }
  }
  if (rule.explanation) out += "\n" + *rule.explanation + "\n";
  out += "\nMore: " + rule.docs + "\nSource: " + rule.source + "\n";
  return out;
}

}  // namespace brevix::app
