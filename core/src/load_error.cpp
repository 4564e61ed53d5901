/*
 * Puts load failures, and the pieces of input they mention, into words for a message. The wording
 * of an error follows from which alternative its variant holds, and patterns and rule ids are
 * escaped and shortened on the way so that control characters cannot disturb the output.
 */
#include "brevix/core/load_error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "brevix/core/text.h"

namespace brevix::core {

// The cut comes before the escaping, so the limit applies to the input and the escaped result can
// be longer.
std::string quoted(std::string_view whole) {
  const std::string cut = shorten(whole, kMaxEchoedChars);
  const std::string_view s = cut;
  std::string out = "\"";
  auto hex = [&](const char* fmt, unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, v);
    out += buf;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            hex("\\u{%x}", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte character: C1 control characters are escaped like the
    // ASCII ones; bytes that are not UTF-8 are shown as \xNN.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A failed sequence gives up only its first byte, so the next one is tried afresh: E2 followed
    // by the letter A comes out as \xe2 and then a plain A.
    if (len == 1 || i + len > s.size() || first_invalid_utf8(s.substr(i, len)) != std::string_view::npos) {
      hex("\\x%02x", c);
      ++i;
      continue;
    }
    const char32_t cp = decode_utf8(s, i).cp;
    if (cp < 0xA0) {
      hex("\\u{%x}", static_cast<unsigned>(cp));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string format_number(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  // Shortest round-trip digits in fixed notation (no exponent).
  char buf[400];
  // Fixed notation can be long: the largest doubles have 309 digits and the smallest need over 320
  // characters, which still fits the buffer. 0.00001 stays 0.00001 rather than 1e-05.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

LoadError invalid_field(std::string_view source, std::string_view field, std::string_view message) {
  return LoadError{LoadError::InvalidField{std::string(source), std::string(field), std::string(message)}};
}

std::string LoadError::render() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return e.path + ": " + e.error; }
    std::string operator()(const Yaml& e) const { return e.source + ": invalid YAML: " + e.message; }
    std::string operator()(const MissingField& e) const {
      return e.source + ": missing required field `" + e.field + "`";
    }
    std::string operator()(const InvalidField& e) const {
      return e.source + ": " + e.field + ": " + e.message;
    }
    std::string operator()(const InvalidRegex& e) const {
      // A pattern can be megabytes long; quoted() shows its start.
      return e.source + ": " + e.field + ": invalid regex " + quoted(e.pattern) + ": " + e.error;
    }
    std::string operator()(const DuplicateRule& e) const {
      return "duplicate rule id " + quoted(e.id) + ": defined in " + e.first + " and " + e.second;
    }
  };
  // The visitor has no catch-all, so a new alternative in the variant needs its own overload
  // before this compiles.
  return std::visit(Visitor{}, kind);
}

}  // namespace brevix::core
