/*
 * Pins the text and element positions the projection gives for Word markup, and the messages it
 * fails with. The Project tests hand over bare XML and, for the tables of body fragments, compare
 * both the text and the list of runs. The Extract tests go through whole archives, so they also
 * cover finding the main part by its relationships and content type. Messages are compared in
 * full, line and column included.
 */
#include <gtest/gtest.h>

#include "brevix/docx/extract.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::document_xml;

// One body fragment and what it must project to. A run is a text element's ordinal and its
// half-open byte range in the text: {1, 7, 12} is the second element, from byte 7 up to but not
// including byte 12.
struct ProjectCase {
  const char* name;
  std::string body;
  std::string text;
  std::vector<RunText> runs;
};

// A paragraph end adds two line feeds that belong to no run, so after "Hello" the next element
// starts at 5 + 2 = 7. Ranges count resolved characters, not markup. The self-closing paragraph
// after the table adds nothing, while a tab definition in paragraph properties does add a tab,
// which is why the first run of that case starts at byte 1.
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
    // Ends the test when there is no result, as the lines below dereference it.
    ASSERT_TRUE(p) << p.error().render();
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->runs, c.runs);
  }
}

// Markup compatibility: the namespaces a branch or an element names, bound
// where they are used.
constexpr const char* kMc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
// The cases below treat this namespace as known, so a Choice requiring it can win; urn:x serves as
// the unknown one.
constexpr const char* kWps = "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";

