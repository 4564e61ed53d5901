// The projection's state machine, shared by the projection and the
// tracked-change writer so that both number text elements and compute their
// text in exactly the same way.
#pragma once

#include <optional>

#include "brevix/docx/project.h"
#include "xml_reader.h"

namespace brevix::docx::detail {

class TextCollector {
 public:
  // Feeds one event. Returns the ordinal of the text element recorded at this
  // event (at its end tag, or at an empty text element), if any.
  std::optional<std::uint64_t> feed(const XmlView& e);

  Projection& projection() { return proj_; }

 private:
  Projection proj_;
  bool in_t_ = false;
  std::uint64_t t_start_ = 0;
};

}  // namespace brevix::docx::detail
