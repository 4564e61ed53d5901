/*
 * Checks how a list level's pattern becomes a label, first by calling format_level_text on tables
 * of patterns, then by running list_labels on small .docx packages built in memory. The helpers
 * write XML fragments for paragraphs, definitions and styles, and a zip joins them into a package.
 * Apart from the error, empty and size cases, a test reads the same bytes twice, with list_labels
 * and with extract, because a label's `at` is an offset into the extracted text. Comparing label
 * and text together therefore checks the numbering and the position at once.
 */
#include "brevix/docx/numbering.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

#include "brevix/docx/extract.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::make_zip;
using testing::ZipEntry;

// The placeholder %N takes counter and format N-1 of the two lists, counted from 0. In "%1.%2(%3)"
// with counters 1, 3, 2 the third is a lowerLetter, so 2 becomes "b" and the label "1.3(b)".
// Letters past z double: 27 is one past 26 and gives "aa".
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
    // The result is an optional, so a label that was refused compares unequal to the expected text
    // and fails the row.
    EXPECT_EQ(format_level_text(c.text, c.counters, c.formats), c.expected) << c.text;
  }
  // Two cases without a label: a bullet level has no number to show, and %2 asks for a second
  // level when only one counter is given.
  EXPECT_FALSE(format_level_text("%1", {1}, {"bullet"}));
  EXPECT_FALSE(format_level_text("%2.", {1}, {"decimal"}));
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The limits apply to what would be shown, not to the length of the pattern. The pattern of
// kMaxLabelChars / 2 times "%1." is longer than the limit, yet passes because each three bytes
// shrink to "1.". That row and the next, with one "x" more, meet the limit exactly only while
// kMaxLabelChars is even.
TEST(LevelText, BoundsEveryNumberAndLabel) {
  struct Case {
    std::string text;
    std::uint64_t counter;
    const char* format;
    // An empty optional means that no label may be given at all, not even a shortened one.
    std::optional<std::string> expected;
  };
  // A number n repeats one letter (n - 1) / 26 + 1 times, in whole division. 832 gives 31 + 1 = 32
  // letters z, and 833 would need 33 letters a, so these rows hold only while kMaxNumberChars is
  // 32. 999999999 would need over 38 million letters.
  const Case cases[] = {
      // Letters repeat past z up to kMaxNumberChars of them, then show nothing.
      {"(%1)", 832, "lowerLetter", "(" + std::string(kMaxNumberChars, 'z') + ")"},
      {"(%1)", 833, "lowerLetter", std::nullopt},
      {"%1", 999999999, "upperLetter", std::nullopt},
      {"%1", 3999, "upperRoman", "MMMCMXCIX"},
      {"%1", 4000, "lowerRoman", std::nullopt},
      // A label of kMaxLabelChars bytes is shown, one byte more is not.
      {repeat("%1.", kMaxLabelChars / 2), 1, "decimal", repeat("1.", kMaxLabelChars / 2)},
      {repeat("%1.", kMaxLabelChars / 2) + "x", 1, "decimal", std::nullopt},
      {std::string(kMaxLabelChars + 1, 'x'), 1, "decimal", std::nullopt},
      {repeat("%1", 9), 999999999, "decimal", std::nullopt},
      {repeat("%1", 100000), 7, "decimal", std::nullopt},
      {repeat("%1", 9), 999999999, "lowerLetter", std::nullopt},
  };
  for (const Case& c : cases) {
    // The failure message cuts the pattern to 40 bytes, as one of them is 200000 bytes long.
    EXPECT_EQ(format_level_text(c.text, {c.counter}, {c.format}), c.expected)
        << c.text.substr(0, 40) << " " << c.counter << " " << c.format;
  }
}

// Three definitions, each used by the list whose id is one higher: list 1 has three levels
// (decimal, decimal, letter), list 2 is a bullet and list 3 counts in capital romans. Tests rely
// on these ids, and one replaces the first "decimal" in this text, so the order of the definitions
// matters too.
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

