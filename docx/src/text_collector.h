// The projection's state machine, shared by the projection and the
// tracked-change writer so that both number text elements and compute their
// text in exactly the same way.
#pragma once

#include <optional>
#include <string>

#include "brevix/docx/extract.h"
#include "shown.h"
#include "xml_reader.h"

namespace brevix::docx::detail {

class TextCollector {
 public:
  // What is kept beside the ordinals and the text's length: the whole text
  // and one RunText per text element (the projection), the text only, the
  // RunTexts only, or nothing more (a reader that needs only where
  // paragraphs start).
  enum class Keep : std::uint8_t { Everything, Text, Runs, Length };

  explicit TextCollector(Keep keep = Keep::Everything)
      : keep_text_(keep == Keep::Everything || keep == Keep::Text),
        keep_runs_(keep == Keep::Everything || keep == Keep::Runs) {}

  // Feeds one event. Returns the ordinal of the text element recorded at this
  // event (at its end tag, or at an empty text element), if any. A text
  // element nested inside another is part of the outer one's content and is
  // not recorded itself, so entries stay in order and apart. Content Word
  // does not show (see ShownFilter) adds nothing: no text, no paragraph
  // end, no text element.
  std::optional<std::uint64_t> feed(const XmlView& e);

  // Whether the event fed last lies in content Word shows.
  bool shown() const { return shown_; }

  // The projection so far: its text and runs are empty unless kept.
  Projection& projection() { return proj_; }

  // The length of the projected text so far, in bytes.
  std::uint64_t size() const { return size_; }

  // The projected text of the text element whose ordinal feed() returned
  // last (valid until the next feed).
  std::string_view element_text() const;

 private:
  void append(std::string_view s);
  void append_sanitized(std::string_view s);

  bool keep_text_;
  bool keep_runs_;
  ShownFilter filter_;
  bool shown_ = true;
  Projection proj_;
  std::uint64_t size_ = 0;
  std::uint64_t ordinals_ = 0;  // text elements recorded
  std::uint64_t t_depth_ = 0;   // text elements open, counting nested ones
  bool in_t_ = false;
  std::uint64_t t_start_ = 0;
  std::string element_;  // the open or last text element's text, unless the text is kept
};

}  // namespace brevix::docx::detail
