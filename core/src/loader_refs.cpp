/*
 * Finds the capture references in a fix template and checks them against the groups of the rule's
 * pattern. The scan collects references in text order, each sorted into a number or a name, and
 * the check stops at the first one the pattern does not define.
 */
#include <charconv>

#include "brevix/core/loader.h"

namespace brevix::core {

namespace {

bool is_ref_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A leading plus is allowed, so "+1" is group 1. Anything not wholly digits, such as "1a", or too
// large for 64 bits is a name, kept with its plus.
CaptureRef classify(std::string_view name) {
  std::string_view digits = name;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty()) {
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && p == digits.data() + digits.size()) return CaptureRef{n};
  }
  return CaptureRef{std::string(name)};
}

}  // namespace

std::vector<CaptureRef> scan_capture_refs(std::string_view t) {
  std::vector<CaptureRef> refs;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '$' || i + 1 >= t.size()) {
      ++i;
      continue;
    }
    char next = t[i + 1];
    // A doubled dollar is skipped as a pair, so "$$1" holds no reference.
    if (next == '$') {
      i += 2;
    } else if (next == '{') {
      std::size_t close = t.find('}', i + 2);
      if (close == std::string_view::npos) {
        // Without a closing brace only the dollar is passed over, so the "$1" in "${a $1" is still
        // found.
        ++i;
        continue;
      }
      refs.push_back(classify(t.substr(i + 2, close - i - 2)));
      i = close + 1;
    } else if (is_ref_char(next)) {
      // Takes the longest run: "$1a" refers to a group named 1a, while "${1}a" is group 1 followed
      // by a letter.
      std::size_t j = i + 1;
      while (j < t.size() && is_ref_char(t[j])) ++j;
      refs.push_back(classify(t.substr(i + 1, j - i - 1)));
      i = j;
    } else {
      ++i;
    }
  }
  return refs;
}

std::expected<void, LoadError> validate_fix_capture_refs(std::string_view source,
                                                         std::string_view field,
                                                         std::string_view tmpl,
                                                         const Regex& pattern) {
  const std::uint64_t groups = pattern.group_count();
  for (const CaptureRef& ref : scan_capture_refs(tmpl)) {
    if (const auto* n = std::get_if<std::uint64_t>(&ref.value)) {
      // The bound is inclusive, as 0 is the whole match: with two groups $2 passes and $3 fails.
      if (*n > groups) {
        return std::unexpected(invalid_field(
            source, field,
            "fix references capture group $" + std::to_string(*n) +
                ", but the pattern only defines groups 0.." + std::to_string(groups) +
                " (0 is the whole match)"));
      }
      continue;
    }
    const std::string& name = std::get<std::string>(ref.value);
    if (!pattern.group_number(name)) {
      std::string known = "[";
      bool first = true;
      for (const std::string& g : pattern.group_names()) {
        // Groups without a name are left out of the list, which is why the comma depends on a flag
        // and not on the position.
        if (g.empty()) continue;
        if (!first) known += ", ";
        known += quoted(g);
        first = false;
      }
      known += "]";
      return std::unexpected(invalid_field(
          source, field,
          "fix references named capture group \"" + name +
              "\", which the pattern does not define — known named groups: " + known));
    }
  }
  return {};
}

}  // namespace brevix::core
