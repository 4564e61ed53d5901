#include "brevix/core/loader.h"

#include <cmath>

#include "brevix/core/text.h"
#include "engines/structure.h"
#include "brevix/core/file_read.h"
#include "yaml_reader.h"

namespace brevix::core {

namespace {

constexpr std::string_view kNotUtf8 = "file is not valid UTF-8";

constexpr std::string_view kMetrics[] = {
    "sentence-length",         "repetitive-openers", "sentence-length-variance",
    "cadence-autocorrelation", "repeated-opener-density", "triad-density",
    "paired-adjective-rate",
};
// The first two metrics are measured per sentence, the rest per document.
constexpr std::size_t kSentenceMetrics = 2;

LoadError missing_field(std::string_view source, std::string_view field) {
  return LoadError{LoadError::MissingField{std::string(source), std::string(field)}};
}

LoadError yaml_error(std::string_view source, std::string_view message) {
  return LoadError{LoadError::Yaml{std::string(source), std::string(message)}};
}

// Lines split at LF with one CR removed from each; a final LF starts no
// extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_utf8(s, i);
    if (is_white_space(d.cp)) return true;
    i += d.len;
  }
  return false;
}

// A bare name: not empty once trimmed, no "/" and no white space inside.
bool is_bare_name(std::string_view name) {
  std::string_view t = trim(name);
  return !t.empty() && t.find('/') == std::string_view::npos && !has_white_space(t);
}

std::string patterns_field(std::size_t i) { return "patterns[" + std::to_string(i) + "]"; }

std::expected<void, LoadError> invalid(std::string_view source, std::string_view field,
                                       std::string_view message) {
  return std::unexpected(invalid_field(source, field, message));
}

std::expected<void, LoadError> validate_phrase(std::string_view source, const RuleDef& rule) {
  if (rule.patterns.empty()) {
    return invalid(source, "patterns", "a phrase rule needs at least one pattern — add a patterns list");
  }
  for (std::size_t i = 0; i < rule.patterns.size(); ++i) {
    const PatternDef& p = rule.patterns[i];
    const std::string field = patterns_field(i);
    auto re = Regex::compile(p.pattern());
    if (!re) {
      return std::unexpected(
          LoadError{LoadError::InvalidRegex{std::string(source), field, p.pattern(), re.error()}});
    }
    const DetailedPattern* d = p.detailed();
    if (!d) continue;
    if (d->fix && d->fix_template) {
      return invalid(source, field + ".fixTemplate",
                     "a pattern may set `fix` (literal) or `fixTemplate` (capture-group "
                     "interpolation), not both");
    }
    if (d->fix_template) {
      auto ok = validate_fix_capture_refs(source, field + ".fixTemplate", *d->fix_template, *re);
      if (!ok) return ok;
    }
  }
  if (rule.allow_context) {
    return compile_regex(source, "allow_context.pattern", rule.allow_context->pattern);
  }
  return {};
}

std::expected<void, LoadError> validate_leading(std::string_view source, const RuleDef& rule) {
  if (rule.patterns.empty()) {
    return invalid(source, "patterns",
                   "a leading rule needs at least one sentence-opener pattern — add a patterns list");
  }
  for (std::size_t i = 0; i < rule.patterns.size(); ++i) {
    const std::string& pattern = rule.patterns[i].pattern();
    // The engine anchors each pattern as (?i)^(?:pattern). The pattern must
    // also stand on its own, so that it cannot close the wrapping group and
    // escape the anchor (as "a)|(b" would).
    auto alone = Regex::compile(pattern);
    auto wrapped = alone ? Regex::compile("(?i)^(?:" + pattern + ")") : std::move(alone);
    if (!wrapped) {
      return std::unexpected(LoadError{LoadError::InvalidRegex{
          std::string(source), patterns_field(i), pattern, wrapped.error()}});
    }
  }
  return {};
}

