/*
 * Turns the text of a rule file or a package manifest into a checked structure, or into the first
 * error met. A rule file is split into YAML frontmatter and a body, the body is folded into the
 * definition read from the YAML, and the result passes the shared checks before its engine
 * compiles it. Loading keeps the compiled form beside the definition, while the parse and validate
 * functions run the same steps and drop it. The engine table supplies the engine names, the fields
 * that belong to one engine and the use made of the body.
 */
#include "brevix/core/loader.h"

#include "brevix/core/text.h"
#include "brevix/core/file_read.h"
#include "engines/factory.h"
#include "load_rule.h"
#include "yaml_reader.h"

namespace brevix::core {

namespace {

constexpr std::string_view kNotUtf8 = "file is not valid UTF-8";

LoadError yaml_error(std::string_view source, std::string_view message) {
  return LoadError{LoadError::Yaml{std::string(source), std::string(message)}};
}

// Lines split at LF with one CR removed from each; a final LF starts no
// extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the text, which must outlive them. "a\r\n\nb" gives "a", an empty line
  // and "b"; an empty text gives no lines at all.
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
  // Only the inside counts: " core " passes and "my rule" does not. The caller's name is left
  // untrimmed.
  std::string_view t = trim(name);
  return !t.empty() && t.find('/') == std::string_view::npos && !has_white_space(t);
}

std::expected<void, LoadError> invalid(std::string_view source, std::string_view field,
                                       std::string_view message) {
  return std::unexpected(invalid_field(source, field, message));
}

// "phrase, leading, density, statistical, inferential, or structure": the
// engines' names as a message lists them.
std::string engine_names() {
  std::string names;
  const auto table = engine_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Three names come out as "a, b, or c".
    if (i) names += i + 1 == table.size() ? ", or " : ", ";
    names += table[i]->name;
  }
  return names;
}

// Checks the fields every rule shares, then the fields that belong to one
// engine, and returns the engine the rule names.
std::expected<const engines::EngineKind*, LoadError> check_common(std::string_view source,
                                                                  const RuleDef& rule) {
  // The checks stop at the first failure, so their order decides which error a rule with several
  // faults reports.
  if (!is_bare_name(rule.id)) {
    return std::unexpected(invalid_field(
        source, "id",
        quoted(rule.id) +
            " is not a valid rule name — use a bare name like no-em-dash (no slashes or spaces; "
            "the package prefix is added automatically)"));
  }
  const engines::EngineKind* kind = find_engine(rule.engine);
  if (!kind) {
    return std::unexpected(invalid_field(
        source, "engine", quoted(rule.engine) + " is not an engine — use " + engine_names()));
  }
  if (rule.scope && *rule.scope != "prose" && *rule.scope != "text" && *rule.scope != "all") {
    return std::unexpected(invalid_field(
        source, "scope", quoted(*rule.scope) + " is not a scope — use prose, text, or all"));
  }
  if (rule.severity && !parse_severity_word(*rule.severity)) {
    return std::unexpected(invalid_field(
        source, "severity",
        quoted(*rule.severity) + " is not a severity — use error, warning, or suggestion"));
  }
  if (rule.intent && *rule.intent != "style" && *rule.intent != "detection") {
    return std::unexpected(invalid_field(
        source, "intent", quoted(*rule.intent) + " is not an intent — use style or detection"));
  }
  if (rule.granularity && !parse_granularity(*rule.granularity)) {
    return std::unexpected(
        invalid_field(source, "granularity",
                      quoted(*rule.granularity) +
                          " is not a granularity — use sentence, paragraph, or document"));
  }
  // Looks for a field set in this rule but listed by another engine. Two engines must therefore
  // not list the same field, or a rule of either one that sets it would be refused because of the
  // other.
  for (const engines::EngineKind* owner : engine_table()) {
    if (owner == kind) continue;
    for (const engines::OwnField& field : owner->own_fields) {
      if (!field.is_set(rule)) continue;
      return std::unexpected(
          invalid_field(source, field.name,
                        std::string(field.name) + " only applies to " + std::string(owner->name) +
                            " rules — this rule uses the " + rule.engine + " engine"));
    }
  }
  return kind;
}

// The fields every rule shares, then the engine's own checks, which compile
// the rule.
std::expected<std::shared_ptr<const CompiledRule>, LoadError> check_and_compile(
    std::string_view source, const RuleDef& rule) {
  // This has to come first: it finds the engine whose compile function is called next, and on
  // success the pointer is never null.
  auto kind = check_common(source, rule);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return (*kind)->compile(rule, source);
}

// The body of a rule file feeds what its engine says it holds: the rubric
// and example lists, or the explanation (also for an engine that is not
// known, whose rule fails to load anyway).
void fold_body(RuleDef& def, const std::vector<std::string_view>& body) {
  const engines::EngineKind* kind = find_engine(def.engine);
  if (kind && kind->body == engines::Body::Rubric) {
    SkillSections s = extract_skill_sections(body);
    // The frontmatter wins here: the body fills only what is still missing. An example list is
    // taken whole or not at all, so one example in the frontmatter keeps out all those in the
    // body.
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
  // Unlike the rubric, a body that is not blank replaces an explanation already in the definition;
  // a blank one leaves it alone.
  if (!t.empty()) def.explanation = std::string(t);
}

}  // namespace