// Heading1 names list 3 but no level, so a paragraph that has only this style must be numbered at
// level 0.
std::string styles_xml() {
  return std::string("<?xml version=\"1.0\"?><w:styles xmlns:w=\"") + testing::kWordNs + "\">" +
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:pPr><w:numPr>"
         "<w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style></w:styles>";
}

// A `num` of 0 writes no numbering of the paragraph's own, and `ilvl` is then ignored; a style may
// still number it. The text goes into the XML unescaped, so it must hold no markup characters.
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

// Eleven paragraphs give nine labels: "Plain" has no numbering and "Item" is a bullet. Neither
// disturbs list 1, which goes on to "2." at "Term". That step up to level 0 restarts level 1, so
// "Renewal" is "2.1." and not "2.3.". The headings count in a list of their own, so the second is
// "ARTICLE II" despite the list between them.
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
    // Takes the paragraph from the label's offset to the next newline. With no newline left, find
    // gives npos and substr stops at the end of the text.
    got.push_back(l.label + " " + text->substr(l.at, text->find('\n', l.at) - l.at));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ARTICLE I Definitions", "1. Fees", "1.1. Invoices",
                                           "(a) Late", "(b) Disputes", "1.2. Taxes", "2. Term",
                                           "2.1. Renewal", "ARTICLE II General"}));
}

// The paragraph refers to list 1, which nothing defines. That is a success with an empty result,
// not an error.
TEST(ListLabels, NoNumberingPartMeansNoLabels) {
  const std::string bytes =
      make_zip({{"[Content_Types].xml", testing::kContentTypes},
                {"word/document.xml", testing::document_xml(para("Fees", 1, 0))}});
  auto labels = list_labels(bytes);
  ASSERT_TRUE(labels);
  EXPECT_TRUE(labels->empty());
}

// Labels paired with the text of their paragraphs, "LABEL TEXT".
std::vector<std::string> labelled(const std::string& bytes) {
  auto labels = list_labels(bytes);
  auto text = extract(bytes);
  // An error becomes the only entry of the result, so the caller's comparison fails and prints the
  // message.
  if (!labels || !text) return {labels ? text.error().render() : labels.error().render()};
  std::vector<std::string> got;
  for (const core::ListLabel& l : *labels) {
    got.push_back(l.label + " " + text->substr(l.at, text->find('\n', l.at) - l.at));
  }
  return got;
}

// Wraps the fragments in root elements that declare the w prefix, so callers pass only what goes
// inside them.
std::string package(const std::string& body, const std::string& numbering, const std::string& styles) {
  const std::string ns = std::string(" xmlns:w=\"") + testing::kWordNs + "\"";
  return make_zip({{"[Content_Types].xml", testing::kContentTypes},
                   {"word/document.xml", testing::document_xml(body)},
                   {"word/numbering.xml", "<w:numbering" + ns + ">" + numbering + "</w:numbering>"},
                   {"word/styles.xml", "<w:styles" + ns + ">" + styles + "</w:styles>"}});
}

std::string num(int id, int abstract) {
  return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstract) +
         "\"/></w:num>";
}
std::string list_style(const char* id, int num_id) {
  return std::string("<w:style w:type=\"numbering\" w:styleId=\"") + id + "\"><w:pPr><w:numPr><w:numId w:val=\"" +
         std::to_string(num_id) + "\"/></w:numPr></w:pPr></w:style>";
}
// A definition without levels of its own: it can number a paragraph only if the link to the style
// leads to one that has them.
std::string linked(int abstract, const char* style) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(abstract) + "\"><w:numStyleLink w:val=\"" + style +
         "\"/></w:abstractNum>";
}

