// Unicode property ranges, generated at build time (see tools/gen_unicode.cpp).
#pragma once

#include <cstddef>

namespace brevix::core::detail {

// Both ends are included, so a single code point has equal `first` and `last`.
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
// This table and kCaseIgnorable are binary-searched by in_ranges(), so their rows must stay in
// ascending order.
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const CodeRange kWord[];
extern const std::size_t kWordCount;

}  // namespace brevix::core::detail
