/*
 * Exercises the comments and tracked-changes code from the bottom up: first the small steps that
 * pick initials and ids, find the comments part, build its XML and register it, then whole
 * documents passed through apply_tracked_changes(). The small steps get plain values or a Package
 * built by hand, and their results are compared with exact XML or error text. The whole-document
 * tests build a zip, hand over findings as offsets into the extracted text, and read the parts of
 * the result back through part(). fixed_options() pins author and date, so that outputs can be
 * compared byte for byte.
 */
#include <gtest/gtest.h>

#include "comments.h"
#include "brevix/docx/tracked_changes.h"
#include "brevix/docx/package.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::document_xml;
using testing::make_docx;

// The exact element that registers a comments part in the content types. Tests both look for it in
// the output and put it into inputs that count as registered already, so one changed byte here
// affects both kinds.
constexpr const char* kCommentsType =
    "<Override PartName=\"/word/comments.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";
constexpr const char* kCommentsRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

TEST(Comments, InitialsOfEachWordUpperCased) {
  // A word starts after whitespace, be it a tab or a no-break space, and gives its first character
  // in upper case, so "jane", "q." and "public" give JQP. Upper case may be longer than the
  // letter, as with the sharp s, which becomes SS, or the same, as in Chinese. An author without a
  // word falls back to "B".
  const std::pair<const char*, const char*> cases[] = {
      {"Ada Lovelace", "AL"}, {"ada", "A"},   {"  jane\tq.  public ", "JQP"}, {"", "B"}, {" \u00A0 ", "B"},
      {"\u00DFeta", "SS"},    {"\u00E9mile zola", "\u00C9Z"},                 {"\u4E2D\u6587", "\u4E2D"},
  };
  for (const auto& [author, expected] : cases) EXPECT_EQ(initials(author), expected) << author;
}

TEST(Comments, CommentBlockIsOneElementWithEscapedValues) {
  // The initials are taken before escaping: the second word starts with a less-than sign, so they
  // are A and that sign, written as an entity. Taken from the escaped name they would be A and an
  // ampersand. Double quotes are escaped in the text as well, apostrophes are not.
  revise::CommentOut c{7, "Ann <Lee>", "2024-01-02T03:04:05Z", "Use \"it\" & don't"};
  EXPECT_EQ(comment_block(c),
            "<w:comment w:id=\"7\" w:author=\"Ann &lt;Lee&gt;\" w:initials=\"A&lt;\" "
            "w:date=\"2024-01-02T03:04:05Z\"><w:p><w:r><w:t xml:space=\"preserve\">Use &quot;it&quot; &amp; "
            "don't</w:t></w:r></w:p></w:comment>");
  // Without a date the attribute is left out entirely, and a line break in the text goes out as it
  // stands.
  c.date.reset();
  c.text = "line\nbreak";
  EXPECT_EQ(comment_block(c),
            "<w:comment w:id=\"7\" w:author=\"Ann &lt;Lee&gt;\" w:initials=\"A&lt;\"><w:p><w:r><w:t "
            "xml:space=\"preserve\">line\nbreak</w:t></w:r></w:p></w:comment>");
}

TEST(Comments, MaxCommentIdReadsOnlyCommentElements) {
  // The ids of the root and of range markers do not count, though they are larger. "+4" is read as
  // 4, while -5, an empty value, "1x" and a lone plus sign give nothing and leave 0. Twenty nines
  // do not fit 64 bits, so that id is passed over and 2 wins.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"", 0},
      {"<w:comments><w:comment w:id=\"3\"/><w:comment w:author=\"x\" w:id=\"12\"/></w:comments>", 12},
      {"<w:comments w:id=\"99\"><w:commentRangeStart w:id=\"50\"/><w:comment w:id=\"+4\"/></w:comments>", 4},
      {"<w:comment w:id=\"-5\"/><w:comment w:id=\"\"/><w:comment w:id=\"1x\"/><w:comment w:id=\"+\"/>", 0},
      {"<w:comment w:id=\"99999999999999999999\"/><w:comment w:id=\"2\"/>", 2},
      // As the XML reader sees them: any quoting and spacing, nothing inside
      // an XML comment or CDATA.
      {"<w:comments><!-- <w:comment w:id=\"50\"/> --><w:comment\n w:id='7'/><w:comment w:id=\"3\"><w:p><w:r>"
       "<w:t><![CDATA[<w:comment w:id=\"60\">]]></w:t></w:r></w:p></w:comment></w:comments>",
       7},
  };
  for (const auto& [xml, id] : cases) EXPECT_EQ(max_comment_id(xml), id) << xml;
}

