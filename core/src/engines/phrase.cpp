/*
 * Compiles a rule's patterns with their optional fixes, then searches blocks for them and reports
 * the matches. check_block uses prefilter flags to choose the items to run and passes each match
 * to BlockScan::hit, which asks allow_context whether nearby text excuses it, builds the fix and
 * reports. Searches work with offsets inside the block, while reports and the allow-context check
 * use offsets in the whole text. Limit hits are noted during the searches and become at most one
 * report at the end.
 */
#include "engines/phrase.h"

#include <algorithm>

#include "brevix/core/loader.h"
#include "brevix/core/text.h"
#include "engines/engine_util.h"
#include "unicode_case.h"

namespace brevix::core {

namespace {

// A letter counts as a capital when it is "A"-"Z" or, from U+00C0 on, has
// the Uppercase property; the letters U+00AA to U+00BF count as lower case.
bool is_capital(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return cp >= 0xC0 && is_uppercase(cp);
}

}  // namespace

// Only letters decide the case; digits, spaces and punctuation are skipped. With the replacement
// "use", a match of "UTILIZE" gives "USE", "Utilize" gives "Use" and "utilize" gives "use". A
// match without letters leaves the replacement as it is.
std::string match_case(std::string_view matched, std::string_view replacement) {
  std::size_t letters = 0;
  bool all_capitals = true;
  bool first_capital = false;
  for (std::size_t i = 0; i < matched.size();) {
    Decoded d = decode_utf8(matched, i);
    i += d.len;
    if (!is_alphabetic(d.cp)) continue;
    bool capital = is_capital(d.cp);
    if (letters == 0) first_capital = capital;
    all_capitals = all_capitals && capital;
    ++letters;
  }
  // One capital letter does not show that the text is in capitals, so a match of "A" with the
  // replacement "one" gives "One", not "ONE".
  if (letters >= 2 && all_capitals) return to_upper(replacement);
  if (first_capital) return upper_first(replacement);
  return std::string(replacement);
}

std::expected<std::shared_ptr<const CompiledPhrase>, LoadError> PhraseEngine::compile(
    const RuleDef& def, std::string_view source) {
  if (def.patterns.empty()) {
    return std::unexpected(invalid_field(
        source, "patterns", "a phrase rule needs at least one pattern — add a patterns list"));
  }
  auto out = std::make_shared<CompiledPhrase>();
  out->items.reserve(def.patterns.size());
  for (std::size_t i = 0; i < def.patterns.size(); ++i) {
    const PatternDef& entry = def.patterns[i];
    const std::string field = engines::pattern_field(i);
    auto regex = Regex::compile(entry.pattern());
    if (!regex) {
      return std::unexpected(LoadError{
          LoadError::InvalidRegex{std::string(source), field, entry.pattern(), regex.error()}});
    }
    PhraseItem item{std::move(*regex), std::nullopt, std::nullopt, std::nullopt};
    if (const DetailedPattern* d = entry.detailed()) {
      item.message = d->message;
      item.suggestion = d->suggestion;
      if (d->fix && d->fix_template) {
        return std::unexpected(invalid_field(source, field + ".fixTemplate",
                                             "a pattern may set `fix` (literal) or `fixTemplate` "
                                             "(capture-group interpolation), not both"));
      }
      if (d->fix_template) {
        // The template is checked against the compiled regex, since only that knows which capture
        // groups exist. This is why the pattern is compiled before its fix is read.
        auto checked =
            validate_fix_capture_refs(source, field + ".fixTemplate", *d->fix_template, item.regex);
        if (!checked) return std::unexpected(checked.error());
        // The last value records whether the template has any capture reference; hit uses it to
        // decide whether the expanded text still needs its case adapted.
        item.fix = FixSpec{FixSpec::Kind::Template, *d->fix_template,
                           !scan_capture_refs(*d->fix_template).empty()};
      } else if (d->fix) {
        item.fix = FixSpec{FixSpec::Kind::Literal, *d->fix, false};
      }
    }
    out->items.push_back(std::move(item));
  }
  if (def.allow_context) {
    auto regex = Regex::compile(def.allow_context->pattern);
    if (!regex) {
      return std::unexpected(
          LoadError{LoadError::InvalidRegex{std::string(source), "allow_context.pattern",
                                            def.allow_context->pattern, regex.error()}});
    }
    out->allow_context = AllowContext{std::move(*regex), def.allow_context->window};
  }
  // One requirement is added per pattern in list order, so that index i means the same item in
  // literals, in the prefilter flags and in items. check_block relies on this match, and the
  // prefilter below must be built after the list is full.
  for (const PatternDef& entry : def.patterns) {
    out->literals.push_back(engines::required_clauses(entry.pattern()));
  }
  out->prefilter = engines::LazyPrefilter(out->literals);
  out->message = engines::rule_message(def);
  return out;
}

namespace engines {

namespace {

constexpr OwnField kPhraseFields[] = {
    {"allow_context", [](const RuleDef& def) { return def.allow_context.has_value(); }},
};

}  // namespace

constinit const EngineKind kPhraseEngine = {
    .name = "phrase",
    .tier = Tier::Static,
    .own_fields = kPhraseFields,
    .body = Body::Explanation,
    .compile = compile_as<PhraseEngine>,
};

}  // namespace engines

std::expected<std::unique_ptr<PhraseEngine>, LoadError> PhraseEngine::from_def(
    RuleMeta meta, const RuleDef& def, std::string_view source) {
  auto built = compile(def, source);
  if (!built) return std::unexpected(built.error());
  return std::make_unique<PhraseEngine>(std::move(meta), std::move(*built));
}

PhraseEngine::PhraseEngine(RuleMeta meta, std::shared_ptr<const CompiledPhrase> compiled,
                           engines::RunLink link)
    : meta_(std::move(meta)), compiled_(std::move(compiled)), link_(std::move(link)) {}

AllowVerdict PhraseEngine::allow_context(std::string_view text, std::uint64_t start,
                                         std::uint64_t end) const {
  if (!compiled_->allow_context) return AllowVerdict::Report;
  const std::uint64_t w = compiled_->allow_context->window;
  const std::uint64_t len = text.size();
  // Saturating on both sides: a window as large as the type allows means
  // "the whole text", never a wrapped-around offset.
  std::uint64_t lo = start > w ? start - w : 0;
  // Comparing the distance to the end with w avoids computing end + w when it could overflow. In a
  // text of 100 bytes, a match at 10 to 15 with a window of 20 gives 0 to 35; with a window of 90
  // it gives 0 to 100.
  std::uint64_t hi = end < len && len - end > w ? end + w : len;
  while (!is_char_boundary(text, lo)) --lo;
  while (!is_char_boundary(text, hi)) ++hi;
  MatchStatus status = MatchStatus::Ok;
  // The regex sees only the widened slice, so "^", "$" and "\b" in the allow-context pattern refer
  // to the edges of that window, not of the block or text.
  auto found = compiled_->allow_context->regex.find(text.substr(lo, hi - lo), 0, &status);
  if (found) return AllowVerdict::Excused;
  return status == MatchStatus::LimitExceeded ? AllowVerdict::Unknown : AllowVerdict::Report;
}

namespace {

// The state of one block's search, so that match callbacks capture a single
// pointer (which keeps std::function from allocating).
struct BlockScan {
  const PhraseEngine& engine;
  const CompiledPhrase& rule;
  Ctx& ctx;
  std::string_view hay;  // the block's text
  std::uint64_t base;    // the block's start offset in the whole text
  // check_block must set this before each search, because hit reads the message and fix through
  // it.
  const PhraseItem* item = nullptr;
  std::optional<std::string> limit_field;  // first pattern that hit a limit

