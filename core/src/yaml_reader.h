// A small YAML reader for rule files and package manifests.
//
// parse() reads one YAML document with libyaml into a tree of scalars,
// sequences and mappings that keeps each node's position and whether a
// scalar was written plain (unquoted). to_rule_def() and to_manifest() map
// that tree onto the typed records, reporting the first problem in document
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
#include "brevix/core/rule_def.h"

namespace brevix::core::yaml {

// A position in the text, 0-based (rendered 1-based).
struct Mark {
  std::size_t line = 0;
  std::size_t column = 0;
};

enum class NodeKind : std::uint8_t { Scalar, Sequence, Mapping };

struct Node {
  NodeKind kind = NodeKind::Scalar;
  Mark mark;
  bool plain = false;  // a scalar written without quotes or block style
  std::string tag;     // an explicit tag in full form, "" when none
  std::string text;    // the scalar's value
  // Sequence items, or mapping keys and values alternately. An alias is the
  // index of the node it names, so nodes may be shared.
  std::vector<std::uint32_t> children;
};

struct Document {
  std::vector<Node> nodes;
  std::uint32_t root = 0;
};

struct Error {
  enum class Kind : std::uint8_t { Other, MissingField, UnknownField };
  Kind kind = Kind::Other;
  std::string field;    // the key of a MissingField or UnknownField error
  std::string path;     // where the failing value sits, "" at the top level
  std::string message;  // without path and position
  std::optional<Mark> mark;

  // "path: message at line L column C"; the path is left out at the top
  // level and the position when unknown or at line 1 column 1.
  std::string render() const;
};

// The one document of `text`. A text with no document (empty, or only
// comments) gives "EOF while parsing a value".
std::expected<Document, Error> parse(std::string_view text);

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
