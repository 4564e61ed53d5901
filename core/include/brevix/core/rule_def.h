// Typed records of rule files and package manifests, as the loader produces
// them from YAML front matter. Keys with a fixed set of words hold the word as
// written; the loader validates them and the registry and engines turn them
// into values. Plain values, owned by their caller.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brevix/core/rule.h"

namespace brevix::core {

// A pattern entry written as a mapping.
struct DetailedPattern {
  std::string pattern;
  std::optional<std::string> message;
  std::optional<std::string> suggestion;
  std::optional<std::string> fix;
  std::optional<std::string> fix_template;  // `fixTemplate` or `fix_template`
  friend bool operator==(const DetailedPattern&, const DetailedPattern&) = default;
};

// One entry of `patterns`: a bare string (Simple) or a mapping (Detailed).
struct PatternDef {
  std::variant<std::string, DetailedPattern> value;

  const std::string& pattern() const {
    return value.index() == 0 ? std::get<0>(value) : std::get<1>(value).pattern;
  }
  const DetailedPattern* detailed() const { return std::get_if<1>(&value); }
  friend bool operator==(const PatternDef&, const PatternDef&) = default;
};

struct AllowContextDef {
  std::string pattern;
  std::uint64_t window = 0;  // bytes on each side of a match
  friend bool operator==(const AllowContextDef&, const AllowContextDef&) = default;
};

struct RuleDef {
  std::string id;
  std::string engine;
  std::optional<std::string> scope;
  std::optional<std::string> severity;
  std::optional<std::string> intent;
  std::optional<std::string> description;
  std::optional<std::string> rationale;
  std::optional<std::string> docs;
  std::optional<std::string> message;
  std::vector<RuleExample> examples;
  std::vector<PatternDef> patterns;
  std::optional<AllowContextDef> allow_context;
  std::optional<double> threshold;
  std::optional<std::string> metric;
  std::optional<std::map<std::string, double>> params;
  std::optional<std::string> direction;
  std::optional<std::string> granularity;
  std::optional<std::string> rubric;
  std::vector<std::string> flag_examples;
  std::vector<std::string> pass_examples;
  std::optional<std::string> explanation;
  friend bool operator==(const RuleDef&, const RuleDef&) = default;
};

struct PackageManifest {
  std::string name;
  std::string version;
  std::optional<std::string> description;
};

}  // namespace brevix::core
