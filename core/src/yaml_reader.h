// Rule files and package manifests from the YAML tree (brevix/core/yaml.h).
//
// to_rule_def() and to_manifest() map that tree onto the typed records, reporting the first problem in document
// order with the path of the nested value and its position:
//
//   missing field `engine`
//   unknown field `colour`, expected one of `id`, `engine`, ...
//   duplicate field `id` at line 4 column 1
//   patterns[3]: data did not match any variant of untagged enum PatternDef
//   threshold: invalid type: string "x", expected a number at line 3 column 12
//
// Lines and columns count from 1 at the start of the text given to parse().
// All functions are pure and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/load_error.h"
#include "brevix/core/yaml.h"
#include "brevix/core/rule_def.h"

namespace brevix::core::yaml {

// The front matter of a rule file as a RuleDef (before the body is folded
// in and before validation).
std::expected<RuleDef, Error> to_rule_def(const Document& doc);

// A package manifest.
std::expected<PackageManifest, Error> to_manifest(const Document& doc);

}  // namespace brevix::core::yaml

namespace brevix::core {

// The load error for a reader failure in the file labelled `source`: an
// absent top-level key is MissingField (its position dropped), an extra
// top-level key InvalidField with the reader's whole message, anything else
// Yaml with the whole message.
LoadError map_yaml_error(std::string_view source, const yaml::Error& error);

}  // namespace brevix::core
