/*
 * Merges the requirements of several rules into one filter, and keeps the last block's marks so
 * that asking again for that block costs no second scan.
 */
#include "engines/set_prefilter.h"

#include "engines/compiled_rule.h"

namespace brevix::core::engines {

std::shared_ptr<const SetPrefilter> SetPrefilter::build(
    const std::vector<const CompiledRule*>& rules) {
  auto out = std::make_shared<SetPrefilter>();
  std::vector<Requirement> all;
  for (const CompiledRule* rule : rules) {
    // Stored before the null check so offsets stay parallel to `rules`: two patterns, null, three
    // patterns give 0, 2, 2.
    out->offsets_.push_back(all.size());
    if (!rule) continue;
    const auto& own = rule->literals();
    all.insert(all.end(), own.begin(), own.end());
  }
  out->prefilter_ = Prefilter(all);
  return out;
}

const std::uint8_t* BlockFilter::scan(std::string_view text, TextRange range) {
  // Compares the address, not the bytes, so kept marks are valid only while that text stays
  // unchanged.
  if (last_text_ != text.data() || last_range_ != range) {
    set_->prefilter().scan(slice(text, range), may_run_);
    last_text_ = text.data();
    last_range_ = range;
  }
  return may_run_.data();
}

}  // namespace brevix::core::engines