std::expected<void, LoadError> validate_density(std::string_view source, const RuleDef& rule) {
  if (!rule.threshold) return std::unexpected(missing_field(source, "threshold"));
  const double t = *rule.threshold;
  if (!std::isfinite(t) || t < 0) {
    return invalid(source, "threshold",
                   format_number(t) +
                       " is not a valid threshold — use a non-negative number of matches per 1000 "
                       "words, like 8");
  }
  if (rule.patterns.size() != 1) {
    return invalid(source, "patterns",
                   "a density rule needs exactly one pattern — found " +
                       std::to_string(rule.patterns.size()));
  }
  return compile_regex(source, "patterns[0]", rule.patterns[0].pattern());
}

std::expected<void, LoadError> validate_statistical(std::string_view source, const RuleDef& rule) {
  if (!rule.metric) return std::unexpected(missing_field(source, "metric"));
  const std::string& metric = *rule.metric;
  std::size_t index = std::size(kMetrics);
  for (std::size_t i = 0; i < std::size(kMetrics); ++i) {
    if (metric == kMetrics[i]) index = i;
  }
  if (index == std::size(kMetrics)) {
    return invalid(source, "metric",
                   quoted(metric) +
                       " is not a known metric — use sentence-length, repetitive-openers, "
                       "sentence-length-variance, cadence-autocorrelation, "
                       "repeated-opener-density, triad-density, or paired-adjective-rate");
  }
  if (rule.params) {
    if (auto it = rule.params->find("run_length"); it != rule.params->end()) {
      const double v = it->second;
      if (!std::isfinite(v) || v < 1 || v != std::floor(v)) {
        return invalid(source, "params.run_length",
                       format_number(v) +
                           " is not a valid run length — use a whole number of at least 1");
      }
    }
    if (auto it = rule.params->find("max_words"); it != rule.params->end()) {
      const double v = it->second;
      if (!std::isfinite(v) || v < 1) {
        return invalid(source, "params.max_words",
                       format_number(v) +
                           " is not a valid sentence length — use a positive number of words "
                           "like 45");
      }
    }
  }
  if (index < kSentenceMetrics) {
    if (rule.direction) {
      return invalid(source, "direction",
                     "direction only applies to document-level metrics, not " + metric);
    }
    return {};
  }
  if (!rule.threshold) return std::unexpected(missing_field(source, "threshold"));
  if (!std::isfinite(*rule.threshold)) {
    return invalid(source, "threshold",
                   format_number(*rule.threshold) +
                       " is not a valid threshold — use a finite number");
  }
  if (!rule.direction) return std::unexpected(missing_field(source, "direction"));
  if (*rule.direction != "above" && *rule.direction != "below") {
    return invalid(source, "direction",
                   quoted(*rule.direction) + " is not a direction — use above or below");
  }
  return {};
}

std::expected<void, LoadError> validate_inferential(std::string_view source, const RuleDef& rule) {
  if (!rule.rubric || trim(*rule.rubric).empty()) {
    return std::unexpected(missing_field(source, "rubric"));
  }
  if (rule.flag_examples.size() < 3) {
    return invalid(source, "flag_examples",
                   "an inferential rule needs at least 3 flag_examples — found " +
                       std::to_string(rule.flag_examples.size()));
  }
  if (rule.pass_examples.size() < 3) {
    return invalid(source, "pass_examples",
                   "an inferential rule needs at least 3 pass_examples — found " +
                       std::to_string(rule.pass_examples.size()));
  }
  if (rule.severity && parse_severity_word(*rule.severity) == Severity::Error) {
    return invalid(source, "severity",
                   "\"error\" is too severe for an inferential rule — judge findings are "
                   "advisory; use warning or suggestion");
  }
  return {};
}