// A link is followed from definition to style and on to the definition behind it. List 6 uses 12,
// whose style ByNumber names list 4, which uses 10. List 7 uses 13, whose style A names list 8,
// which uses 14, whose style B leads back to list 7; such a walk must end and give no label.
TEST(ListLabels, NumberingThroughAListStyleResolvesAndLoopsEnd) {
  // Abstract 10 defines the list style "Legal"; 11 takes its levels from it
  // (found through the style's styleLink), 12 from "ByNumber" (found only
  // through the style's own numbering); 13 and 14 link to each other's
  // styles and 15 to its own; 16 names a style that does not exist.
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"10\"><w:styleLink w:val=\"Legal\"/>"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"(%2)\"/>"
      "</w:lvl></w:abstractNum>" +
      linked(11, "Legal") + linked(12, "ByNumber") + linked(13, "A") + linked(14, "B") + linked(15, "Self") +
      linked(16, "Nowhere") + num(4, 10) + num(5, 11) + num(6, 12) + num(7, 13) + num(8, 14) + num(9, 15) +
      num(10, 16);
  const std::string styles = list_style("Legal", 4) + list_style("ByNumber", 4) + list_style("A", 8) +
                             list_style("B", 7) + list_style("Self", 9);
  // Lists 5, 6 and 4 all end at definition 10, so their level 0 paragraphs read 1, 2, 3. The four
  // paragraphs of the loops and the missing style stand between them and must not advance that
  // count.
  const std::string body = para("One", 5, 0) + para("Sub", 5, 1) + para("Two", 6, 0) + para("Sub", 6, 1) +
                           para("Cycle", 7, 0) + para("Cycle", 8, 0) + para("Self", 9, 0) +
                           para("Nowhere", 10, 0) + para("Three", 4, 0);
  // Lists that take their levels from one definition count on together.
  EXPECT_EQ(labelled(package(body, numbering, styles)),
            (std::vector<std::string>{"1. One", "(a) Sub", "2. Two", "(a) Sub", "3. Three"}));
}

// An error in the numbering or styles part must fail the whole call and name that part after the
// general prefix, with the position counted within the part.
TEST(ListLabels, ErrorsNameThePartTheyAreIn) {
  const std::string numbering = "<w:abstractNum w:abstractNumId=\"0\"/>" + num(1, 0);
  const std::string deep = repeat("<w:x>", 1001);
  const std::string doctype = "<!DOCTYPE w:styles>";
  const std::string ns = std::string(" xmlns:w=\"") + testing::kWordNs + "\"";
  // Takes whole parts rather than fragments, so that a case can put a declaration before the root
  // element, leave the root open or pass bytes that are not XML. The parameter numbering_xml hides
  // the function of the same name.
  auto with = [&](const std::string& numbering_xml, const std::string& styles_xml) {
    return make_zip({{"[Content_Types].xml", testing::kContentTypes},
                     {"word/document.xml", testing::document_xml(para("Fees", 1, 0))},
                     {"word/numbering.xml", numbering_xml},
                     {"word/styles.xml", styles_xml}});
  };
  const std::string good_numbering = "<w:numbering" + ns + ">" + numbering + "</w:numbering>";
  const std::string good_styles = "<w:styles" + ns + "/>";
  // The root counts as a level, so the 1000th nested element is already the 1001st. The column
  // follows the length of the root tag: "w:styles" is three characters shorter than "w:numbering",
  // hence 5082 and 5085. The unclosed "<w:styles>" is ten characters long and fails just after
  // them, at column 11.
  const std::pair<std::string, std::string> cases[] = {
      {with("<w:numbering" + ns + ">" + deep, good_styles),
       "malformed document.xml: word/numbering.xml: elements nested more than 1000 levels deep (line 1, column 5085)"},
      {with(doctype + good_numbering, good_styles),
       "malformed document.xml: word/numbering.xml: document type declarations are not allowed (line 1, column 19)"},
      {with(good_numbering, "<w:styles" + ns + ">" + deep),
       "malformed document.xml: word/styles.xml: elements nested more than 1000 levels deep (line 1, column 5082)"},
      {with(good_numbering, doctype + good_styles),
       "malformed document.xml: word/styles.xml: document type declarations are not allowed (line 1, column 19)"},
      {with(good_numbering, "<w:styles>"),
       "malformed document.xml: word/styles.xml: no element found (line 1, column 11)"},
      {with(good_numbering, "\xFF"), "malformed document.xml: word/styles.xml is not valid UTF-8"},
  };
  for (const auto& [bytes, message] : cases) {
    auto labels = list_labels(bytes);
    ASSERT_FALSE(labels) << message;
    EXPECT_EQ(labels.error().render(), message);
  }
}

