// A small YAML tree reader, shared by rule files, package manifests and the
// project configuration file.
//
// parse() reads one YAML document with libyaml into a tree of scalars,
// sequences and mappings that keeps each node's position and whether a
// scalar was written plain (unquoted). Collections nested more than 64
// levels deep are refused. Lines and columns count from 1 at the start of
// the text given to parse(). Pure and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // EmptyDocument: the text holds no document (empty, or only comments).
  enum class Kind : std::uint8_t { Other, MissingField, UnknownField, EmptyDocument };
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
// comments) is an EmptyDocument error, rendered "EOF while parsing a value".
std::expected<Document, Error> parse(std::string_view text);

}  // namespace brevix::core::yaml
