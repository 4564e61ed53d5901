// Helpers shared by the fuzz targets: a failed check stops the process (so
// libFuzzer keeps the input), ranges must sit on the text's character
// boundaries, and arbitrary bytes can be made into valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/core/types.h"

namespace brevix::fuzz {

inline void check(bool ok, std::string_view what) {
  if (!ok) core::fatal(what);
}

inline void check_range(std::string_view text, core::TextRange r, std::string_view what) {
  check(r.start <= r.end && r.end <= text.size() && core::is_char_boundary(text, r.start) &&
            core::is_char_boundary(text, r.end),
        what);
}

// Every finding of a lint result sits on the text's character boundaries
// with a line and column, and its fix edits do too, with UTF-8 replacements.
inline void check_result(std::string_view text, const core::LintResult& result) {
  for (const core::Diagnostic& d : result.diagnostics) {
    check_range(text, d.span, "diagnostic span off the text or a character boundary");
    check(d.line >= 1 && d.column >= 1, "diagnostic without a line and column");
    if (!d.fix) continue;
    for (const core::Edit& e : d.fix->edits) {
      check_range(text, e.range, "edit range off the text or a character boundary");
      check(core::is_valid_utf8(e.replacement), "replacement is not valid UTF-8");
    }
  }
}

// `data` with every ill-formed UTF-8 sequence replaced by U+FFFD.
inline std::string to_utf8(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t bad = core::first_invalid_utf8(in.substr(i));
    if (bad == std::string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, bad));
    out += "\xEF\xBF\xBD";
    i += bad + 1;
  }
  return out;
}

}  // namespace brevix::fuzz