TEST(Comments, NextRelIdIsOneMoreThanTheLargest) {
  EXPECT_EQ(next_rel_id(""), "rId1");
  EXPECT_EQ(next_rel_id(testing::kDocumentRels), "rId8");
  // Only rId followed by nothing but digits counts, so rIdx and rId10a are passed over and 11 is
  // the largest. The elements need no common root for their ids to be read.
  EXPECT_EQ(next_rel_id("<R Id=\"rId3\"/><R Id=\"rIdx\"/><R Id=\"rId10a\"/><R Id='rId11'/>"), "rId12");
  // The largest 64-bit number plus one has to be printed in full; an addition in 64 bits would
  // wrap round to 0.
  EXPECT_EQ(next_rel_id("<R Id=\"rId18446744073709551615\"/>"), "rId18446744073709551616");
  EXPECT_EQ(next_rel_id("<Relationships><Relationship Id = \"rId9\"/><!-- Id=\"rId40\" --><Relationship Id='rId2'/>"
                        "</Relationships>"),
            "rId10");
}

TEST(Comments, CommentsPartNameFollowsTheRelationship) {
  const auto rels = [](std::string relationship) {
    return "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"u\">" + relationship + "</Relationships>";
  };
  const auto comments_rel = [&](std::string target, std::string extra = "") {
    return rels("<Relationship Id=\"rId2\" Type=\"" + std::string(kCommentsRelType) + "\" Target=\"" + target +
                "\"" + extra + "/>");
  };
  // No relationships part, or none of the comments type, gives the default name. Targets are
  // resolved from the folder of the main part: "comments1.xml" becomes "word/comments1.xml", a
  // leading slash starts at the package root, and "../word/./x/../comments1.xml" goes up, into
  // word, then in and out of x. A part found under other letter case is given by its stored name,
  // and a target that has no part yet still gives a name.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "word/comments.xml"},
      {testing::kDocumentRels, "word/comments.xml"},
      {rels("<!-- <Relationship Type=\"" + std::string(kCommentsRelType) + "\" Target=\"notes.xml\"/> -->"),
       "word/comments.xml"},
      {comments_rel("comments1.xml"), "word/comments1.xml"},
      {comments_rel("/word/comments1.xml"), "word/comments1.xml"},
      {comments_rel("../word/./x/../comments1.xml", " TargetMode=\"Internal\""), "word/comments1.xml"},
      {comments_rel("notes.xml"), "word/Notes.xml"},  // part names ignore ASCII case
      {comments_rel("missing.xml"), "word/missing.xml"},
  };
  for (const auto& [xml, name] : cases) {
    SCOPED_TRACE(xml.value_or("no relationships part"));
    Package pkg;
    pkg.parts = {{"word/comments1.xml", "<w:comments/>"}, {"word/Notes.xml", "<w:comments/>"}};
    if (xml) pkg.parts.push_back({"word/_rels/document.xml.rels", *xml});
    EXPECT_EQ(comments_part_name(pkg), name);
  }

  // These targets cannot take comments: two steps up from word leave the package, an external
  // target lies outside it, and "./document.xml" is the main part itself, which comments would
  // overwrite. Columns count from 1, so column 13 is the opening bracket of the declaration.
  const std::pair<std::string, std::string> errors[] = {
      {comments_rel("../../c.xml"),
       "xml error: word/_rels/document.xml.rels: the comments relationship's target \"../../c.xml\" is not a part "
       "of the package; open and save the document in Word, then try again"},
      {comments_rel("http://example.com/c.xml", " TargetMode=\"External\""),
       "xml error: word/_rels/document.xml.rels: the comments relationship's target \"http://example.com/c.xml\" "
       "is not a part of the package; open and save the document in Word, then try again"},
      {comments_rel("./document.xml"),
       "xml error: word/_rels/document.xml.rels: the comments relationship names the main document part "
       "word/document.xml; open and save the document in Word, then try again"},
      {"<!DOCTYPE r [<!ENTITY x \"y\">]><Relationships/>",
       "malformed document.xml: word/_rels/document.xml.rels: document type declarations are not allowed (line 1, "
       "column 13)"},
  };
  for (const auto& [xml, message] : errors) {
    SCOPED_TRACE(xml);
    Package pkg;
    pkg.parts = {{"word/_rels/document.xml.rels", xml}};
    auto name = comments_part_name(pkg);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().render(), message);
  }
}

TEST(Comments, BuildCommentsXmlAppendsOrCreates) {
  const std::vector<revise::CommentOut> cs = {{5, "A", std::nullopt, "x"}};
  const std::string block = comment_block(cs[0]);
  const std::string fresh =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
      block + "</w:comments>";
  EXPECT_EQ(build_comments_xml(std::nullopt, cs), fresh);
  // New comments go in directly before the end tag, and the bytes on either side, down to the
  // final line break, stay as they were.
  EXPECT_EQ(build_comments_xml("<w:comments a=\"1\"><w:comment w:id=\"4\"/></w:comments>\n", cs),
            "<w:comments a=\"1\"><w:comment w:id=\"4\"/>" + block + "</w:comments>\n");
  // Nothing to lose: replaced by a new part.
  EXPECT_EQ(build_comments_xml("", cs), fresh);
  EXPECT_EQ(build_comments_xml("<w:comments xmlns:w=\"u\"/>", cs), fresh);
  // Comments under another prefix are never dropped.
  auto refused = build_comments_xml(
      "<c:comments xmlns:c=\"u\"><c:comment c:id=\"0\"><c:p/></c:comment></c:comments>", cs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(),
            "xml error: word/comments.xml holds comments in a form that cannot be extended safely (no "
            "</w:comments> end tag); open and save the document in Word, then try again");
}

