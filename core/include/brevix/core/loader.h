// The rule loader: turns the text of a rule file into a validated RuleDef and
// the text of a package manifest into a PackageManifest.
//
// Loading is fail-fast: the first problem ends the load with a LoadError
// naming the file, the field and what to write instead. All functions are
// pure (only parse_rule_file reads a file) and safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brevix/core/load_error.h"
#include "brevix/core/regex.h"
#include "brevix/core/rule.h"
#include "brevix/core/rule_def.h"

namespace brevix::core {

// A reference to a capture group found in a fix template: a number or a name.
struct CaptureRef {
  std::variant<std::uint64_t, std::string> value;
  friend bool operator==(const CaptureRef&, const CaptureRef&) = default;
};

struct SkillSections {
  std::string rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
};

// A validated rule from a rule file's text; `source` labels every error.
std::expected<RuleDef, LoadError> parse_rule(std::string_view source, std::string_view text);

// Reads `path` as UTF-8 and parses it with the path as label.
std::expected<RuleDef, LoadError> parse_rule_file(const std::string& path);

// A package manifest (style.yaml) from its text.
std::expected<PackageManifest, LoadError> parse_manifest(std::string_view source,
                                                         std::string_view text);

std::expected<void, LoadError> validate_package_name(std::string_view source, std::string_view name);

// Checks a definition as parse_rule does once the body is folded in: first
// the fields every rule shares (id, engine, scope, severity, intent,
// granularity, and fields that belong to another engine), then the engine's
// own fields, which its engine checks while compiling the rule.
std::expected<void, LoadError> validate_rule(std::string_view source, const RuleDef& rule);

// Capture references of a fix template, in order of appearance.
std::vector<CaptureRef> scan_capture_refs(std::string_view tmpl);

// Checks that every reference of `tmpl` names a group `pattern` defines.
std::expected<void, LoadError> validate_fix_capture_refs(std::string_view source,
                                                         std::string_view field,
                                                         std::string_view tmpl,
                                                         const Regex& pattern);

// Rubric and example lists from the body lines of an inferential rule.
SkillSections extract_skill_sections(const std::vector<std::string_view>& lines);

std::optional<Severity> parse_severity_word(std::string_view word);
std::optional<Granularity> parse_granularity(std::string_view word);

}  // namespace brevix::core
