/*
 * Turns a rule definition into a checked, immutable set of numbers, then measures sentences
 * against them as a document is walked. Per-sentence metrics report from check_sentence, and
 * check_block clears the opener run, so the block callback has to come before that block's
 * sentences. Document metrics wait for on_document_exit, which hands the finished document to
 * metric_value and compares the result with the threshold. Code blocks are left out of the
 * document metrics. A threshold in Ctx takes precedence over the compiled limit wherever a number
 * is compared.
 */
#include "engines/statistical.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "engines/engine_util.h"
#include "unicode_case.h"

namespace brevix::core {

namespace {

struct MetricName {
  std::string_view name;
  Metric metric;
  std::string_view label;  // empty for the per-sentence metrics
};

// Rows must stand in the order of Metric's values, because label_of indexes this table by enum
// value while compile searches it by name. A row in the wrong place would still load but would put
// another metric's label into the message.
constexpr std::array<MetricName, 7> kMetrics = {{
    {"sentence-length", Metric::SentenceLength, ""},
    {"repetitive-openers", Metric::RepetitiveOpeners, ""},
    {"sentence-length-variance", Metric::SentenceLengthVariance, "Sentence-length variance"},
    {"cadence-autocorrelation", Metric::CadenceAutocorrelation, "Sentence-cadence autocorrelation"},
    {"repeated-opener-density", Metric::RepeatedOpenerDensity, "Repeated-opener rate"},
    {"triad-density", Metric::TriadDensity, "Triad density (per 1000 words)"},
    {"paired-adjective-rate", Metric::PairedAdjectiveRate,
     "Paired-conjunction rate (per 1000 words)"},
}};

bool per_sentence(Metric m) {
  return m == Metric::SentenceLength || m == Metric::RepetitiveOpeners;
}

std::string_view label_of(Metric m) { return kMetrics[static_cast<std::size_t>(m)].label; }

// Compiled once, on first use, and then shared. An item is one to four words and the comma before
// "and" is required: "the buyer, the seller, and agents" matches, "buyer, seller and agent" does
// not.
const Regex& triad_regex() {
  static const Regex re = Regex::compile_or_die(
      R"((?i)\b\w+(?:\s+\w+){0,3},\s+\w+(?:\s+\w+){0,3},\s+and\s+\w+)", "triad regex compiles");
  return re;
}

// Case-sensitive, with at least three characters on each side of "and": "null and void" matches,
// "Null and void" and "he and she" do not. The curly apostrophe is accepted inside a word beside
// the straight one.
const Regex& pair_regex() {
  static const Regex re = Regex::compile_or_die(
      "\\b[a-z][a-z'\u2019-]{2,}\\s+and\\s+[a-z][a-z'\u2019-]{2,}\\b", "pair regex compiles");
  return re;
}

// The lower-cased first Word token of a sentence, if any.
std::optional<std::string> opener_of(std::string_view text, const Sentence& s) {
  // The two callers treat a sentence without a word differently: metric_value skips it and
  // compares its neighbours, while check_sentence ends the run there. Lower-casing makes "The" and
  // "the" count as the same opener.
  if (s.first_word.empty()) return std::nullopt;
  return to_lower(slice(text, s.first_word));
}

// A cheap necessary condition for a triad_regex match: two commas, the
// second followed by white space, "and" in any case, and white space. Any
// non-ASCII character counts as possible white space, so no sentence the
// pattern matches is ever skipped.
bool may_hold_series(std::string_view s) {
  const std::size_t first = s.find(',');
  if (first == std::string_view::npos) return false;
  auto space = [](unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c >= 0x80;
  };
  // The search begins at the second comma and goes on through later ones, so a longer list such as
  // "a, b, c, and d" passes on its third comma.
  for (std::size_t c = s.find(',', first + 1); c != std::string_view::npos;
       c = s.find(',', c + 1)) {
    std::size_t i = c + 1;
    while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
    // No white space after the comma, as in "1,000", rules this comma out. The length test keeps
    // s[i + 3] in bounds: in "a, b, and c" the second comma is at 4, i becomes 6, and 6 + 4 fits
    // in the 11 bytes.
    if (i == c + 1 || i + 4 > s.size()) continue;
    // Setting bit 0x20 folds an ASCII capital to lower case, so "AND" and "And" pass as the
    // case-insensitive pattern requires.
    if ((s[i] | 0x20) == 'a' && (s[i + 1] | 0x20) == 'n' && (s[i + 2] | 0x20) == 'd' &&
        space(static_cast<unsigned char>(s[i + 3]))) {
      return true;
    }
  }
  return false;
}

std::string run_length_word(std::uint64_t n) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
  // Words cover 2 to 10, with index n - 2: a run of 3 reads kWords[1], "Three". Other values, such
  // as 1 or 11, are written in digits, which also keeps the unsigned subtraction from wrapping.
  if (n >= 2 && n <= 10) return std::string(kWords[n - 2]);
  return std::to_string(n);
}

// Matches of `re` over the sentences of every non-code block, each sentence
// searched as its own subject. `may_match` is a cheap necessary condition
// that lets most sentences skip the search.
template <typename MayMatch>
std::uint64_t count_matches(const Regex& re, std::string_view text, const Document& doc,
                            MayMatch may_match, MetricValue& out) {
  std::uint64_t total = 0;
  for (const Block& b : doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) {
      const std::string_view st = slice(text, s.range);
      if (!may_match(st)) continue;
      MatchStatus status = re.for_each_span(st, 0, [t = &total](Span) {
        ++*t;
        return true;
      });
      // Matches already counted in the sentence stay in the total, and the loop goes on with the
      // next sentence. Only the first sentence that hits the limit is recorded, so the warning
      // points at one place however many follow.
      if (status == MatchStatus::LimitExceeded && !out.partial) {
        out.partial = true;
        out.limit_sentence = s.range;
      }
    }
  }
  return total;
}

}  // namespace