// Hidden content must leave no text, no break and no ordinal. In the first case two hidden runs
// sit between shown ones, yet the shown elements are numbered 0, 1 and 2 and their ranges touch at
// 5 and 9.
TEST(Project, LeavesOutWhatWordDoesNotShow) {
  const std::string mc = kMc;
  const std::string wps = kWps;
  // A text box written twice, as Word writes it: a Choice requiring NEEDS
  // and a Fallback, each holding one paragraph.
  const auto text_box = [&](std::string needs, std::string declarations) {
    // The inner paragraph ends before the outer one's last run: "choice" fills 0 to 6, its
    // paragraph end 6 to 8, and "after" starts at 8. With "fallback" it starts at 10.
    return "<w:p><w:r><mc:AlternateContent " + mc + " " + declarations + "><mc:Choice Requires=\"" + needs +
           "\"><w:p><w:r><w:t>choice</w:t></w:r></w:p></mc:Choice><mc:Fallback><w:p><w:r><w:t>fallback</w:t>"
           "</w:r></w:p></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after</w:t></w:r></w:p>";
  };
  // A Choice wins only if every namespace it requires is known. Ignorable names prefixes but acts
  // on the namespace they are bound to, so y:other is left out because y is bound to urn:x as
  // well. It does not reach past the element carrying it: the second paragraph's x:t is read as
  // "outside", at 12 to 19, after the 10 bytes of "known seen" and a paragraph end.
  const ProjectCase cases[] = {
      {"hidden runs: vanish and specVanish, unless switched off",
       "<w:p><w:r><w:t>Seen </w:t></w:r><w:r><w:rPr><w:b/><w:vanish/></w:rPr><w:t>hidden </w:t><w:br/></w:r>"
       "<w:r><w:rPr><w:specVanish w:val=\"true\"/></w:rPr><w:t>gone </w:t></w:r>"
       "<w:r><w:rPr><w:vanish w:val=\"false\"/></w:rPr><w:t>and </w:t></w:r>"
       "<w:r><w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>shown</w:t></w:r></w:p>",
       "Seen and shown\n\n",
       {{0, 0, 5}, {1, 5, 9}, {2, 9, 14}}},
      {"vanish elsewhere hides no run: the paragraph mark, a former formatting",
       "<w:p><w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr><w:r><w:rPr><w:rPrChange w:id=\"1\" w:author=\"a\"><w:rPr>"
       "<w:vanish/></w:rPr></w:rPrChange></w:rPr><w:t>kept</w:t></w:r></w:p>",
       "kept\n\n",
       {{0, 0, 4}}},
      {"a hidden run hides a text box it holds",
       "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:drawing><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p>"
       "</w:txbxContent></w:drawing></w:r><w:r><w:t>x</w:t></w:r></w:p>",
       "x\n\n",
       {{0, 0, 1}}},
      {"moved-away and deleted text is left out, moved-to text kept",
       "<w:p><w:moveFrom w:id=\"1\" w:author=\"a\"><w:r><w:t>moved </w:t></w:r></w:moveFrom>"
       "<w:del w:id=\"2\" w:author=\"a\"><w:r><w:t>gone </w:t></w:r></w:del>"
       "<w:moveTo w:id=\"3\" w:author=\"a\"><w:r><w:t>arrived</w:t></w:r></w:moveTo></w:p>",
       "arrived\n\n",
       {{0, 0, 7}}},
      {"a Choice this reader knows", text_box("wps", wps), "choice\n\nafter\n\n", {{0, 0, 6}, {1, 8, 13}}},
      {"a Choice requiring an unknown namespace gives way to the Fallback",
       text_box("x", "xmlns:x=\"urn:x\""), "fallback\n\nafter\n\n", {{0, 0, 8}, {1, 10, 15}}},
      {"a Choice requiring a known and an unknown namespace", text_box("wps x", wps + " xmlns:x=\"urn:x\""),
       "fallback\n\nafter\n\n", {{0, 0, 8}, {1, 10, 15}}},
      {"a Choice requiring an undeclared prefix", text_box("nowhere", ""), "fallback\n\nafter\n\n",
       {{0, 0, 8}, {1, 10, 15}}},
      {"the first Choice known wins; later branches are left out",
       "<w:p><mc:AlternateContent " + mc + " " + wps + " xmlns:x=\"urn:x\"><mc:Choice Requires=\"x\"><w:r>"
       "<w:t>one</w:t></w:r></mc:Choice><mc:Choice Requires=\"wps\"><w:r><w:t>two</w:t></w:r></mc:Choice>"
       "<mc:Choice Requires=\"wps\"><w:r><w:t>three</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>four</w:t>"
       "</w:r></mc:Fallback></mc:AlternateContent></w:p>",
       "two\n\n",
       {{0, 0, 3}}},
      {"elements of an ignorable namespace this reader does not know are left out",
       "<w:p " + mc + " xmlns:x=\"urn:x\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
       "mc:Ignorable=\"x w14\"><x:note><w:r><w:t>unseen </w:t></w:r></x:note><w14:known><w:r><w:t>known "
       "</w:t></w:r></w14:known><y:other xmlns:y=\"urn:x\"><w:r><w:t>also unseen </w:t></w:r></y:other>"
       "<x:t>unseen</x:t><x:br/><w:r><w:t>seen</w:t></w:r></w:p><w:p xmlns:x=\"urn:x\"><x:r><x:t>outside"
       "</x:t></x:r></w:p>",
       "known seen\n\noutside\n\n",
       {{0, 0, 6}, {1, 6, 10}, {2, 12, 19}}},
      {"ProcessContent reads an ignored element's content",
       "<w:p " + mc + " xmlns:x=\"urn:x\" mc:Ignorable=\"x\" mc:ProcessContent=\"x:wrap\"><x:wrap><w:r>"
       "<w:t>wrapped</w:t></w:r></x:wrap><x:other><w:r><w:t>unseen</w:t></w:r></x:other></w:p>",
       "wrapped\n\n",
       {{0, 0, 7}}},
      {"Ignorable takes no effect under another namespace's prefix",
       "<w:p xmlns:mc=\"urn:not-mc\" xmlns:x=\"urn:x\" mc:Ignorable=\"x\"><x:r><x:t>read</x:t></x:r></w:p>",
       "read\n\n",
       {{0, 0, 4}}},
  };
  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = project(document_xml(c.body));
    ASSERT_TRUE(p) << p.error().render();
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->runs, c.runs);
  }
}

// Input is passed without the document wrapper, so columns count from the start of the literal. In
// the first case the closing tag starts at byte 17 and the parser points past its two opening
// characters, at byte 19, shown as column 20. The type declaration fails at its opening bracket,
// column 13, before the entity inside it is read.
TEST(Project, RefusesMalformedXml) {
  std::string deep;
  // No element is closed, so the depth limit must trip before the input ends or the message would
  // differ. The 1001st tag ends after 1001 * 3 = 3003 bytes, shown as column 3004.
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
  // The depth check refuses only counts above 1000, so one more level would fail. The end tags
  // matter: without them the input would be refused as unfinished.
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

  // With no package relationships the main part is looked for under its usual name, hence
  // word/document.xml in the message.
  auto missing = extract(testing::make_zip({{"[Content_Types].xml", testing::kContentTypes}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "not a Word document: missing word/document.xml");

  // \xC3 opens a two-byte sequence and the next byte is no continuation. The message names the
  // part and has no line or column, unlike an error from the XML parser.
  auto not_utf8 = extract(testing::make_zip({{"word/document.xml", "<d>\xC3</d>"}}));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().render(), "malformed document.xml: word/document.xml is not valid UTF-8");

  auto not_zip = extract("plain text");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().render(), "not a valid .docx (zip) file: Not a zip archive");
}

