// What Word shows of a document part: told event by event, so that the
// readers of the text (the projection, the tracked-change writer, list
// numbering) leave out exactly the same content.
//
// Left out, each with everything inside it:
//   - a run whose own properties (the run's direct w:rPr) hold w:vanish or
//     w:specVanish that is not switched off (w:val "false", "0" or "off"):
//     hidden text, left out from the end of those properties to the run's end;
//   - w:del and w:moveFrom: text deleted or moved away by a tracked change;
//   - of each mc:AlternateContent, every branch but one: the first
//     mc:Choice whose Requires prefixes all name namespaces this reader
//     knows (kKnownNamespaces), else the mc:Fallback, as Word picks the
//     first Choice it understands;
//   - an element in a namespace that an mc:Ignorable attribute in scope
//     lists and this reader does not know, unless an mc:ProcessContent
//     attribute in scope names it (then only the element itself is ignored,
//     which for the text is nothing).
// Elements are told apart by local name (as the projection does), the
// markup-compatibility elements and attributes by their namespace. Run
// properties held in styles are not followed. A filter is a plain value
// owned by one reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml_reader.h"

namespace brevix::docx::detail {

// The namespaces whose markup this reader knows: WordprocessingML (both
// spellings), relationships, DrawingML and its Word placement, pictures,
// math, markup compatibility, VML and its Office extensions, and the Word
// 2006-2012 extensions (wne, w14, w15, wp14, wps, wpg, wpc, a14). The later
// ones (w16se and the like) are not known: a Choice requiring one of them
// gives way to its Fallback, which for a symbol holds the symbol as text.
inline constexpr std::string_view kKnownNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://purl.oclc.org/ooxml/drawingml/main",
    "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "http://purl.oclc.org/ooxml/drawingml/picture",
    "http://schemas.openxmlformats.org/officeDocument/2006/math",
    "http://purl.oclc.org/ooxml/officeDocument/math",
    "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "urn:schemas-microsoft-com:vml",
    "urn:schemas-microsoft-com:office:office",
    "urn:schemas-microsoft-com:office:word",
    "http://schemas.microsoft.com/office/word/2006/wordml",
    "http://schemas.microsoft.com/office/word/2010/wordml",
    "http://schemas.microsoft.com/office/word/2012/wordml",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas",
    "http://schemas.microsoft.com/office/drawing/2010/main",
};

class ShownFilter {
 public:
  // Feeds one event, in document order; true when it lies in content Word
  // shows (an element left out is not shown from its start tag to its end
  // tag, both included).
  bool feed(const XmlView& e);

 private:
  enum class Kind : std::uint8_t { Other, Run, RunProps, AlternateContent };
  struct Frame {
    Kind kind = Kind::Other;
    bool hidden = false;          // Run: its properties hide it
    bool chosen = false;          // AlternateContent: a branch is taken
    std::uint32_t bindings = 0;   // namespace bindings declared here
    std::uint32_t ignorable = 0;  // ignorable namespaces declared here
    std::uint32_t processed = 0;  // ProcessContent names declared here
  };

  bool open(const XmlView& e);  // a start tag, or an empty element's; false when it is left out
  void close();                 // the innermost open element's end
  void skip_innermost();        // leaves out the innermost open element from here to its end
  void declare(const XmlView& e, Frame& f);
  bool requirements_known(std::string_view required) const;
  const std::string* resolve(std::string_view prefix) const;
  bool is_mce(std::string_view qname) const;
  bool ignored(std::string_view qname);

  std::uint64_t depth_ = 0;      // open elements
  std::uint64_t skip_from_ = 0;  // depth of the element left out, 0 for none
  std::vector<Frame> frames_;    // one per open element outside left-out content
  // Namespace bindings in scope: each prefix's namespaces, innermost last,
  // and the prefixes in the order declared (to undo them).
  std::unordered_map<std::string, std::vector<std::string>> bindings_;
  std::vector<std::string> declared_;
  // Unknown namespaces marked ignorable, and ProcessContent names
  // ("NAMESPACE LOCAL", LOCAL "*" for all), each with how often declared.
  std::unordered_map<std::string, std::uint64_t> ignorable_;
  std::vector<std::string> ignorable_declared_;
  std::unordered_map<std::string, std::uint64_t> processed_;
  std::vector<std::string> processed_declared_;
  // The last prefix ignored() looked up and its answer, until a
  // declaration changes.
  std::string cached_prefix_;
  bool cached_answer_ = false;
  bool cache_valid_ = false;
};

}  // namespace brevix::docx::detail
