#include <gtest/gtest.h>

#include "brevix/docx/extract.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::document_xml;

struct ProjectCase {
  const char* name;
  std::string body;
  std::string text;
  std::vector<RunText> runs;
};

TEST(Project, PlacesEveryTextElement) {
  const ProjectCase cases[] = {
      {"two paragraphs",
       "<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>world</w:t></w:r></w:p>",
       "Hello\n\nworld\n\n",
       {{0, 0, 5}, {1, 7, 12}}},
      {"three abutting runs",
       "<w:p><w:r><w:t>The </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>very </w:t></w:r>"
       "<w:r><w:t>best</w:t></w:r></w:p>",
       "The very best\n\n",
       {{0, 0, 4}, {1, 4, 9}, {2, 9, 13}}},
      {"a tab between letters belongs to no element",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>",
       "a\tb\n\n",
       {{0, 0, 1}, {1, 2, 3}}},
      {"an empty text element takes an ordinal",
       "<w:p><w:r><w:t/></w:r><w:r><w:t></w:t></w:r><w:r><w:t>x</w:t></w:r></w:p>",
       "x\n\n",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}}},
      {"entities are resolved",
       "<w:p><w:r><w:t>A &amp; B &lt;&#x43;&#68;&gt;</w:t></w:r><w:r><w:t>!</w:t></w:r></w:p>",
       "A & B <CD>!\n\n",
       {{0, 0, 10}, {1, 10, 11}}},
      {"deleted text is absent, inserted text present",
       "<w:p><w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>old</w:delText></w:r></w:del>"
       "<w:ins w:id=\"2\" w:author=\"a\"><w:r><w:t>new</w:t></w:r></w:ins></w:p>",
       "new\n\n",
       {{0, 0, 3}}},
      {"breaks, carriage returns and tabs anywhere",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:br w:type=\"page\"/></w:r></w:p>",
       "\ta\nb\n\n\n\n",
       {{0, 1, 2}, {1, 3, 4}}},
      {"tables: each cell paragraph ends with its own break",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B1</w:t></w:r>"
       "</w:p></w:tc></w:tr></w:tbl><w:p/>",
       "A1\n\nB1\n\n",
       {{0, 0, 2}, {1, 4, 6}}},
      {"field instructions and comments are skipped, CDATA kept",
       "<w:p><w:r><w:instrText> PAGE </w:instrText></w:r><!-- note --><w:r><w:t>a<![CDATA[<b>]]></w:t></w:r></w:p>",
       "a<b>\n\n",
       {{0, 0, 4}}},
      {"white space is kept as written", "<w:p><w:r><w:t xml:space=\"preserve\">  two  </w:t></w:r></w:p>",
       "  two  \n\n",
       {{0, 0, 7}}},
      {"any prefix: the local name counts",
       "<w:p><x:r xmlns:x=\"urn:x\"><x:t>hi</x:t></x:r></w:p>",
       "hi\n\n",
       {{0, 0, 2}}},
      {"a text element nested in another is part of it",
       "<w:p><w:r><w:t>ab<w:t/>c<w:t>d</w:t>e</w:t><w:t>f</w:t></w:r></w:p>",
       "abcdef\n\n",
       {{0, 0, 5}, {1, 5, 6}}},
      {"an empty body", "", "", {}},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = project(document_xml(c.body));
    ASSERT_TRUE(p) << p.error().render();
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->runs, c.runs);
  }
}

TEST(Project, RefusesMalformedXml) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "<a>";
  const std::pair<std::string, std::string> cases[] = {
      {"<w:document><w:p></w:document>", "malformed document.xml: mismatched tag (line 1, column 20)"},
      {"<a>&bogus;</a>", "malformed document.xml: undefined entity (line 1, column 4)"},
      {"", "malformed document.xml: no element found (line 1, column 1)"},
      {"<!DOCTYPE d [<!ENTITY x \"y\">]><d>&x;</d>",
       "malformed document.xml: document type declarations are not allowed (line 1, column 13)"},
      {"<a>\xFF</a>", "malformed document.xml: not well-formed (invalid token) (line 1, column 4)"},
      // Nesting past the limit stops the read at the element that passes it.
      {deep, "malformed document.xml: elements nested more than 1000 levels deep (line 1, column 3004)"},
  };
  for (const auto& [xml, message] : cases) {
    auto p = project(xml);
    ASSERT_FALSE(p) << xml;
    EXPECT_EQ(p.error().render(), message);
  }
}

// At the limit is fine: the document below nests exactly 1000 elements.
TEST(Project, ReadsNestingUpToTheLimit) {
  std::string xml;
  for (int i = 0; i < 1000; ++i) xml += "<a>";
  for (int i = 0; i < 1000; ++i) xml += "</a>";
  auto p = project(xml);
  EXPECT_TRUE(p) << p.error().render();
}

TEST(Extract, ReturnsTheTextOrTheError) {
  auto text = extract(testing::make_docx(document_xml("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>")));
  ASSERT_TRUE(text) << text.error().render();
  EXPECT_EQ(*text, "Hello\n\n");

  auto missing = extract(testing::make_zip({{"[Content_Types].xml", testing::kContentTypes}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "not a Word document: missing word/document.xml");

  auto not_utf8 = extract(testing::make_zip({{"word/document.xml", "<d>\xC3</d>"}}));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().render(), "malformed document.xml: word/document.xml is not valid UTF-8");

  auto not_zip = extract("plain text");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().render(), "not a valid .docx (zip) file: Not a zip archive");
}

}  // namespace
}  // namespace brevix::docx