TEST(Comments, BuildCommentsXmlAddsBeforeTheRealEndTag) {
  const std::vector<revise::CommentOut> cs = {{5, "A", std::nullopt, "x"}};
  const std::string block = comment_block(cs[0]);
  // The end tag inside an XML comment or CDATA is text, not the end.
  const std::string head =
      "<w:comments xmlns:w=\"u\"><!-- </w:comments> --><w:comment w:id=\"4\"><w:p><w:r><w:t>"
      "<![CDATA[</w:comments>]]></w:t></w:r></w:p></w:comment>";
  // Decoys stand on both sides of the real end tag, which also has a space before its bracket, so
  // neither the first nor the last plain match of the text gives the right place.
  EXPECT_EQ(build_comments_xml(head + "</w:comments >\n<!-- </w:comments> -->", cs),
            head + block + "</w:comments >\n<!-- </w:comments> -->");
  // Offsets count every byte, a byte order mark included.
  EXPECT_EQ(build_comments_xml("\xEF\xBB\xBF<w:comments>\n</w:comments>", cs),
            "\xEF\xBB\xBF<w:comments>\n" + block + "</w:comments>");

  // Each of these is refused rather than repaired. The column is that of the fault: in the
  // mismatched case the two start tags take 23 bytes, and the name in the end tag begins two
  // characters later, at column 26.
  const std::pair<std::string, std::string> errors[] = {
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE w:comments [<!ENTITY x \"y\">]><w:comments>&x;</w:comments>",
       "malformed document.xml: word/comments1.xml: document type declarations are not allowed (line 2, column 22)"},
      {"<w:comments><w:comment></w:comments>",
       "malformed document.xml: word/comments1.xml: mismatched tag (line 1, column 26)"},
      {"<c:comments xmlns:c=\"u\"><c:comment/></c:comments>",
       "xml error: word/comments1.xml holds comments in a form that cannot be extended safely (no </w:comments> "
       "end tag); open and save the document in Word, then try again"},

      // A relationship may name a part of another kind: never replaced.
      {"<w:styles xmlns:w=\"u\"/>",
       "xml error: word/comments1.xml is not a comments part (its root element is w:styles); open and save the "
       "document in Word, then try again"},
  };
  for (const auto& [xml, message] : errors) {
    SCOPED_TRACE(xml);
    auto r = build_comments_xml(xml, cs, "word/comments1.xml");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), message);
  }
}

// Types go in at index 0 and relationships at index 1; the tests below read them back by these
// indexes, so the order matters. There is no main document part, which wiring does not ask for.
Package wired_package(std::string types, std::string rels) {
  Package pkg;
  pkg.parts = {{"[Content_Types].xml", std::move(types)}, {"word/_rels/document.xml.rels", std::move(rels)}};
  return pkg;
}

TEST(Comments, WireAddsTheOverrideAndTheRelationshipOnce) {
  Package pkg = wired_package(testing::kContentTypes, testing::kDocumentRels);
  // The largest relationship id in the shared sample is rId7, so the new one is rId8.
  ASSERT_TRUE(wire_comments_part(pkg));
  const std::string types = pkg.parts[0].data;
  const std::string rels = pkg.parts[1].data;
  EXPECT_EQ(types, std::string(testing::kContentTypes).insert(std::string(testing::kContentTypes).find("</Types>"),
                                                              kCommentsType));
  const std::string rel = std::string("<Relationship Id=\"rId8\" Type=\"") + kCommentsRelType +
                          "\" Target=\"comments.xml\"/>";
  EXPECT_EQ(rels, std::string(testing::kDocumentRels)
                      .insert(std::string(testing::kDocumentRels).find("</Relationships>"), rel));
  // Already wired: nothing changes.
  ASSERT_TRUE(wire_comments_part(pkg));
  EXPECT_EQ(pkg.parts[0].data, types);
  EXPECT_EQ(pkg.parts[1].data, rels);
}

