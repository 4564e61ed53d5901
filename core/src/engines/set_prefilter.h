// The literal prefilter of a whole rule set: one scan per block tells every
// phrase and density rule of a run which of its patterns may match there, so
// a block is read once for all rules instead of once per rule.
//
// A SetPrefilter belongs to a RuleSet, is immutable and is shared by copies
// of the set and by every run. A BlockFilter belongs to one run: the rule
// objects of that run share it on the run's thread, and it remembers the scan
// of the last block asked about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "brevix/core/types.h"
#include "engines/prefilter.h"

namespace brevix::core {

namespace drafting {
struct RunCache;
}

class CompiledRule;

namespace engines {

class SetPrefilter {
 public:
  // The prefilter over the patterns of a set's compiled rules, one per entry
  // in entry order. A null entry (a rule that did not build) contributes no
  // pattern.
  static std::shared_ptr<const SetPrefilter> build(const std::vector<const CompiledRule*>& rules);

  // Where the patterns of entry `i` start in the set's numbering.
  std::size_t offset(std::size_t i) const { return offsets_[i]; }
  const Prefilter& prefilter() const { return prefilter_; }

 private:
  Prefilter prefilter_;
  std::vector<std::size_t> offsets_;
};

class BlockFilter {
 public:
  explicit BlockFilter(std::shared_ptr<const SetPrefilter> set) : set_(std::move(set)) {}

  // One flag per pattern of the set: 1 when it may match in text[range]. The
  // pointer stays valid until the next call.
  const std::uint8_t* scan(std::string_view text, TextRange range);

 private:
  std::shared_ptr<const SetPrefilter> set_;
  const char* last_text_ = nullptr;
  std::optional<TextRange> last_range_;
  std::vector<std::uint8_t> may_run_;
};

// How a rule object of a run reaches the run's shared filter.
struct RunLink {
  std::shared_ptr<BlockFilter> filter;  // null: the rule filters on its own
  std::size_t offset = 0;               // its first pattern in the filter's numbering
  // What the structure engine's rules of the run share; null: each computes
  // its own.
  std::shared_ptr<drafting::RunCache> drafting;
};

}  // namespace engines
}  // namespace brevix::core
