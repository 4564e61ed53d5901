/*
 * Holds the lint rules of one or more packages as an ordered list and turns them into the rule
 * objects of a run. Building and merging a set both end by rebuilding two things derived from that
 * list: the short names accepted in place of full ids, and a prefilter whose offsets go by
 * position in the list. The list must therefore not change without both being rebuilt.
 * `instantiate` applies a run's options to the list, and the built-in sets at the end are made
 * once and shared.
 */
#include "brevix/core/rule_set.h"
#include "brevix/core/profile.h"

#include <mutex>

#include "brevix/core/text.h"
#include "engines/compiled_rule.h"
#include "engines/drafting.h"
#include "engines/factory.h"
#include "engines/set_prefilter.h"

namespace brevix::core {

// Unmatched text falls back to a default: an intent other than "style" becomes Detection, an
// unlisted scope Text, and a missing or unparsable severity Warning. The engine has no such
// default, because the tier comes from it, so callers must pass a definition whose engine is
// known.
RuleMeta meta_from_def(std::string_view package, const RuleDef& def) {
  RuleMeta m;
  m.id = std::string(package) + "/" + def.id;
  m.description = def.description.value_or("");
  m.docs = def.docs ? *def.docs : std::string(kDocsBase) + "rules/" + def.id;
  m.examples = def.examples;
  m.rationale = def.rationale;
  m.explanation = def.explanation;
  m.intent = def.intent == "style" ? Intent::Style : Intent::Detection;
  const engines::EngineKind* engine = find_engine(def.engine);
  if (!engine) fatal("engine validated by loader");
  m.tier = engine->tier;
  m.scope = def.scope == "prose" ? Scope::Prose : def.scope == "all" ? Scope::All : Scope::Text;
  m.severity = def.severity ? parse_severity(*def.severity).value_or(Severity::Warning)
                            : Severity::Warning;
  return m;
}

std::expected<RuleSet, LoadError> RuleSet::from_parts(
    std::string_view package, std::vector<std::pair<std::string, RuleDef>> parts) {
  std::vector<RuleEntry> entries;
  entries.reserve(parts.size());
  for (auto& [source, def] : parts) {
    RuleMeta meta = meta_from_def(package, def);
    // Compiled while `def` and `source` are still whole, as both are moved into the entry below. A
    // failure is not reported here: the entry gets a null `compiled`, and `instantiate` goes
    // through `make_rule` for it.
    auto compiled = compile_rule(def, source);
    entries.push_back({std::move(meta), std::move(def), std::move(source),
                       compiled ? std::move(*compiled) : nullptr});
  }
  return from_entries(std::move(entries));
}

std::expected<RuleSet, LoadError> RuleSet::from_entries(std::vector<RuleEntry> entries) {
  RuleSet set;
  set.rules_.reserve(entries.size());
  for (RuleEntry& entry : entries) {
    // Each entry is compared with those already accepted, so the error gives the earlier source
    // first and the later one second.
    for (const RuleEntry& e : set.rules_) {
      if (e.meta.id == entry.meta.id) {
        return std::unexpected(
            LoadError{LoadError::DuplicateRule{entry.meta.id, e.source, entry.source}});
      }
    }
    set.rules_.push_back(std::move(entry));
  }
  set.rebuild_aliases();
  set.rebuild_prefilter();
  return set;
}

std::expected<void, LoadError> RuleSet::merge(RuleSet other) {
  // All ids are checked before anything is moved, so a failed merge leaves this set as it was.
  for (const RuleEntry& o : other.rules_) {
    for (const RuleEntry& e : rules_) {
      if (e.meta.id == o.meta.id) {
        return std::unexpected(LoadError{LoadError::DuplicateRule{o.meta.id, e.source, o.source}});
      }
    }
  }
  for (RuleEntry& o : other.rules_) rules_.push_back(std::move(o));
  rebuild_aliases();
  rebuild_prefilter();
  return {};
}

void RuleSet::rebuild_prefilter() {
  std::vector<const CompiledRule*> compiled;
  compiled.reserve(rules_.size());
  // Null pointers are kept for rules without a compiled form, so that index i here stays index i
  // in `rules_`, the number `instantiate` passes to `offset`.
  for (const RuleEntry& e : rules_) compiled.push_back(e.compiled.get());
  prefilter_ = engines::SetPrefilter::build(compiled);
  // `instantiate` takes a null prefilter to mean that the run has no shared block filter.
  if (prefilter_->prefilter().trivial()) prefilter_.reset();
}

namespace {

std::string_view bare_name(std::string_view id) {
  auto slash = id.rfind('/');
  return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

}  // namespace

void RuleSet::rebuild_aliases() {
  // The keys are views into the ids in `rules_`, so the list must not change while this map is in
  // use.
  std::map<std::string_view, int> counts;
  for (const RuleEntry& e : rules_) ++counts[bare_name(e.meta.id)];
  aliases_.clear();
  for (const RuleEntry& e : rules_) {
    std::string_view bare = bare_name(e.meta.id);
    // A bare name used by two packages gets no alias: with "a/x" and "b/x" the count for "x" is 2,
    // and only the full ids resolve.
    if (counts[bare] == 1) aliases_.emplace(std::string(bare), e.meta.id);
  }
}

std::optional<RuleId> RuleSet::resolve(std::string_view name) const {
  for (const RuleEntry& e : rules_) {
    if (e.meta.id == name) return e.meta.id;
  }
  auto it = aliases_.find(name);
  if (it != aliases_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::unique_ptr<Rule>> RuleSet::instantiate(const LintOptions& options) const {
  std::vector<std::unique_ptr<Rule>> out;
  // The run's rules share one scan of each block.
  std::shared_ptr<engines::BlockFilter> filter;
  if (prefilter_) filter = std::make_shared<engines::BlockFilter>(prefilter_);
  // The structure engine's rules share what they find about the document.
  auto drafting = std::make_shared<drafting::RunCache>();
  auto matches = [&](const std::string& name, const RuleId& id) {
    // An unknown or ambiguous name resolves to nothing and so matches no rule; it raises no error
    // here.
    auto r = resolve(name);
    return r && *r == id;
  };
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const RuleEntry& e = rules_[i];
    // Tested before `enable`, so a rule named in both lists stays off.
    if (options.disable) {
      bool off = false;
      for (const auto& n : *options.disable) off = off || matches(n, e.meta.id);
      if (off) continue;
    }
    // A list that is present but empty switches every rule off, unlike an absent one.
    if (options.enable) {
      bool on = false;
      for (const auto& n : *options.enable) on = on || matches(n, e.meta.id);
      if (!on) continue;
    }
    RuleMeta meta = e.meta;
    if (options.severity) {
      // There is no early exit: when several entries name the same rule, the last one sets its
      // severity.
      for (const auto& [name, sev] : *options.severity) {
        if (matches(name, e.meta.id)) meta.severity = sev;
      }
    }
    if (e.compiled) {
      engines::RunLink link;
      // `i` counts skipped rules too, because the offsets cover the whole of `rules_`. `drafting`
      // is set afterwards, since this assignment replaces the whole link.
      if (filter) link = {filter, prefilter_->offset(i), nullptr};
      link.drafting = drafting;
      out.push_back(e.compiled->instantiate(std::move(meta), std::move(link)));
    } else {
      out.push_back(make_rule(std::move(meta), e.def, e.source));
    }
  }
  return out;
}

const RuleSet& built_in_set() {
  static const RuleSet set = RuleSet::built_in();
  return set;
}

// A known profile decides alone, and `packages` then has no effect. An unknown profile name falls
// through to the choice by package.
const RuleSet& built_in_set_for(const LintOptions& options) {
  bool legal = false;
  if (options.packages) {
    for (const std::string& name : *options.packages) legal = legal || name == "legal";
  }
  if (options.profile) {
    if (const Profile* profile = find_profile(*options.profile)) {
      // The one built-in profile runs the legal package and its own rules.
      static const RuleSet with_contract = [&] {
        // Merging works on a copy, so the shared base set keeps only its own rules. This runs
        // once, for the profile of the first call, which is enough only while there is a single
        // profile.
        RuleSet set = built_in_set();
        for (const std::string& p : profile->packages) {
          if (p == "legal" && !set.merge(RuleSet::built_in_legal())) fatal("built-in packages share a rule id");
        }
        if (!set.merge(RuleSet::built_in_profile(profile->rules_package))) {
          fatal("built-in packages share a rule id");
        }
        return set;
      }();
      return with_contract;
    }
  }
  if (!legal) return built_in_set();
  static const RuleSet with_legal = [] {
    RuleSet set = built_in_set();
    if (!set.merge(RuleSet::built_in_legal())) fatal("built-in packages share a rule id");
    return set;
  }();
  return with_legal;
}

}  // namespace brevix::core