TEST(Comments, WireReadsTheOverrideAndTheRelationshipAsXml) {
  const std::string rel_type = kCommentsRelType;
  // Mentioned only inside XML comments: both are still added, before the
  // real end tags.
  {
    // The content types end in a comment that holds both the part name and an end tag; a plain
    // text search would take the part as registered.
    const std::string types = std::string(testing::kContentTypes) + "<!-- /word/comments.xml </Types> -->";
    std::string rels = testing::kDocumentRels;
    rels.insert(rels.find("<Relationship "), "<!-- " + rel_type + " </Relationships> -->");
    Package pkg = wired_package(types, rels);
    ASSERT_TRUE(wire_comments_part(pkg));
    std::string want_types = types;
    want_types.insert(want_types.find("</Types><!--"), kCommentsType);
    EXPECT_EQ(pkg.parts[0].data, want_types);
    std::string want_rels = rels;
    // The false end tag was put before the first relationship, so here the last match is the real
    // one.
    want_rels.insert(want_rels.rfind("</Relationships>"),
                     "<Relationship Id=\"rId8\" Type=\"" + rel_type + "\" Target=\"comments.xml\"/>");
    EXPECT_EQ(pkg.parts[1].data, want_rels);
  }
  // Another part name: registered under it, or left alone when its Override
  // (any ASCII case) and the comments relationship are there.
  {
    Package pkg = wired_package(testing::kContentTypes, testing::kDocumentRels);
    // The Override names the part by its full path from the package root, while the relationship's
    // target is relative to the word folder.
    ASSERT_TRUE(wire_comments_part(pkg, "word/comments1.xml"));
    EXPECT_NE(pkg.parts[0].data.find("<Override PartName=\"/word/comments1.xml\" ContentType=\"application/"
                                     "vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/></Types>"),
              std::string::npos);
    EXPECT_NE(pkg.parts[1].data.find("<Relationship Id=\"rId8\" Type=\"" + rel_type +
                                     "\" Target=\"comments1.xml\"/></Relationships>"),
              std::string::npos);
  }
  {
    // Attributes in another order, single quotes and a differently cased part name all still count
    // as registered. The Override's content type is only "x", so the part name alone decides.
    const std::string types = "<Types><Override ContentType=\"x\" PartName=\"/WORD/Comments1.xml\"/></Types>";
    const std::string rels = "<Relationships><Relationship Type='" + rel_type + "' Target='comments1.xml' Id='a'/>"
                             "</Relationships>";
    Package pkg = wired_package(types, rels);
    ASSERT_TRUE(wire_comments_part(pkg, "word/comments1.xml"));
    EXPECT_EQ(pkg.parts[0].data, types);
    EXPECT_EQ(pkg.parts[1].data, rels);
  }
}

TEST(Comments, WireFailsRatherThanLeaveTheCommentsUnregistered) {
  // Both parts must exist and have an end tag to insert before; a root written as one empty tag,
  // with or without another prefix, has none. A document type declaration is refused even when it
  // declares no entities.
  const std::tuple<const char*, Package, std::string> cases[] = {
      {"no content types", Package{{{"word/_rels/document.xml.rels", "<Relationships></Relationships>"}}},
       "not a Word document: missing [Content_Types].xml"},
      {"no relationships", Package{{{"[Content_Types].xml", "<Types></Types>"}}},
       "not a Word document: missing word/_rels/document.xml.rels"},
      {"content types without an end tag", wired_package("<Types xmlns=\"u\"/>", "<Relationships></Relationships>"),
       "xml error: cannot register the comments part: [Content_Types].xml has no </Types> end tag"},
      {"relationships without an end tag", wired_package("<Types></Types>", "<r:Relationships xmlns:r=\"u\"/>"),
       "xml error: cannot register the comments part: word/_rels/document.xml.rels has no </Relationships> end "
       "tag"},
      {"content types with a document type declaration",
       wired_package("<!DOCTYPE Types><Types></Types>", "<Relationships></Relationships>"),
       "malformed document.xml: [Content_Types].xml: document type declarations are not allowed (line 1, column 16)"},
      {"relationships not well-formed", wired_package("<Types></Types>", "<Relationships>"),
       "malformed document.xml: word/_rels/document.xml.rels: no element found (line 1, column 16)"},
  };
  for (const auto& [name, pkg, message] : cases) {
    SCOPED_TRACE(name);
    Package copy = pkg;
    auto r = wire_comments_part(copy);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), message);
  }
}

