#include "brevix/docx/numbering.h"

#include <gtest/gtest.h>

#include "brevix/docx/extract.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::make_zip;
using testing::ZipEntry;

TEST(LevelText, FormatsEveryNumberStyle) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> counters;
    std::vector<std::string> formats;
    const char* expected;
  };
  const Case cases[] = {
      {"%1.", {4}, {"decimal"}, "4."},
      {"%1.%2.", {4, 2}, {"decimal", "decimal"}, "4.2."},
      {"%1.%2(%3)", {1, 3, 2}, {"decimal", "decimal", "lowerLetter"}, "1.3(b)"},
      {"(%1)", {27}, {"lowerLetter"}, "(aa)"},
      {"%1)", {3}, {"upperLetter"}, "C)"},
      {"(%1)", {4}, {"lowerRoman"}, "(iv)"},
      {"Article %1", {9}, {"upperRoman"}, "Article IX"},
      {"%1", {7}, {"decimalZero"}, "07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_level_text(c.text, c.counters, c.formats), c.expected) << c.text;
  }
  EXPECT_FALSE(format_level_text("%1", {1}, {"bullet"}));
  EXPECT_FALSE(format_level_text("%2.", {1}, {"decimal"}));
}

std::string numbering_xml() {
  auto lvl = [](int i, const char* fmt, const char* text, int start = 1) {
    return "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"" + std::to_string(start) +
           "\"/><w:numFmt w:val=\"" + fmt + "\"/><w:lvlText w:val=\"" + text + "\"/></w:lvl>";
  };
  return std::string("<?xml version=\"1.0\"?><w:numbering xmlns:w=\"") + testing::kWordNs + "\">" +
         "<w:abstractNum w:abstractNumId=\"0\">" + lvl(0, "decimal", "%1.") +
         lvl(1, "decimal", "%1.%2.") + lvl(2, "lowerLetter", "(%3)") + "</w:abstractNum>" +
         "<w:abstractNum w:abstractNumId=\"1\">" + lvl(0, "bullet", "\xEF\x82\xB7") +
         "</w:abstractNum>" +
         "<w:abstractNum w:abstractNumId=\"2\">" + lvl(0, "upperRoman", "ARTICLE %1") +
         "</w:abstractNum>" +
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
         "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
         "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num></w:numbering>";
}

std::string styles_xml() {
  return std::string("<?xml version=\"1.0\"?><w:styles xmlns:w=\"") + testing::kWordNs + "\">" +
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:pPr><w:numPr>"
         "<w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style></w:styles>";
}

std::string para(const std::string& text, int num = 0, int ilvl = 0, const char* style = nullptr) {
  std::string ppr;
  if (num || style) {
    ppr = "<w:pPr>";
    if (style) ppr += std::string("<w:pStyle w:val=\"") + style + "\"/>";
    if (num) {
      ppr += "<w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
             std::to_string(num) + "\"/></w:numPr>";
    }
    ppr += "</w:pPr>";
  }
  return "<w:p>" + ppr + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

TEST(ListLabels, CountsLevelsRestartsAndStyles) {
  const std::string body = para("Definitions", 0, 0, "Heading1") + para("Fees", 1, 0) +
                           para("Invoices", 1, 1) + para("Late", 1, 2) + para("Disputes", 1, 2) +
                           para("Taxes", 1, 1) + para("Plain") + para("Item", 2, 0) +
                           para("Term", 1, 0) + para("Renewal", 1, 1) +
                           para("General", 0, 0, "Heading1");
  const std::string bytes = make_zip({{"[Content_Types].xml", testing::kContentTypes},
                                      {"word/document.xml", testing::document_xml(body)},
                                      {"word/numbering.xml", numbering_xml()},
                                      {"word/styles.xml", styles_xml()}});
  auto labels = list_labels(bytes);
  ASSERT_TRUE(labels) << labels.error().render();
  auto text = extract(bytes);
  ASSERT_TRUE(text);
  std::vector<std::string> got;
  for (const core::ListLabel& l : *labels) {
    got.push_back(l.label + " " + text->substr(l.at, text->find('\n', l.at) - l.at));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ARTICLE I Definitions", "1. Fees", "1.1. Invoices",
                                           "(a) Late", "(b) Disputes", "1.2. Taxes", "2. Term",
                                           "2.1. Renewal", "ARTICLE II General"}));
}

TEST(ListLabels, NoNumberingPartMeansNoLabels) {
  const std::string bytes =
      make_zip({{"[Content_Types].xml", testing::kContentTypes},
                {"word/document.xml", testing::document_xml(para("Fees", 1, 0))}});
  auto labels = list_labels(bytes);
  ASSERT_TRUE(labels);
  EXPECT_TRUE(labels->empty());
}

TEST(ListLabels, FollowTheMainPartsRelationshipsAndWhatWordShows) {
  // The main part is word/main2.xml; its relationships name the numbering
  // part word/lists/n.xml. The word/numbering.xml beside it numbers in
  // capital romans, and is not Word's. Of the text box written twice only
  // the Choice counts.
  const std::string mc =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">";
  const std::string body = para("Fees", 1, 0) + mc + "<mc:Choice Requires=\"wps\">" + para("Boxed", 1, 0) +
                           "</mc:Choice><mc:Fallback>" + para("Boxed", 1, 0) + "</mc:Fallback></mc:AlternateContent>" +
                           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                           "<w:r><w:rPr><w:vanish/></w:rPr><w:t>Hidden</w:t></w:r></w:p>" +
                           para("Taxes", 1, 0);
  std::string roman = numbering_xml();
  roman.replace(roman.find("\"decimal\""), 9, "\"upperRoman\"");
  std::string rels = testing::kDocumentRels;
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/numbering\" Target=\"lists/n.xml\"/>");
  const std::string bytes = testing::make_docx_at(
      "word/main2.xml", testing::document_xml(body), testing::document_xml(""),
      {{"word/lists/n.xml", numbering_xml()}, {"word/numbering.xml", roman}}, rels);
  auto labels = list_labels(bytes);
  ASSERT_TRUE(labels) << labels.error().render();
  auto text = extract(bytes);
  ASSERT_TRUE(text);
  std::vector<std::string> got;
  for (const core::ListLabel& l : *labels) {
    got.push_back(l.label + " " + text->substr(l.at, text->find('\n', l.at) - l.at));
  }
  // A paragraph whose runs are all hidden still shows its number before an
  // empty line, as Word shows it.
  EXPECT_EQ(got, (std::vector<std::string>{"1. Fees", "2. Boxed", "3. ", "4. Taxes"}));
}

}  // namespace
}  // namespace brevix::docx
