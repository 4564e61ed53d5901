#include "engines/set_prefilter.h"

#include "brevix/core/rule_set.h"
#include "engines/factory.h"

namespace brevix::core::engines {

std::shared_ptr<const SetPrefilter> SetPrefilter::build(const std::vector<RuleEntry>& entries) {
  auto out = std::make_shared<SetPrefilter>();
  std::vector<std::optional<std::vector<std::string>>> all;
  for (const RuleEntry& e : entries) {
    out->offsets_.push_back(all.size());
    if (!e.compiled) continue;
    for (auto& lits : e.compiled->literals()) all.push_back(std::move(lits));
  }
  out->prefilter_ = Prefilter(all);
  return out;
}

const std::uint8_t* BlockFilter::scan(std::string_view text, TextRange range) {
  if (last_text_ != text.data() || last_range_ != range) {
    set_->prefilter().scan(slice(text, range), may_run_);
    last_text_ = text.data();
    last_range_ = range;
  }
  return may_run_.data();
}

}  // namespace brevix::core::engines