std::string two_decimals(double value) {
  // The longest finite double needs 309 digits before the point; with a sign, the point and two
  // decimals that is 313 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "inf";  // unreachable: the buffer holds any double
  return std::string(buf, end);
}

// Sentence lengths and the word total are gathered first because the minimum-size checks depend on
// them. A nullopt means "not measurable" and makes on_document_exit stay silent, which differs
// from a measured value of 0.
std::optional<MetricValue> metric_value(Metric metric, std::string_view text, const Document& doc) {
  std::vector<double> lengths;
  double words = 0;
  for (const Block& b : doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) {
      const auto w = static_cast<double>(s.words);
      lengths.push_back(w);
      words += w;
    }
  }
  const std::size_t n = lengths.size();
  MetricValue out;
  switch (metric) {
    case Metric::SentenceLength:
    case Metric::RepetitiveOpeners:
      return std::nullopt;
    case Metric::SentenceLengthVariance: {
      if (n < 8) return std::nullopt;
      const double mu = words / static_cast<double>(n);
      double sum = 0;
      for (double l : lengths) sum += (l - mu) * (l - mu);
      // Population variance, divided by n rather than n - 1. Eight sentences alternating between
      // 10 and 20 words have mean 15 and squared deviations summing to 200, which gives 25.
      out.value = sum / static_cast<double>(n);
      return out;
    }
    case Metric::CadenceAutocorrelation: {
      if (n < 8) return std::nullopt;
      const double mu = words / static_cast<double>(n);
      double d = 0;
      for (double l : lengths) d += (l - mu) * (l - mu);
      // Sentences of equal length have no deviation, and the division below would be 0 / 0.
      if (d == 0) return std::nullopt;
      double num = 0;
      // Correlates each sentence with the one before it, across block boundaries. For eight
      // lengths alternating 10 and 20, the seven products are -25 each, so the value is -175 / 200
      // = -0.875; long stretches of similar lengths push it above zero.
      for (std::size_t i = 1; i < n; ++i) num += (lengths[i] - mu) * (lengths[i - 1] - mu);
      out.value = num / d;
      return out;
    }
    case Metric::RepeatedOpenerDensity: {
      if (n < 8) return std::nullopt;
      std::uint64_t pairs = 0, repeated = 0;
      for (const Block& b : doc.blocks) {
        if (b.kind == BlockKind::CodeBlock) continue;
        // Declared inside the block loop so that the last sentence of one block is never paired
        // with the first of the next. Openers "the", "the", "a" in one block make two pairs, one
        // of them repeated: 0.5.
        std::optional<std::string> prev;
        for (const Sentence& s : b.sentences) {
          std::optional<std::string> opener = opener_of(text, s);
          if (!opener) continue;  // its neighbours become adjacent
          if (prev) {
            ++pairs;
            repeated += *prev == *opener;
          }
          prev = std::move(opener);
        }
      }
      // Eight sentences can still yield no pair, for instance when each stands in its own block;
      // the ratio would then divide by zero.
      if (pairs == 0) return std::nullopt;
      out.value = static_cast<double>(repeated) / static_cast<double>(pairs);
      return out;
    }
    case Metric::TriadDensity:
    case Metric::PairedAdjectiveRate: {
      // Besides excluding short texts, this keeps the divisor below from being zero. Two matches
      // in 500 words give 2 / 500 * 1000 = 4.
      if (words < 50) return std::nullopt;
      std::uint64_t matches;
      if (metric == Metric::TriadDensity) {
        matches = count_matches(triad_regex(), text, doc, may_hold_series, out);
      } else {
        matches = count_matches(
            pair_regex(), text, doc,
            [](std::string_view s) { return s.find("and") != std::string_view::npos; }, out);
      }
      out.value = static_cast<double>(matches) / words * 1000.0;
      return out;
    }
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<const CompiledStatistical>, LoadError> StatisticalEngine::compile(
    const RuleDef& def, std::string_view source) {
  const std::string src(source);
  if (!def.metric) return std::unexpected(LoadError{LoadError::MissingField{src, "metric"}});
  auto out = std::make_shared<CompiledStatistical>();
  const MetricName* found = nullptr;
  for (const MetricName& m : kMetrics) {
    if (m.name == *def.metric) found = &m;
  }
  if (!found) {
    return std::unexpected(invalid_field(
        source, "metric",
        quoted(*def.metric) +
            " is not a known metric — use sentence-length, repetitive-openers, "
            "sentence-length-variance, cadence-autocorrelation, repeated-opener-density, "
            "triad-density, or paired-adjective-rate"));
  }
  out->metric = found->metric;

  auto param = [&](std::string_view name) -> std::optional<double> {
    if (!def.params) return std::nullopt;
    auto it = def.params->find(std::string(name));
    if (it == def.params->end()) return std::nullopt;
    return it->second;
  };
  // Both parameters are validated whatever the metric is, so a bad run_length fails even a rule
  // that never reads it. The explicit finiteness test matters because infinity equals its own
  // floor and would pass the whole-number test.
  const double run_length = param("run_length").value_or(3);
  if (!std::isfinite(run_length) || run_length < 1 || std::floor(run_length) != run_length) {
    return std::unexpected(
        invalid_field(source, "params.run_length",
                      format_number(run_length) +
                          " is not a valid run length — use a whole number of at least 1"));
  }
  // A fraction is accepted here, unlike in run_length: with 45.5, a sentence of 46 words is
  // reported and one of 45 is not.
  const double max_words = param("max_words").value_or(45);
  if (!std::isfinite(max_words) || max_words < 1) {
    return std::unexpected(invalid_field(
        source, "params.max_words",
        format_number(max_words) +
            " is not a valid sentence length — use a positive number of words like 45"));
  }
  out->max_words = max_words;
  // A whole number beyond the unsigned range is a run that never completes;
  // clamping keeps the conversion defined.
  out->run_length = run_length >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(run_length);

  // Per-sentence metrics finish here with the default threshold and direction, which their checks
  // do not read.
  if (per_sentence(out->metric)) {
    if (def.direction) {
      return std::unexpected(
          invalid_field(source, "direction",
                        "direction only applies to document-level metrics, not " + *def.metric));
    }
    return out;
  }

  if (!def.threshold) return std::unexpected(LoadError{LoadError::MissingField{src, "threshold"}});
  if (!std::isfinite(*def.threshold)) {
    return std::unexpected(invalid_field(
        source, "threshold",
        format_number(*def.threshold) + " is not a valid threshold — use a finite number"));
  }
  out->threshold = *def.threshold;
  if (!def.direction) return std::unexpected(LoadError{LoadError::MissingField{src, "direction"}});
  if (*def.direction == "above") {
    out->direction = Direction::Above;
  } else if (*def.direction == "below") {
    out->direction = Direction::Below;
  } else {
    return std::unexpected(invalid_field(
        source, "direction", quoted(*def.direction) + " is not a direction — use above or below"));
  }
  return out;
}

namespace engines {

namespace {

// Pairs the field's name with a test of whether a rule definition sets it.
constexpr OwnField kStatisticalFields[] = {
    {"direction", [](const RuleDef& def) { return def.direction.has_value(); }},
};

}  // namespace

constinit const EngineKind kStatisticalEngine = {
    .name = "statistical",
    .tier = Tier::Statistical,
    .own_fields = kStatisticalFields,
    .body = Body::Explanation,
    .compile = compile_as<StatisticalEngine>,
};

}  // namespace engines

std::expected<std::unique_ptr<StatisticalEngine>, LoadError> StatisticalEngine::from_def(
    RuleMeta meta, const RuleDef& def, std::string_view source) {
  auto built = compile(def, source);
  if (!built) return std::unexpected(built.error());
  return std::make_unique<StatisticalEngine>(std::move(meta), std::move(*built));
}

StatisticalEngine::StatisticalEngine(RuleMeta meta,
                                     std::shared_ptr<const CompiledStatistical> compiled)
    : meta_(std::move(meta)), compiled_(std::move(compiled)) {}

// Must agree with the guards in the callbacks. Per-sentence metrics need the block callback as
// well, or an opener run would carry over from one block into the next.
Interests StatisticalEngine::interests() const {
  if (per_sentence(compiled_->metric)) return {.on_sentence = true, .on_block = true};
  return {.on_document = true};
}

void StatisticalEngine::check_block(const Block&, Ctx&) {
  if (!per_sentence(compiled_->metric)) return;
  prev_opener_.reset();
  opener_run_ = 0;
}

void StatisticalEngine::check_sentence(const Sentence& sentence, Ctx& ctx) {
  switch (compiled_->metric) {
    case Metric::SentenceLength: {
      const std::uint64_t words = sentence.words;
      const double limit = ctx.threshold.value_or(compiled_->max_words);
      // The limit itself is allowed: with the default of 45, reporting starts at 46 words.
      if (static_cast<double>(words) > limit) {
        ctx.report(
            Report{sentence.range,
                   "Sentence is " + std::to_string(words) + " words; consider shortening it.",
                   std::nullopt, std::nullopt, std::nullopt});
      }
      return;
    }
    case Metric::RepetitiveOpeners: {
      std::optional<std::string> opener = opener_of(ctx.text, sentence);
      if (!opener) {
        prev_opener_.reset();
        opener_run_ = 0;
        return;
      }
      bool complete;
      // The run is complete on the sentence that brings it to run_length, and that sentence
      // carries the report. With 3, openers "the", "the", "the" report on the third.
      if (prev_opener_ && *prev_opener_ == *opener) {
        ++opener_run_;
        complete = opener_run_ >= compiled_->run_length;
      } else {
        prev_opener_ = std::move(opener);
        opener_run_ = 1;
        // A first occurrence can complete a run only when run_length is 1; every sentence that has
        // an opener is then reported.
        complete = compiled_->run_length < 2;
      }
      if (!complete) return;
      ctx.report(Report{sentence.range,
                        run_length_word(compiled_->run_length) +
                            " consecutive sentences begin with \u201c" + *prev_opener_ + "\u201d.",
                        std::nullopt, std::nullopt, std::nullopt});
      // Starting afresh after a report keeps a long run from reporting on each further sentence:
      // six equal openers with run_length 3 give two reports, on the third and the sixth. The
      // reset has to follow the report, whose message reads prev_opener_.
      prev_opener_.reset();
      opener_run_ = 0;
      return;
    }
    default:
      return;
  }
}

void StatisticalEngine::on_document_exit(const Document& doc, Ctx& ctx) {
  if (per_sentence(compiled_->metric)) return;
  const std::optional<MetricValue> v = metric_value(compiled_->metric, ctx.text, doc);
  if (!v) return;
  const double t = ctx.threshold.value_or(compiled_->threshold);
  const bool above = compiled_->direction == Direction::Above;
  // Both comparisons are strict, so a value equal to the threshold is not reported. They use the
  // unrounded value, so a message can show the same two decimals for the value and the limit.
  const bool fires = above ? v->value > t : v->value < t;
  // A partial value counts only some matches, so it is a lower bound: it
  // proves "above" but can never prove "below".
  if (fires && (!v->partial || above)) {
    // A document-wide value has no place of its own, so the report is anchored to the first
    // sentence outside code blocks.
    const Sentence* first = nullptr;
    for (const Block& b : doc.blocks) {
      if (b.kind != BlockKind::CodeBlock && !b.sentences.empty()) {
        first = &b.sentences.front();
        break;
      }
    }
    if (first) {
      std::string message(label_of(compiled_->metric));
      message += " is ";
      message += two_decimals(v->value);
      message += " across the document; human legal prose typically sits ";
      message += above ? "below " : "above ";
      message += two_decimals(t);
      message += '.';
      ctx.report(
          Report{first->range, std::move(message), std::nullopt, std::nullopt, std::nullopt});
    }
  }
  // Independent of the report above: a partial value that does not fire still gets this notice,
  // and one that fires "above" gets both. Only count_matches sets partial, so the metric is one of
  // the two pattern densities and a two-way choice of wording is enough.
  if (v->partial) {
    std::string message =
        "This sentence could not be fully checked by " + meta_.id +
        ": it is too long to search for " +
        (compiled_->metric == Metric::TriadDensity ? "three-part series"
                                                   : "word pairs joined by \u201cand\u201d") +
        ", so the document-wide rate may be higher than measured.";
    ctx.report(
        Report{v->limit_sentence, std::move(message), std::nullopt, std::nullopt, std::nullopt});
  }
}

}  // namespace brevix::core