TEST(Extract, ReadsTheMainPartThePackageRelationshipsName) {
  const std::string main = document_xml("<w:p><w:r><w:t>Shown</w:t></w:r></w:p>");
  // Stored under the usual name, so a reader that skips the relationships gives "Decoy" instead of
  // "Shown".
  const std::string decoy = document_xml("<w:p><w:r><w:t>Decoy</w:t></w:r></w:p>");
  // `package_rels` adds the closing tag. Used alone, the head is an unfinished document of 84
  // bytes, which gives the error at column 85 in the last failing case.
  const std::string rels_head =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const auto package_rels = [&](std::string relationships) { return rels_head + relationships + "</Relationships>"; };
  const auto office = [](std::string target, std::string type_base =
                                                  "http://schemas.openxmlformats.org/officeDocument/2006/") {
    return "<Relationship Id=\"rId1\" Type=\"" + type_base + "relationships/officeDocument\" Target=\"" + target +
           "\"/>";
  };
  // Content types whose Default for ".xml" is the main document type.
  std::string main_types = testing::kContentTypes;
  // 15 is the length of "application/xml". That text must occur in the shared content types, or
  // `find` gives npos and `replace` throws.
  main_types.replace(main_types.find("application/xml"), 15,
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // The main part is stored with a capital M, so a target spelled main2.xml also tests that letter
  // case is ignored.
  const auto with_rels = [&](std::string rels, std::string types = testing::kContentTypes) {
    return testing::make_zip({{"[Content_Types].xml", types},
                              {"_rels/.rels", rels},
                              {"word/document.xml", decoy},
                              {"word/Main2.xml", main}});
  };
  const std::pair<std::string, std::string> cases[] = {
      {testing::make_docx_at("word/main2.xml", main, decoy), "Shown\n\n"},
      // Absolute, another letter case, the strict type; the content type
      // by the part's extension.
      {with_rels(package_rels(office("/WORD/main2.xml", "http://purl.oclc.org/ooxml/officeDocument/")), main_types),
       "Shown\n\n"},
      // No package relationships: the usual name.
      {testing::make_zip({{"word/document.xml", decoy}, {"word/main2.xml", main}}), "Decoy\n\n"},
      // No content types to check against.
      {testing::make_zip({{"_rels/.rels", package_rels(office("word/Main2.xml"))},
                          {"word/document.xml", decoy},
                          {"word/Main2.xml", main}}),
       "Shown\n\n"},
  };
  for (const auto& [bytes, text] : cases) {
    auto got = extract(bytes);
    ASSERT_TRUE(got) << got.error().render();
    EXPECT_EQ(*got, text);
  }

  // A relationships part that names no main document is an error, with no fall back to the usual
  // name. 13 is the length of the tag's opening up to the end of the element name, where the
  // attribute is inserted. word/styles.xml and word/main2.bin are not in the archive either, yet
  // the content type is reported, so that check comes first; word/nowhere.xml passes it through
  // `main_types` and then fails as missing.
  const std::pair<std::string, std::string> errors[] = {
      {with_rels(package_rels("")),
       "not a Word document: missing the main document relationship in _rels/.rels"},
      {with_rels(package_rels(office("../main.xml"))),
       "xml error: _rels/.rels: the main document relationship's target \"../main.xml\" is not a part of the "
       "package; open and save the document in Word, then try again"},
      {with_rels(package_rels(office("word/Main2.xml").insert(13, " TargetMode=\"External\""))),
       "xml error: _rels/.rels: the main document relationship's target \"word/Main2.xml\" is not a part of the "
       "package; open and save the document in Word, then try again"},
      {with_rels(package_rels(office("word/nowhere.xml")), main_types),
       "not a Word document: missing word/nowhere.xml"},
      {with_rels(package_rels(office("word/styles.xml"))),
       "xml error: [Content_Types].xml gives the main document part word/styles.xml the content type "
       "\"application/xml\", not that of a Word document; open and save the document in Word, then try again"},
      {with_rels(package_rels(office("word/main2.bin"))),
       "xml error: [Content_Types].xml gives the main document part word/main2.bin no content type, not that of "
       "a Word document; open and save the document in Word, then try again"},
      {with_rels(rels_head), "malformed document.xml: _rels/.rels: no element found (line 1, column 85)"},
  };
  for (const auto& [bytes, message] : errors) {
    auto got = extract(bytes);
    // The expected message labels the failing case, as no trace is set here.
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error().render(), message);
  }
}

}  // namespace
}  // namespace brevix::docx
