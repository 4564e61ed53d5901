#include "brevix/docx/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace brevix::docx {
namespace {

// What XML cannot hold as written, and what it can: every output must parse
// back to the input's characters (less those XML 1.0 forbids).
TEST(XmlEscape, WritesOnlyWhatXmlCanHold) {
  struct Case {
    std::string in;
    std::string text;       // as character data
    std::string attribute;  // as an attribute value
  };
  const Case cases[] = {
      {"a & <b> \"c\" 'd'", "a &amp; &lt;b&gt; &quot;c&quot; 'd'",
       "a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;"},
      // White space a reader would change: CR dropped by line-end handling,
      // and in attributes TAB and LF turned into spaces.
      {"a\r\nb\tc", "a&#13;\nb\tc", "a&#13;&#10;b&#9;c"},
      // Controls XML 1.0 forbids are left out.
      {std::string("x\x00y\x01z\x1F\x7F", 7), "xyz\x7F", "xyz\x7F"},
      // U+FFFE and U+FFFF are not characters; U+FFFD and the planes above are.
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      // The edges of the allowed ranges.
      {"\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      // Bytes that are not well-formed UTF-8 each become U+FFFD: a stray
      // continuation, an overlong form, a truncated sequence, 0xFF.
      {"a\x80" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xml_escape(c.in), c.text);
    // The apostrophe is the only difference between the two kinds of text.
    std::string with_apostrophes = c.text;
    for (std::size_t at; (at = with_apostrophes.find('\'')) != std::string::npos;) {
      with_apostrophes.replace(at, 1, "&apos;");
    }
    EXPECT_EQ(xml_escape(c.in, XmlPlace::TextWithApostrophes), with_apostrophes);
    EXPECT_EQ(xml_escape(c.in, XmlPlace::Attribute), c.attribute);
  }
}

}  // namespace
}  // namespace brevix::docx
