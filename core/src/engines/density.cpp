/*
 * Measures how often one pattern matches per 1000 words of a text and reports a rate above the
 * threshold once, at the first match. compile() checks the definition and builds the immutable
 * form that runs share, while the count and first hit belong to the engine object. check_block()
 * adds to them block by block, and on_document_exit() judges the total, so it has to come after
 * the blocks.
 */
#include "engines/density.h"

#include <cmath>

#include "engines/engine_util.h"

namespace brevix::core {

std::expected<std::shared_ptr<const CompiledDensity>, LoadError> DensityEngine::compile(
    const RuleDef& def, std::string_view source) {
  if (!def.threshold) {
    return std::unexpected(LoadError{LoadError::MissingField{std::string(source), "threshold"}});
  }
  // NaN compares false with everything, so `< 0` alone would let it through. Zero is allowed: a
  // single match is then enough for a finding.
  if (!std::isfinite(*def.threshold) || *def.threshold < 0) {
    return std::unexpected(invalid_field(
        source, "threshold",
        format_number(*def.threshold) +
            " is not a valid threshold — use a non-negative number of matches per 1000 words, "
            "like 8"));
  }
  if (def.patterns.size() != 1) {
    return std::unexpected(invalid_field(
        source, "patterns",
        "a density rule needs exactly one pattern — found " + std::to_string(def.patterns.size())));
  }
  const std::string& pattern = def.patterns[0].pattern();
  auto regex = Regex::compile(pattern);
  if (!regex) {
    return std::unexpected(LoadError{
        LoadError::InvalidRegex{std::string(source), "patterns[0]", pattern, regex.error()}});
  }
  // One pattern gives one requirement, so its flag is at index 0 in the rule's own scan and at
  // `link_.offset` in the run's shared one.
  std::vector<engines::Requirement> literals = {engines::required_clauses(pattern)};
  engines::LazyPrefilter prefilter(literals);
  return std::make_shared<CompiledDensity>(
      CompiledDensity{std::move(*regex), engines::rule_message(def), *def.threshold,
                      std::move(literals), std::move(prefilter)});
}

namespace engines {

constinit const EngineKind kDensityEngine = {
    .name = "density",
    .tier = Tier::Statistical,
    .own_fields = {},
    .body = Body::Explanation,
    .compile = compile_as<DensityEngine>,
};

}  // namespace engines

std::expected<std::unique_ptr<DensityEngine>, LoadError> DensityEngine::from_def(
    RuleMeta meta, const RuleDef& def, std::string_view source) {
  auto built = compile(def, source);
  if (!built) return std::unexpected(built.error());
  return std::make_unique<DensityEngine>(std::move(meta), std::move(*built));
}

DensityEngine::DensityEngine(RuleMeta meta, std::shared_ptr<const CompiledDensity> compiled,
                             engines::RunLink link)
    : meta_(std::move(meta)), compiled_(std::move(compiled)), link_(std::move(link)) {}

namespace {

// Carries the block's offset into the match callback, whose spans count from the block's start,
// with pointers to the totals it updates.
struct Counter {
  std::uint64_t base;
  std::uint64_t* count;
  std::optional<TextRange>* first_hit;
};

}  // namespace

void DensityEngine::check_block(const Block& block, Ctx& ctx) {
  const std::string_view hay = slice(ctx.text, block.range);
  const std::uint64_t base = block.range.start;
  const Regex& re = compiled_->regex;
  if (link_.filter) {
    if (!link_.filter->scan(ctx.text, block.range)[link_.offset]) return;  // no match here
  } else if (!compiled_->prefilter.get().trivial()) {
    compiled_->prefilter.get().scan(hay, may_run_);
    if (!may_run_[0]) return;
  }
  const Subject subject(hay);
  if (!first_hit_ && re.group_count() > 0) {
    // The first match of the iteration is the leftmost match from the
    // block's start; only it needs its groups.
    MatchStatus status = MatchStatus::Ok;
    if (auto m = re.find(subject, 0, &status)) {
      // The finding points at the first group if it took part in the match, otherwise at the whole
      // match.
      const Span s = m->groups[0] ? *m->groups[0] : m->whole;
      first_hit_ = TextRange{base + s.start, base + s.end};
    }
  }
  Counter counter{base, &count_, &first_hit_};
  // Starts again from the block's start, so the match found above is counted here, once.
  MatchStatus status = re.for_each_span(subject, 0, [c = &counter](Span s) {
    ++*c->count;
    if (!*c->first_hit) *c->first_hit = TextRange{c->base + s.start, c->base + s.end};
    return true;
  });
  // Matches counted before the limit was reached stay in the total; this report comes on top of
  // any density finding.
  if (status == MatchStatus::LimitExceeded) {
    if (auto span = engines::block_report_span(block, meta_.scope)) {
      ctx.report(engines::limit_report(meta_, engines::Unit::Passage, *span, "patterns[0]"));
    }
  }
}

// Matches beyond what the threshold allows, rounded up: 12 matches in 500 words at a threshold of
// 8 weigh 12 - 4 = 8.
std::uint32_t density_weight(std::uint64_t count, double threshold, std::uint64_t words) {
  const double excess =
      std::ceil(static_cast<double>(count) - threshold * static_cast<double>(words) / 1000.0);
  std::uint32_t w = 0;
  // Clamped before the cast, since converting a double too large for the integer type is
  // undefined.
  if (excess >= 4294967295.0) {
    w = 4294967295u;
  } else if (excess > 0) {  // also false for NaN
    w = static_cast<std::uint32_t>(excess);
  }
  return w < 2 ? 1 : w;
}

void DensityEngine::on_document_exit(const Document&, Ctx& ctx) {
  if (!first_hit_) return;
  // Keeps the division below defined when no words were counted.
  const std::uint64_t words = ctx.words == 0 ? 1 : ctx.words;
  const double t = ctx.threshold.value_or(compiled_->threshold);
  const double rate = static_cast<double>(count_) / static_cast<double>(words) * 1000.0;
  // A rate equal to the threshold passes: 4 matches in 500 words make 8, which a threshold of 8
  // allows.
  if (t >= rate) return;
  ctx.report(Report{*first_hit_,
                    compiled_->message + " (" + std::to_string(count_) + " occurrences in " +
                        std::to_string(words) + " words)",
                    std::nullopt, std::nullopt, density_weight(count_, t, words)});
}

}  // namespace brevix::core