  // s and e are offsets in the block; with base 200, a match at 5 to 9 is reported at 205 to 209.
  // groups may be null unless the item has a template fix, the only case that reads it.
  void hit(std::size_t s, std::size_t e, const Match* groups) {
    if (s == e) return;
    const std::uint64_t start = base + s, end = base + e;
    // The whole text is passed, not the block, so the window can reach into neighbouring blocks.
    switch (engine.allow_context(ctx.text, start, end)) {
      case AllowVerdict::Excused:
        return;
      case AllowVerdict::Unknown:
        // An undecided context search does not excuse the match: it is still reported below, and
        // the field is kept for the limit report unless an earlier one is already noted.
        if (!limit_field) limit_field = "allow_context.pattern";
        break;
      case AllowVerdict::Report:
        break;
    }
    std::optional<Fix> fix;
    if (item->fix) {
      const std::string_view matched = hay.substr(s, e - s);
      std::string replacement;
      if (item->fix->kind == FixSpec::Kind::Literal) {
        replacement = match_case(matched, item->fix->text);
      } else {
        // Expansion needs the whole block as its subject, because the group offsets count from the
        // block's start, not from the match.
        std::string expanded = item->regex.expand(item->fix->text, *groups, hay);
        // Text taken from capture groups brings its own case, so a template with references is
        // used as expanded. A template without any is plain text and gets its case adapted like a
        // literal fix.
        replacement = item->fix->has_refs ? std::move(expanded) : match_case(matched, expanded);
      }
      fix = Fix{{Edit{{start, end}, std::move(replacement)}}, Applicability::MachineApplicable};
    }
    ctx.report(Report{{start, end},
                      item->message ? *item->message : rule.message,
                      item->suggestion,
                      std::move(fix),
                      std::nullopt});
  }
};

}  // namespace

void PhraseEngine::check_block(const Block& block, Ctx& ctx) {
  BlockScan scan{*this,   *compiled_,  ctx, slice(ctx.text, block.range), block.range.start,
                 nullptr, std::nullopt};
  const std::uint8_t* may_run = nullptr;  // null: every item runs
  if (link_.filter) {
    // The shared scan covers the items of more than one rule, and this rule's flags begin at
    // link_.offset: with an offset of 40, item 2 reads flag 42.
    may_run = link_.filter->scan(ctx.text, block.range) + link_.offset;
  } else if (!compiled_->prefilter.get().trivial()) {
    // The flags go into a buffer that belongs to this engine object and is reused for the next
    // block, so one object must not check two blocks at the same time.
    compiled_->prefilter.get().scan(scan.hay, may_run_);
    may_run = may_run_.data();
  }
  std::optional<Subject> subject;  // made for the first item that runs
  for (std::size_t i = 0; i < compiled_->items.size(); ++i) {
    if (may_run && !may_run[i]) continue;  // its literals are not in the block
    if (!subject) subject.emplace(scan.hay);
    const PhraseItem& item = compiled_->items[i];
    scan.item = &item;
    MatchStatus status;
    if (item.fix && item.fix->kind == FixSpec::Kind::Template) {
      // Only templates need the capture groups.
      status = item.regex.for_each_match(*subject, 0, [&scan](const Match& m) {
        scan.hit(m.whole.start, m.whole.end, &m);
        return true;
      });
    } else {
      status = item.regex.for_each_span(*subject, 0, [&scan](Span sp) {
        scan.hit(sp.start, sp.end, nullptr);
        return true;
      });
    }
    // Matches already passed to hit stay reported, and the remaining items still run. Only the
    // first field noted in the block is kept, whether a pattern or the allow-context pattern.
    if (status == MatchStatus::LimitExceeded && !scan.limit_field) {
      scan.limit_field = engines::pattern_field(i);
    }
  }
  if (scan.limit_field) {
    // The report is placed on a span that the rule's scope keeps. Without one, as in a "prose"
    // rule on a block of citations only, nothing is added.
    if (auto span = engines::block_report_span(block, meta_.scope)) {
      ctx.report(engines::limit_report(meta_, engines::Unit::Passage, *span, *scan.limit_field));
    }
  }
}

}  // namespace brevix::core
