// Unicode property ranges, generated at build time (see tools/gen_unicode.cpp).
#pragma once

#include <cstddef>

namespace brevix::core::detail {

struct CodeRange {
  char32_t first;
  char32_t last;
};

extern const CodeRange kAlphabetic[];
extern const std::size_t kAlphabeticCount;
extern const CodeRange kUppercase[];
extern const std::size_t kUppercaseCount;
extern const CodeRange kNumeric[];
extern const std::size_t kNumericCount;

}  // namespace brevix::core::detail