TEST(ReviseOptions, DefaultsAndDate) {
  const ReviseOptions o;
  EXPECT_EQ(o.author, "brevix");
  EXPECT_TRUE(o.allow_maybe_incorrect);
  EXPECT_TRUE(o.comment_unfixed);
  // The default date is tested by its shape alone, that of 2024-01-02T03:04:05Z: 20 characters,
  // with the T at index 10 and a Z at the end.
  ASSERT_TRUE(o.date);
  EXPECT_EQ(o.date->size(), 20u);
  EXPECT_EQ((*o.date)[10], 'T');
  EXPECT_EQ(o.date->back(), 'Z');

  using std::chrono::seconds;
  using std::chrono::system_clock;
  // A time before 1970 is held at the epoch: -86400, one day earlier, gives the same text as 0.
  // 951782400 falls on the leap day of 2000, a century year that has one because 400 divides it.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1704164645, "2024-01-02T03:04:05Z"},
      {-86400, "1970-01-01T00:00:00Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(format_utc(system_clock::time_point(seconds(secs))), text);
}

// The finding carries one edit over its own span, ready to apply; an empty replacement deletes the
// span. Offsets count in the extracted text, not in the XML.
core::Diagnostic fix_diag(std::uint64_t start, std::uint64_t end, std::string replacement,
                          std::string message = "Cut it.") {
  core::Diagnostic d;
  d.rule_id = "core/test";
  d.span = {start, end};
  d.message = std::move(message);
  d.fix = core::Fix{{core::Edit{{start, end}, std::move(replacement)}}, core::Applicability::MachineApplicable};
  return d;
}

// A finding without a fix, so what can be placed in the document is its message, as a comment.
core::Diagnostic comment_diag(std::uint64_t start, std::uint64_t end, std::string message) {
  core::Diagnostic d;
  d.rule_id = "core/test";
  d.span = {start, end};
  d.message = std::move(message);
  return d;
}

// Returns a marker instead of failing, so a missing part shows up as a plain mismatch. A part for
// which get_str() reports an error also reads as absent.
std::string part(const std::string& docx, std::string_view name) {
  auto pkg = Package::read(docx);
  if (!pkg) return "<unreadable>";
  auto s = pkg->get_str(name);
  return s && *s ? **s : "<absent>";
}

ReviseOptions fixed_options() {
  // Pins what would otherwise vary with the defaults; "Ann Lee" also makes the expected initials
  // AL.
  ReviseOptions o;
  o.date = "2024-01-02T03:04:05Z";
  o.author = "Ann Lee";
  return o;
}

// "Very good. Indeed.\n\n": one run "Very good." (0) and one "Indeed." (1)
// with a tab between them.
const std::string kBody =
    "<w:p><w:r><w:t>Very good.</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>Indeed.</w:t></w:r></w:p>";

TEST(ApplyTrackedChanges, WritesChangesCommentsAndWiring) {
  const std::string input = make_docx(document_xml(kBody));
  // In this text "Very good." is 0-10, the tab 10-11, "Indeed." 11-18 and the closing break 18-20.
  // The fix deletes "Very " with its space, and the comment covers "Indeed.".
  auto r = apply_tracked_changes(input, std::vector{fix_diag(0, 5, ""), comment_diag(11, 18, "Filler.")},
                                 fixed_options());
  ASSERT_TRUE(r) << r.error().render();
  // The fix counts as applied alone, although its message is also written as a comment.
  EXPECT_EQ(r->applied, 1u);
  EXPECT_EQ(r->commented, 1u);
  EXPECT_EQ(r->skipped, 0u);
  EXPECT_EQ(r->maybe_incorrect, 0u);

  auto pkg = Package::read(r->bytes);
  ASSERT_TRUE(pkg);
  // The four parts of the input and the new comments part, which is added at the end.
  ASSERT_EQ(pkg->parts.size(), 5u);
  EXPECT_EQ(pkg->parts.back().name, "word/comments.xml");
  const std::string doc = part(r->bytes, "word/document.xml");
  // Revision ids start at 900000, and comment ids at 1 in a document without comments; the fix
  // takes comment 1 and the plain finding comment 2.
  EXPECT_NE(doc.find("<w:del w:id=\"900000\" w:author=\"Ann Lee\" w:date=\"2024-01-02T03:04:05Z\">"),
            std::string::npos);
  EXPECT_NE(doc.find("<w:commentRangeStart w:id=\"2\"/>"), std::string::npos);
  const std::string comments = part(r->bytes, "word/comments.xml");
  EXPECT_NE(comments.find("<w:comment w:id=\"1\" w:author=\"Ann Lee\" w:initials=\"AL\" "
                          "w:date=\"2024-01-02T03:04:05Z\"><w:p><w:r><w:t xml:space=\"preserve\">Cut it."),
            std::string::npos);
  EXPECT_NE(comments.find("<w:comment w:id=\"2\""), std::string::npos);
  EXPECT_NE(part(r->bytes, "[Content_Types].xml").find(kCommentsType), std::string::npos);
  EXPECT_NE(part(r->bytes, "word/_rels/document.xml.rels").find("Id=\"rId8\""), std::string::npos);
}

TEST(ApplyTrackedChanges, FindingsHandedOverGiveTheSameFileAndAreReleased) {
  const std::string input = make_docx(document_xml(kBody));
  const std::vector<core::Diagnostic> findings{fix_diag(0, 5, ""), comment_diag(11, 18, "Filler.")};
  // A span only lends the findings, so the same vector can be copied afterwards for the call that
  // takes its findings over.
  auto lent = apply_tracked_changes(input, std::span<const core::Diagnostic>(findings), fixed_options());
  std::vector<core::Diagnostic> given = findings;
  auto owned = apply_tracked_changes(input, std::move(given), fixed_options());
  ASSERT_TRUE(lent) << lent.error().render();
  ASSERT_TRUE(owned) << owned.error().render();
  EXPECT_EQ(owned->bytes, lent->bytes);
  EXPECT_EQ(owned->applied, lent->applied);
  EXPECT_EQ(owned->commented, lent->commented);
  EXPECT_TRUE(given.empty());  // NOLINT(bugprone-use-after-move): released on purpose
}

TEST(ApplyTrackedChanges, NothingPlacedGivesTheInputBackByteForByte) {
  const std::string input = make_docx(document_xml(kBody));
  // The offsets of the second case fall on the tab and on the paragraph break, which belong to no
  // run's text, so there is nothing to attach a comment to. With nothing placed, the result must
  // be the input itself, not a zip written anew.
  const std::pair<const char*, std::vector<core::Diagnostic>> cases[] = {
      {"no diagnostics", {}},
      {"only separators", {comment_diag(10, 11, "Tab."), comment_diag(18, 20, "Break.")}},
  };
  for (const auto& [name, ds] : cases) {
    SCOPED_TRACE(name);
    auto r = apply_tracked_changes(input, ds, fixed_options());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes, input);
    EXPECT_EQ(r->applied, 0u);
  }
  auto seps = apply_tracked_changes(input, cases[1].second, fixed_options());
  EXPECT_EQ(seps->skipped, 2u);

  // Here text and tab share one run. The fix is skipped, and its message is not written as a
  // comment either, or the bytes would differ.
  const std::string tabbed = make_docx(document_xml("<w:p><w:r><w:t>Very</w:t><w:tab/></w:r></w:p>"));
  auto blocked = apply_tracked_changes(tabbed, std::vector{fix_diag(0, 4, "")}, fixed_options());
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->bytes, tabbed);
  EXPECT_EQ(blocked->skipped, 1u);
}