std::expected<void, LoadError> validate_structure(std::string_view source, const RuleDef& rule) {
  if (!rule.metric) return std::unexpected(missing_field(source, "metric"));
  if (!parse_analysis(*rule.metric)) {
    std::string names;
    for (std::size_t i = 0; i < std::size(kAnalysisNames); ++i) {
      if (i) names += i + 1 == std::size(kAnalysisNames) ? ", or " : ", ";
      names += kAnalysisNames[i];
    }
    return invalid(source, "metric",
                   quoted(*rule.metric) + " is not a known analysis — use " + names);
  }
  return {};
}

// The body of an inferential rule feeds its rubric and example lists; the
// body of any other rule becomes its explanation.
void fold_body(RuleDef& def, const std::vector<std::string_view>& body) {
  if (def.engine == "inferential") {
    SkillSections s = extract_skill_sections(body);
    if (!def.rubric && !s.rubric.empty()) def.rubric = std::move(s.rubric);
    if (def.flag_examples.empty()) def.flag_examples = std::move(s.flag_examples);
    if (def.pass_examples.empty()) def.pass_examples = std::move(s.pass_examples);
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i) joined += '\n';
    joined += body[i];
  }
  std::string_view t = trim(joined);
  if (!t.empty()) def.explanation = std::string(t);
}

}  // namespace

std::optional<Severity> parse_severity_word(std::string_view word) {
  if (word == "error") return Severity::Error;
  if (word == "warning") return Severity::Warning;
  if (word == "suggestion" || word == "info") return Severity::Suggestion;
  return std::nullopt;
}

std::optional<Granularity> parse_granularity(std::string_view word) {
  if (word == "sentence") return Granularity::Sentence;
  if (word == "paragraph") return Granularity::Paragraph;
  if (word == "document") return Granularity::Document;
  return std::nullopt;
}

std::expected<void, LoadError> compile_regex(std::string_view source, std::string_view field,
                                             std::string_view pattern) {
  auto re = Regex::compile(pattern);
  if (!re) {
    return std::unexpected(LoadError{LoadError::InvalidRegex{
        std::string(source), std::string(field), std::string(pattern), re.error()}});
  }
  return {};
}

std::expected<void, LoadError> validate_package_name(std::string_view source,
                                                     std::string_view name) {
  if (is_bare_name(name)) return {};
  return invalid(source, "name",
                 quoted(name) +
                     " is not a valid package name — use a bare name like core (no slashes or "
                     "spaces)");
}

std::expected<void, LoadError> validate_rule(std::string_view source, const RuleDef& rule) {
  if (!is_bare_name(rule.id)) {
    return invalid(source, "id",
                   quoted(rule.id) +
                       " is not a valid rule name — use a bare name like no-em-dash (no slashes "
                       "or spaces; the package prefix is added automatically)");
  }
  const std::string& engine = rule.engine;
  if (engine != "phrase" && engine != "leading" && engine != "density" &&
      engine != "statistical" && engine != "inferential" && engine != "structure") {
    return invalid(source, "engine",
                   quoted(engine) +
                       " is not an engine — use phrase, leading, density, statistical, "
                       "inferential, or structure");
  }
  if (rule.scope && *rule.scope != "prose" && *rule.scope != "text" && *rule.scope != "all") {
    return invalid(source, "scope", quoted(*rule.scope) + " is not a scope — use prose, text, or all");
  }
  if (rule.severity && !parse_severity_word(*rule.severity)) {
    return invalid(source, "severity",
                   quoted(*rule.severity) + " is not a severity — use error, warning, or suggestion");
  }
  if (rule.intent && *rule.intent != "style" && *rule.intent != "detection") {
    return invalid(source, "intent", quoted(*rule.intent) + " is not an intent — use style or detection");
  }
  if (rule.granularity && !parse_granularity(*rule.granularity)) {
    return invalid(source, "granularity",
                   quoted(*rule.granularity) +
                       " is not a granularity — use sentence, paragraph, or document");
  }
  if (rule.allow_context && engine != "phrase") {
    return invalid(source, "allow_context",
                   "allow_context only applies to phrase rules — this rule uses the " + engine +
                       " engine");
  }
  if (rule.direction && engine != "statistical") {
    return invalid(source, "direction",
                   "direction only applies to statistical rules — this rule uses the " + engine +
                       " engine");
  }
  if (engine == "phrase") return validate_phrase(source, rule);
  if (engine == "leading") return validate_leading(source, rule);
  if (engine == "density") return validate_density(source, rule);
  if (engine == "statistical") return validate_statistical(source, rule);
  if (engine == "structure") return validate_structure(source, rule);
  return validate_inferential(source, rule);
}

