/*
 * Compiles opener patterns into regexes anchored at the start of a sentence, and reports the first
 * one that matches there. compile builds one regex per pattern plus, for longer lists, a combined
 * one; check_sentence tries the combined regex first to dismiss a sentence with one search, then
 * walks the items in list order. Matching runs on the sentence without its leading white space,
 * and match ends are shifted back to offsets in the whole text.
 */
#include "engines/leading.h"

#include "brevix/core/text.h"
#include "engines/engine_util.h"

namespace brevix::core {

// The group keeps alternatives inside the pattern under the anchor. "so|but" becomes
// "(?i)^(?:so|but)"; without the group, "^so|but" would also find "but" in mid-sentence.
std::string wrap_leading_pattern(std::string_view pattern) {
  std::string wrapped = "(?i)^(?:";
  wrapped += pattern;
  wrapped += ')';
  return wrapped;
}

// Each pattern gets its own group, so its alternatives and quantifiers stay its own: "so" and
// "well" give "(?i)^(?:(?:so)|(?:well))". An empty list would give a regex that matches any
// sentence with an empty match; compile calls this only with two or more patterns.
std::string leading_alternation(const std::vector<std::string_view>& patterns) {
  std::string out = "(?i)^(?:";
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i > 0) out += '|';
    out += "(?:";
    out += patterns[i];
    out += ')';
  }
  out += ')';
  return out;
}

std::expected<std::shared_ptr<const CompiledLeading>, LoadError> LeadingEngine::compile(
    const RuleDef& def, std::string_view source) {
  if (def.patterns.empty()) {
    return std::unexpected(invalid_field(
        source, "patterns",
        "a leading rule needs at least one sentence-opener pattern — add a patterns list"));
  }
  auto out = std::make_shared<CompiledLeading>();
  out->items.reserve(def.patterns.size());
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const PatternDef& entry = def.patterns[i];
    // The pattern must also stand on its own, so that it cannot close the
    // wrapping group and escape the anchor (as "a)|(b" would).
    auto alone = Regex::compile(entry.pattern());
    // When the pattern fails on its own, that failure is carried into regex and the wrapped form
    // is not tried, so the user sees an error about the text they wrote.
    auto regex = alone ? Regex::compile(wrap_leading_pattern(entry.pattern())) : std::move(alone);
    if (!regex) {
      return std::unexpected(LoadError{LoadError::InvalidRegex{
          std::string(source), engines::pattern_field(i), entry.pattern(), regex.error()}});
    }
    LeadingItem item{std::move(*regex), std::nullopt, std::nullopt};
    if (const DetailedPattern* d = entry.detailed()) {
      item.message = d->message;
      item.suggestion = d->suggestion;
    }
    out->items.push_back(std::move(item));
  }
  // With a single item the combined regex would only repeat that item's search. If the combination
  // does not compile, this is no load error: any stays empty and check_sentence tries the items
  // one by one.
  if (out->items.size() > 1) {
    std::vector<std::string_view> patterns;
    for (const PatternDef& entry : def.patterns) patterns.push_back(entry.pattern());
    if (auto any = Regex::compile(leading_alternation(patterns))) out->any = std::move(*any);
  }
  out->message = engines::rule_message(def);
  return out;
}

namespace engines {

constinit const EngineKind kLeadingEngine = {
    .name = "leading",
    .tier = Tier::Static,
    .own_fields = {},
    .body = Body::Explanation,
    .compile = compile_as<LeadingEngine>,
};

}  // namespace engines

std::expected<std::unique_ptr<LeadingEngine>, LoadError> LeadingEngine::from_def(
    RuleMeta meta, const RuleDef& def, std::string_view source) {
  auto built = compile(def, source);
  if (!built) return std::unexpected(built.error());
  return std::make_unique<LeadingEngine>(std::move(meta), std::move(*built));
}

LeadingEngine::LeadingEngine(RuleMeta meta, std::shared_ptr<const CompiledLeading> compiled)
    : meta_(std::move(meta)), compiled_(std::move(compiled)) {}

void LeadingEngine::check_sentence(const Sentence& sentence, Ctx& ctx) {
  const std::string_view rest = trim_start(slice(ctx.text, sentence.range));
  // rest still ends where the sentence ends, so its length gives its start. A sentence at 100 to
  // 120 with two leading spaces leaves 18 bytes, and lead is 102.
  const std::uint64_t lead = sentence.range.end - rest.size();
  const Subject subject(rest);
  if (compiled_->any) {
    // Each item matches at the start or not at all, so the alternation finds
    // a match exactly when some item does. After a limit hit every item runs.
    MatchStatus status = MatchStatus::Ok;
    if (!compiled_->any->find(subject, 0, &status) && status == MatchStatus::Ok) return;
  }
  bool limit_reported = false;
  for (std::size_t i = 0; i < compiled_->items.size(); ++i) {
    const LeadingItem& item = compiled_->items[i];
    MatchStatus status = MatchStatus::Ok;
    auto m = item.regex.find(subject, 0, &status);
    if (status == MatchStatus::LimitExceeded) {
      // Only the first pattern that hits a limit is named for a sentence. The loop goes on, so a
      // later item may still add its match after the limit report.
      if (!limit_reported) {
        ctx.report(engines::limit_report(meta_, engines::Unit::Sentence, {lead, sentence.range.end},
                                         engines::pattern_field(i)));
        limit_reported = true;
      }
      continue;
    }
    // The match starts at 0 because of the anchor, so an end of 0 means it is empty. Such a match
    // does not stop later items from being tried.
    if (!m || m->whole.end == 0) continue;
    ctx.report(Report{{lead, lead + m->whole.end},
                      item.message ? *item.message : compiled_->message,
                      item.suggestion,
                      std::nullopt,
                      std::nullopt});
    // The first match ends the check, so the order of the patterns decides which message a
    // sentence gets.
    return;
  }
}

}  // namespace brevix::core