TEST(ApplyTrackedChanges, ExtendsAnExistingCommentsPart) {
  std::string existing = "<w:comments xmlns:w=\"" + std::string(testing::kWordNs) + "\">";
  // Ids 0 to 4 are taken, so the new comment must get 5.
  for (int i = 0; i < 5; ++i) existing += "<w:comment w:id=\"" + std::to_string(i) + "\"><w:p/></w:comment>";
  existing += "</w:comments>";
  std::string types = testing::kContentTypes;
  // The part is registered here and related below, so both wiring parts must come back unchanged.
  types.insert(types.find("</Types>"), kCommentsType);
  std::string rels = testing::kDocumentRels;
  rels.insert(rels.find("</Relationships>"),
              std::string("<Relationship Id=\"rId3\" Type=\"") + kCommentsRelType + "\" Target=\"comments.xml\"/>");
  const std::string input = make_docx(document_xml(kBody), existing, types, rels);

  auto r = apply_tracked_changes(input, std::vector{comment_diag(0, 4, "Hype.")}, fixed_options());
  ASSERT_TRUE(r) << r->bytes;
  const std::string comments = part(r->bytes, "word/comments.xml");
  const std::string kept = existing.substr(0, existing.size() - std::string("</w:comments>").size());
  EXPECT_EQ(comments.substr(0, kept.size()), kept);
  EXPECT_NE(comments.find("<w:comment w:id=\"5\""), std::string::npos);
  EXPECT_EQ(part(r->bytes, "[Content_Types].xml"), types);
  EXPECT_EQ(part(r->bytes, "word/_rels/document.xml.rels"), rels);
}

TEST(ApplyTrackedChanges, WritesIntoTheCommentsPartItsRelationshipNames) {
  // "word/comments1.xml" holds ids up to 7, in forms a text search misses;
  // an unrelated "word/comments.xml" stays as it is.
  const std::string existing = std::string("<w:comments xmlns:w=\"") + testing::kWordNs +
                               "\"><w:comment\nw:id='7'><w:p/></w:comment><w:comment w:id=\"2\"><w:p/>"
                               "</w:comment></w:comments>";
  std::string types = testing::kContentTypes;
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/word/comments1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>");
  std::string rels = testing::kDocumentRels;
  rels.insert(rels.find("</Relationships>"), std::string("<Relationship Id=\"rId3\" Type=\"") + kCommentsRelType +
                                                 "\" Target=\"comments1.xml\"/>");
  const std::string input = testing::make_zip({{"[Content_Types].xml", types},
                                               {"_rels/.rels", testing::kPackageRels},
                                               {"word/document.xml", document_xml(kBody)},
                                               {"word/_rels/document.xml.rels", rels},
                                               {"word/comments1.xml", existing},
                                               {"word/comments.xml", "unrelated"}});

  auto r = apply_tracked_changes(input, std::vector{comment_diag(0, 4, "Hype.")}, fixed_options());
  ASSERT_TRUE(r) << r.error().render();
  // The largest id, 7, is written with a line break and single quotes. The new comment gets 8 and
  // goes in before the end tag; a 3 here would mean that only the plainly written 2 was seen.
  EXPECT_EQ(part(r->bytes, "word/comments1.xml"),
            existing.substr(0, existing.rfind("</w:comments>")) +
                comment_block({8, "Ann Lee", "2024-01-02T03:04:05Z", "Hype."}) + "</w:comments>");
  EXPECT_NE(part(r->bytes, "word/document.xml").find("<w:commentReference w:id=\"8\"/>"), std::string::npos);
  // The name alone does not make a part the comments part; the relationship does.
  EXPECT_EQ(part(r->bytes, "word/comments.xml"), "unrelated");
  EXPECT_EQ(part(r->bytes, "[Content_Types].xml"), types);
  EXPECT_EQ(part(r->bytes, "word/_rels/document.xml.rels"), rels);
}

