/*
 * Turns arbitrary bytes into text XML 1.0 can carry. Cleaning and escaping share one loop that
 * drops disallowed characters and replaces broken bytes. Both therefore keep the same characters,
 * and differ only in the references escaping adds.
 */
#include "brevix/docx/xml_escape.h"

#include "brevix/core/text.h"

namespace brevix::docx {

bool xml_char_allowed(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

namespace {

// Calls `put(cp, bytes)` for each character of `s` that XML 1.0 allows, in
// order, with U+FFFD for each byte that is not part of well-formed UTF-8.
template <typename Put>
void for_each_xml_char(std::string_view s, Put put) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Takes the longest well-formed stretch, then steps over one bad byte and looks again:
    // "a\xFF\xFE" gives a and two U+FFFD.
    const std::size_t bad = core::first_invalid_utf8(s.substr(i));
    const std::size_t good_end = bad == std::string_view::npos ? s.size() : i + bad;
    while (i < good_end) {
      const core::Decoded d = core::decode_utf8(s, i);
      if (xml_char_allowed(d.cp)) put(d.cp, s.substr(i, d.len));
      i += d.len;
    }
    if (i < s.size()) {
      put(U'\uFFFD', std::string_view("\xEF\xBF\xBD"));
      ++i;
    }
  }
}

}  // namespace

std::string xml_clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_xml_char(s, [&](char32_t, std::string_view bytes) { out += bytes; });
  return out;
}

std::string xml_escape(std::string_view s, XmlPlace place) {
  const bool attribute = place == XmlPlace::Attribute;
  std::string out;
  out.reserve(s.size());
  for_each_xml_char(s, [&](char32_t cp, std::string_view bytes) {
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += place == XmlPlace::Text ? "'" : "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      // A parser turns a literal carriage return into a line feed, so it is written as a reference
      // in text too.
      case '\r':
        out += "&#13;";
        break;
      // In an attribute a parser would read a literal line feed or tab as a space.
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += bytes;
    }
  });
  return out;
}

}  // namespace brevix::docx
