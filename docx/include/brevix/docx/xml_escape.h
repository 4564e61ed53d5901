// Text made safe to write into XML: the one escaper of the Word writer
// (tracked changes, comments, relationships, content types) and of the
// command line's Checkstyle report.
#pragma once

#include <string>
#include <string_view>

namespace brevix::docx {

// Where the escaped text goes. In an attribute value a tab, line feed or
// carriage return written as itself would be read back as a space, so there
// they are written as character references.
enum class XmlPlace {
  Text,                   // character data, the apostrophe as written
  TextWithApostrophes,    // character data, the apostrophe as "&apos;" (runs of tracked changes)
  Attribute,              // an attribute value
};

// `s` as XML 1.0 character data or an attribute value (between double or
// single quotes): "&", "<", ">" and '"' escaped, "'" as the place says, a
// carriage return
// written as "&#13;" (a reader would otherwise drop it), a byte that is not
// part of well-formed UTF-8 replaced by U+FFFD, and a character XML 1.0 cannot
// hold (controls other than tab, line feed and carriage return; U+FFFE,
// U+FFFF) left out. Pure; safe on any thread.
std::string xml_escape(std::string_view s, XmlPlace place = XmlPlace::Text);

// `s` as well-formed UTF-8 holding only characters XML 1.0 allows, not
// escaped: what xml_escape writes, before the escapes.
std::string xml_clean(std::string_view s);

// True for a code point XML 1.0 allows in a document.
bool xml_char_allowed(char32_t cp);

}  // namespace brevix::docx