SkillSections extract_skill_sections(const std::vector<std::string_view>& lines) {
  enum class State { Rubric, Flag, Pass } state = State::Rubric;
  SkillSections out;
  std::string rubric;
  bool first_rubric_line = true;
  auto add_rubric_line = [&](std::string_view line) {
    if (!first_rubric_line) rubric += '\n';
    rubric += line;
    first_rubric_line = false;
  };
  for (std::string_view line : lines) {
    if (line.starts_with("## ")) {
      const std::string heading = ascii_lower(trim(line.substr(3)));
      if (heading == "flag examples") {
        state = State::Flag;
      } else if (heading == "pass examples") {
        state = State::Pass;
      } else {
        state = State::Rubric;
        add_rubric_line(line);
      }
      continue;
    }
    if (state == State::Rubric) {
      add_rubric_line(line);
      continue;
    }
    std::string_view t = trim(line);
    if (!t.starts_with("- ") && !t.starts_with("* ")) continue;
    std::string_view item = trim(t.substr(2));
    if (item.empty()) continue;
    (state == State::Flag ? out.flag_examples : out.pass_examples).emplace_back(item);
  }
  out.rubric = std::string(trim(rubric));
  return out;
}

std::expected<RuleDef, LoadError> parse_rule(std::string_view source, std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(yaml_error(source, kNotUtf8));
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != "---") {
    return std::unexpected(invalid_field(
        source, "frontmatter", "a rule file must start with YAML frontmatter between --- fences"));
  }
  std::string front;
  std::size_t i = 1;
  for (; i < lines.size() && trim(lines[i]) != "---"; ++i) {
    front += lines[i];
    front += '\n';
  }
  if (i == lines.size()) {
    return std::unexpected(invalid_field(source, "frontmatter", "missing closing --- fence"));
  }
  const std::vector<std::string_view> body(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                           lines.end());

  auto doc = yaml::parse(front);
  if (!doc) return std::unexpected(map_yaml_error(source, doc.error()));
  auto def = yaml::to_rule_def(*doc);
  if (!def) return std::unexpected(map_yaml_error(source, def.error()));
  fold_body(*def, body);
  auto ok = validate_rule(source, *def);
  if (!ok) return std::unexpected(std::move(ok.error()));
  return std::move(*def);
}

std::expected<RuleDef, LoadError> parse_rule_file(const std::string& path) {
  auto text = read_whole_file(path, kRuleFileLimit);
  if (!text) return std::unexpected(LoadError{LoadError::Io{path, text.error()}});
  if (!is_valid_utf8(*text)) return std::unexpected(LoadError{LoadError::Io{path, std::string(kNotUtf8)}});
  return parse_rule(path, *text);
}

std::expected<PackageManifest, LoadError> parse_manifest(std::string_view source,
                                                         std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(yaml_error(source, kNotUtf8));
  auto doc = yaml::parse(text);
  if (!doc) return std::unexpected(map_yaml_error(source, doc.error()));
  auto manifest = yaml::to_manifest(*doc);
  if (!manifest) return std::unexpected(map_yaml_error(source, manifest.error()));
  auto ok = validate_package_name(source, manifest->name);
  if (!ok) return std::unexpected(std::move(ok.error()));
  return std::move(*manifest);
}

}  // namespace brevix::core
