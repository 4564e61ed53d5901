// The projection's state machine, shared by the projection and the
// tracked-change writer so that both number text elements and compute their
// text in exactly the same way.
#pragma once

#include <optional>

#include "brevix/docx/extract.h"
#include "xml_reader.h"

namespace brevix::docx::detail {

class TextCollector {
 public:
  // Feeds one event. Returns the ordinal of the text element recorded at this
  // event (at its end tag, or at an empty text element), if any. A text
  // element nested inside another is part of the outer one's content and is
  // not recorded itself, so entries stay in order and apart.
  std::optional<std::uint64_t> feed(const XmlView& e);

  Projection& projection() { return proj_; }

 private:
  Projection proj_;
  std::uint64_t t_depth_ = 0;  // text elements open, counting nested ones
  bool in_t_ = false;
  std::uint64_t t_start_ = 0;
};

}  // namespace brevix::docx::detail
