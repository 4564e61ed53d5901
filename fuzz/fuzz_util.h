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