TEST(ApplyTrackedChanges, RevisionIdsNeverRepeatOnesInTheDocument) {
  // A fix on "Very" in each; the second document was revised before.
  const std::tuple<std::string, std::uint64_t, std::string> cases[] = {
      {"<w:p><w:bookmarkStart w:id=\"12\" w:name=\"a\"/><w:r><w:t>Very good.</w:t></w:r></w:p>", 0, "900000"},
      {"<w:p><w:ins w:id=\"900006\" w:author=\"a\"><w:r><w:t>New</w:t></w:r></w:ins>"
       "<w:r><w:t>Very good.</w:t></w:r></w:p>",
       3, "900007"},
  };
  // The bookmark's id 12 lies below 900000, so numbering starts there as usual; the earlier
  // insertion with 900006 moves the start to 900007. Inserted text belongs to the extracted text,
  // so in the second document "New" takes 0-3 and "Very" starts at 3.
  for (const auto& [body, at, first] : cases) {
    auto r = apply_tracked_changes(make_docx(document_xml(body)), std::vector{fix_diag(at, at + 4, "")},
                                   fixed_options());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->applied, 1u);
    EXPECT_NE(part(r->bytes, "word/document.xml").find("<w:del w:id=\"" + first + "\""), std::string::npos)
        << first;
  }
}

TEST(ApplyTrackedChanges, ReportsMissingPartsAndBadInput) {
  // The inputs fail at different depths: no archive, no main part, nothing to register comments
  // in, a comments part that cannot be read, and two entries of one name, where offsets from one
  // text could be applied to the other. An unclosed root of 12 bytes is reported at column 13, the
  // end of the input.
  const std::pair<std::string, std::string> cases[] = {
      {"not a zip", "not a valid .docx (zip) file: Not a zip archive"},
      {testing::make_zip({{"[Content_Types].xml", testing::kContentTypes}}),
       "not a Word document: missing word/document.xml"},
      {testing::make_zip({{"word/document.xml", document_xml(kBody)},
                          {"word/_rels/document.xml.rels", testing::kDocumentRels}}),
       "not a Word document: missing [Content_Types].xml"},
      {testing::make_zip({{"word/document.xml", document_xml(kBody)}, {"[Content_Types].xml", testing::kContentTypes}}),
       "not a Word document: missing word/_rels/document.xml.rels"},
      {make_docx(document_xml(kBody), std::string("\xFF")), "malformed document.xml: word/comments.xml is not valid UTF-8"},
      {make_docx("<w:document>"), "malformed document.xml: no element found (line 1, column 13)"},
      // The clean text is read first, the text Word shows comes second.
      {testing::make_zip({{"[Content_Types].xml", testing::kContentTypes},
                          {"word/document.xml", document_xml(kBody)},
                          {"word/_rels/document.xml.rels", testing::kDocumentRels},
                          {"word/document.xml", document_xml("<w:p><w:r><w:t>Other.</w:t></w:r></w:p>")}}),
       "not a valid .docx (zip) file: two entries named word/document.xml; open and save the document in Word, "
       "then try again"},
      {make_docx(document_xml(kBody),
                 std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE w:comments [<!ENTITY e \"x\">]>\n<w:comments "
                             "xmlns:w=\"") + testing::kWordNs + "\"></w:comments>"),
       "malformed document.xml: word/comments.xml: document type declarations are not allowed (line 2, column 22)"},
  };
  for (const auto& [input, message] : cases) {
    // The finding is one that becomes a comment, since a comment needs the comments part, the
    // content types and the relationships.
    auto r = apply_tracked_changes(input, std::vector{comment_diag(0, 4, "Hype.")}, fixed_options());
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().render(), message);
  }
}