TEST(ListLabels, LabelsHoldNoMoreThanThePartAndASlack) {
  // Paragraphs as short as XML allows, each with a label of the longest
  // length: the labels would outgrow the part, so the later ones are left
  // out and the first ones kept.
  const std::string numbering = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"" +
                                std::string(kMaxLabelChars, 'x') + "\"/></w:lvl></w:abstractNum>" + num(1, 0);
  // Each paragraph takes 23 bytes. The elements have no prefix, and numId stands directly in the
  // paragraph without the usual properties around it, yet each still counts as a numbered
  // paragraph.
  const std::string document = testing::document_xml(repeat("<p><numId val=\"1\"/></p>", 4000));
  const std::string ns = std::string(" xmlns:w=\"") + testing::kWordNs + "\"";
  auto labels = list_labels(make_zip({{"[Content_Types].xml", testing::kContentTypes},
                                      {"word/document.xml", document},
                                      {"word/numbering.xml", "<w:numbering" + ns + ">" + numbering + "</w:numbering>"}}));
  ASSERT_TRUE(labels) << labels.error().render();
  // The start value is a 64-bit zero because accumulate sums in the type of its start value.
  const std::uint64_t bytes = std::accumulate(labels->begin(), labels->end(), std::uint64_t{0},
                                              [](std::uint64_t n, const core::ListLabel& l) { return n + l.label.size(); });
  EXPECT_LE(bytes, document.size() + kLabelSlack);
  // The space left over is less than one label, so labels are dropped only once the next would not
  // fit.
  EXPECT_GT(bytes, document.size() + kLabelSlack - kMaxLabelChars);
  ASSERT_LT(labels->size(), 4000u);
  // With k labels kept, the last belongs to paragraph k - 1, at two bytes for each one before it:
  // ten labels would end at offset 18. A gap among the kept labels would move it further on.
  EXPECT_EQ(labels->back().at, 2 * (labels->size() - 1));  // an empty paragraph is "\n\n"
}

TEST(ListLabels, FollowTheMainPartsRelationshipsAndWhatWordShows) {
  // The main part is word/main2.xml; its relationships name the numbering
  // part word/lists/n.xml. The word/numbering.xml beside it numbers in
  // capital romans, and is not Word's. Of the text box written twice only
  // the Choice counts.
  const std::string mc =
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">";
  // If the Fallback counted too, "Boxed" would appear twice and "Taxes" would be "5.". The hidden
  // paragraph takes number 3 although it shows no text, so "Taxes" is "4.".
  const std::string body = para("Fees", 1, 0) + mc + "<mc:Choice Requires=\"wps\">" + para("Boxed", 1, 0) +
                           "</mc:Choice><mc:Fallback>" + para("Boxed", 1, 0) + "</mc:Fallback></mc:AlternateContent>" +
                           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                           "<w:r><w:rPr><w:vanish/></w:rPr><w:t>Hidden</w:t></w:r></w:p>" +
                           para("Taxes", 1, 0);
  std::string roman = numbering_xml();
  // Changes only the first level of the first definition; the 9 is the length of "decimal" with
  // its quotes. Reading this part by mistake would show as "I. Fees".
  roman.replace(roman.find("\"decimal\""), 9, "\"upperRoman\"");
  std::string rels = testing::kDocumentRels;
  // The target is relative to the folder of the main part, so "lists/n.xml" means
  // word/lists/n.xml.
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
    // For the hidden paragraph the offset is that of the newline itself, so the text is empty and
    // the entry is "3. " with its trailing space.
    got.push_back(l.label + " " + text->substr(l.at, text->find('\n', l.at) - l.at));
  }
  // A paragraph whose runs are all hidden still shows its number before an
  // empty line, as Word shows it.
  EXPECT_EQ(got, (std::vector<std::string>{"1. Fees", "2. Boxed", "3. ", "4. Taxes"}));
}

}  // namespace
}  // namespace brevix::docx
