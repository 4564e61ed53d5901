// Errors of rule loading. A small closed type: six kinds, each rendered to
// one line by render(). Every rendering starts with the file's label (its
// path, or "builtin/" and the path inside the built-in package).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace brevix::core {

struct LoadError {
  struct Io {
    std::string path;
    std::string error;  // the system's error text
  };
  struct Yaml {
    std::string source;
    std::string message;
  };
  struct MissingField {
    std::string source;
    std::string field;
  };
  struct InvalidField {
    std::string source;
    std::string field;
    std::string message;
  };
  struct InvalidRegex {
    std::string source;
    std::string field;
    std::string pattern;
    std::string error;
  };
  struct DuplicateRule {
    std::string id;
    std::string first;
    std::string second;
  };

  std::variant<Io, Yaml, MissingField, InvalidField, InvalidRegex, DuplicateRule> kind;

  // The one-line message shown to the user.
  std::string render() const;
};

// A LoadError::InvalidField.
LoadError invalid_field(std::string_view source, std::string_view field, std::string_view message);

// The most characters of one value (a pattern, an id, a string read from a
// file) that a message shows; a longer value is cut there and ends in "…",
// so a message stays one readable line and never carries a whole file.
inline constexpr std::size_t kMaxEchoedChars = 200;

// `s` between double quotes with quote and backslash escaped and control
// characters written as backslash escapes; at most kMaxEchoedChars
// characters of `s`, then "…".
std::string quoted(std::string_view s);

// A number in plain decimal: -1, 2.5, 0.001; NaN, inf and -inf.
std::string format_number(double d);

}  // namespace brevix::core