TEST(ApplyTrackedChanges, WritesIntoTheMainPartThePackageNamesAndKeepsTheRest) {
  const std::string decoy = document_xml("<w:p><w:r><w:t>Very clean.</w:t></w:r></w:p>");
  // The package names word/main2.xml as its main part, and word/document.xml is just another part
  // with similar text. Both texts start with "Very ", so the offsets would fit the decoy as well,
  // and only its unchanged bytes show that the right part was written.
  const std::string input = testing::make_docx_at("word/main2.xml", document_xml(kBody), decoy);
  auto r = apply_tracked_changes(input, std::vector{fix_diag(0, 5, ""), comment_diag(11, 18, "Filler.")},
                                 fixed_options());
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->applied, 1u);
  EXPECT_EQ(r->commented, 1u);
  const std::string doc = part(r->bytes, "word/main2.xml");
  EXPECT_NE(doc.find("<w:delText xml:space=\"preserve\">Very </w:delText>"), std::string::npos);
  EXPECT_NE(doc.find("<w:commentReference w:id=\"2\"/>"), std::string::npos);
  EXPECT_EQ(part(r->bytes, "word/document.xml"), decoy);
  // The comments beside the main part, related from it, registered.
  EXPECT_NE(part(r->bytes, "word/comments.xml").find("Filler."), std::string::npos);
  EXPECT_NE(part(r->bytes, "word/_rels/main2.xml.rels").find(std::string("Type=\"") + kCommentsRelType +
                                                              "\" Target=\"comments.xml\""),
            std::string::npos);
  // A relationships part is named after the part it belongs to, so the one for main2.xml must not
  // turn up under document.xml.
  EXPECT_EQ(part(r->bytes, "word/_rels/document.xml.rels"), "<absent>");
  EXPECT_NE(part(r->bytes, "[Content_Types].xml").find(kCommentsType), std::string::npos);
  auto before = Package::read(input);
  auto after = Package::read(r->bytes);
  ASSERT_TRUE(before && after);
  // Only the main part, its relationships and the content types may differ; each other part of the
  // input must keep its bytes.
  for (const Part& p : before->parts) {
    if (p.name == "word/main2.xml" || p.name == "word/_rels/main2.xml.rels" || p.name == "[Content_Types].xml") {
      continue;
    }
    EXPECT_EQ(part(r->bytes, p.name), p.data) << p.name;
  }
}

TEST(ApplyTrackedChanges, NeverWritesIntoHiddenRuns) {
  // The text is "Very good.\n\n": the hidden run before it, with the same
  // word, is not part of it, and stays as it is.
  const std::string hidden = "<w:r><w:rPr><w:vanish/></w:rPr><w:t>Very hidden. </w:t></w:r>";
  const std::string moved = "<w:moveFrom w:id=\"4\" w:author=\"a\"><w:r><w:t>Very moved. </w:t></w:r></w:moveFrom>";
  const std::string input =
      make_docx(document_xml("<w:p>" + hidden + moved + "<w:r><w:t>Very good.</w:t></w:r></w:p>"));
  // Offsets count visible text alone, so 0-5 is the "Very " of the last run, although two earlier
  // runs start with the same word. The two findings overlap: the fix covers 0-5 and the comment
  // 0-10.
  auto r = apply_tracked_changes(input, std::vector{fix_diag(0, 5, ""), comment_diag(0, 10, "All of it.")},
                                 fixed_options());
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->applied, 1u);
  EXPECT_EQ(r->commented, 1u);
  EXPECT_EQ(r->skipped, 0u);
  const std::string doc = part(r->bytes, "word/document.xml");
  // Compared whole, because a change in the hidden or moved run could escape a search. The visible
  // run is split at 5: both comment ranges open before the deletion, range 1 closes right after
  // it, and range 2 runs on over "good.". The deleted text needs xml:space to keep its trailing
  // space.
  EXPECT_EQ(doc, document_xml("<w:p>" + hidden + moved +
                              "<w:commentRangeStart w:id=\"1\"/><w:commentRangeStart w:id=\"2\"/>"
                              "<w:del w:id=\"900000\" w:author=\"Ann Lee\" w:date=\"2024-01-02T03:04:05Z\"><w:r>"
                              "<w:delText xml:space=\"preserve\">Very </w:delText></w:r></w:del>"
                              "<w:commentRangeEnd w:id=\"1\"/><w:r><w:commentReference w:id=\"1\"/></w:r>"
                              "<w:r><w:t xml:space=\"preserve\">good.</w:t></w:r><w:commentRangeEnd w:id=\"2\"/>"
                              "<w:r><w:commentReference w:id=\"2\"/></w:r></w:p>"));
}

TEST(ApplyTrackedChanges, CountsMaybeIncorrectFixesItApplied) {
  const std::string input = make_docx(document_xml(kBody));
  core::Diagnostic d = fix_diag(0, 5, "");
  // The default options allow such a fix, so it is applied and shows in two counts, applied and
  // maybe_incorrect.
  d.fix->applicability = core::Applicability::MaybeIncorrect;
  auto r = apply_tracked_changes(input, std::vector{d}, fixed_options());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 1u);
  EXPECT_EQ(r->maybe_incorrect, 1u);

  ReviseOptions strict = fixed_options();
  // With the option off the finding is not dropped: it becomes a comment. maybe_incorrect stays 0,
  // as it counts only fixes that were applied.
  strict.allow_maybe_incorrect = false;
  auto c = apply_tracked_changes(input, std::vector{d}, strict);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->applied, 0u);
  EXPECT_EQ(c->commented, 1u);
  EXPECT_EQ(c->maybe_incorrect, 0u);
}

}  // namespace
}  // namespace brevix::docx