std::optional<Severity> parse_severity_word(std::string_view word) {
  if (word == "error") return Severity::Error;
  if (word == "warning") return Severity::Warning;
  // "info" is accepted as another word for a suggestion. The match is exact, so "Error" is not a
  // severity.
  if (word == "suggestion" || word == "info") return Severity::Suggestion;
  return std::nullopt;
}

std::optional<Granularity> parse_granularity(std::string_view word) {
  if (word == "sentence") return Granularity::Sentence;
  if (word == "paragraph") return Granularity::Paragraph;
  if (word == "document") return Granularity::Document;
  return std::nullopt;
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
  // The rule is really compiled and the result thrown away, so this costs as much as the checking
  // step of a load.
  auto compiled = check_and_compile(source, rule);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return {};
}

// Walks the lines with one state, the section being read. It starts in the rubric, so text above
// the first heading belongs there, and a section may appear more than once, its lines then adding
// to what was gathered before.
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
    // Only an unindented level-two heading changes the state. "### Flag examples" is an ordinary
    // line, kept in the rubric and skipped among examples.
    if (line.starts_with("## ")) {
      const std::string heading = ascii_lower(trim(line.substr(3)));
      if (heading == "flag examples") {
        state = State::Flag;
      } else if (heading == "pass examples") {
        state = State::Pass;
      } else {
        // An unknown heading ends an example list and stays in the rubric as text, while the two
        // example headings are dropped.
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
    // Among the examples only bullet lines count. Other text, including the continuation of a
    // wrapped bullet, is passed over.
    if (!t.starts_with("- ") && !t.starts_with("* ")) continue;
    std::string_view item = trim(t.substr(2));
    if (item.empty()) continue;
    (state == State::Flag ? out.flag_examples : out.pass_examples).emplace_back(item);
  }
  out.rubric = std::string(trim(rubric));
  return out;
}

std::expected<detail::LoadedRule, LoadError> detail::load_rule(std::string_view source,
                                                               std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(yaml_error(source, kNotUtf8));
  const std::vector<std::string_view> lines = split_lines(text);
  // The fence must be the very first line, so even a blank line above it is an error. Testing for
  // no lines first keeps lines[0] valid.
  if (lines.empty() || trim(lines[0]) != "---") {
    return std::unexpected(invalid_field(
        source, "frontmatter", "a rule file must start with YAML frontmatter between --- fences"));
  }
  std::string front;
  std::size_t i = 1;
  // The first later line that trims to --- closes the frontmatter, even an indented one inside a
  // YAML block. Afterwards i is the index of that fence, or the line count when there is none.
  for (; i < lines.size() && trim(lines[i]) != "---"; ++i) {
    front += lines[i];
    front += '\n';
  }
  if (i == lines.size()) {
    return std::unexpected(invalid_field(source, "frontmatter", "missing closing --- fence"));
  }
  // When the closing fence is the last line, this range is empty and so is the body.
  const std::vector<std::string_view> body(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                           lines.end());

  auto doc = yaml::parse(front);
  if (!doc) return std::unexpected(map_yaml_error(source, doc.error()));
  auto def = yaml::to_rule_def(*doc);
  if (!def) return std::unexpected(map_yaml_error(source, def.error()));
  // The folding must come before the checks, so that the engine compiles a definition that already
  // holds the rubric and examples from the body.
  fold_body(*def, body);
  auto compiled = check_and_compile(source, *def);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return LoadedRule{std::move(*def), std::move(*compiled)};
}

std::expected<detail::LoadedRule, LoadError> detail::load_rule_file(
    const std::string& path,
    const std::function<std::expected<std::string, std::string>(const std::string&, const ReadLimit&)>& read) {
  auto text = read(path, kRuleFileLimit);
  // The reader gives the reason alone, so the path is added here.
  if (!text) return std::unexpected(LoadError{LoadError::Io{path, text.error()}});
  // load_rule makes this check too, but would report a Yaml error; testing first makes bad bytes
  // in a file an Io error that carries the path.
  if (!is_valid_utf8(*text)) return std::unexpected(LoadError{LoadError::Io{path, std::string(kNotUtf8)}});
  return load_rule(path, *text);
}

std::expected<RuleDef, LoadError> parse_rule(std::string_view source, std::string_view text) {
  auto loaded = detail::load_rule(source, text);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The explicit move is needed because a member of a local is not moved from implicitly on
  // return.
  return std::move(loaded->def);
}

std::expected<RuleDef, LoadError> parse_rule_file(const std::string& path) {
  auto loaded = detail::load_rule_file(path, read_whole_file);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(loaded->def);
}

std::expected<PackageManifest, LoadError> parse_manifest(std::string_view source,
                                                         std::string_view text) {
  // A manifest is YAML from start to end, with no fences and no body. The encoding is checked
  // before the parser sees the text, and the name only after the fields have been read.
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
