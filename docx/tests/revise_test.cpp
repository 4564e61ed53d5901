/*
 * Feeds document XML and a map of edits to revise::apply and compares the resulting XML as a
 * complete string. The map is keyed by the ordinal of a text element, and each edit gives byte
 * offsets into that element's resolved text. Small builders below spell out the expected runs,
 * deletions, insertions and comment markers, so an expectation reads in document order. Revision
 * ids are taken from the counters passed in, while comment ids arrive with the edits. Edits that
 * cannot be placed must leave the markup alone and be counted as skipped; only malformed XML is an
 * error.
 */
#include <gtest/gtest.h>

#include "brevix/docx/extract.h"
#include "revise.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::document_xml;

// The del and ins builders contain this same date as literal text, so the values must change
// together.
const std::optional<std::string> kDate = "2024-01-02T03:04:05Z";
const std::string B = "<w:rPr><w:b/></w:rPr>";

// Builds a replacement that opens and closes its comment in one element, as replacements must. An
// empty text makes it a plain deletion, and equal start and end make it an insertion.
RunEdit replace(std::uint64_t start, std::uint64_t end, std::string with, std::uint64_t id,
                std::string comment = "Note.") {
  return RunEdit{std::move(comment), std::move(with), start, end, id, true, true};
}
// Builds an edit that only comments. A comment spanning several elements is given as pieces with
// one id, where the first has opens set and the last has closes set.
RunEdit note(std::uint64_t start, std::uint64_t end, std::uint64_t id, bool opens = true, bool closes = true,
             std::string comment = "Note.") {
  return RunEdit{std::move(comment), std::nullopt, start, end, id, opens, closes};
}

// The text goes in as it stands, so callers must pass it already escaped. The xml:space attribute
// is expected on each rewritten text because a split such as "The " would otherwise risk losing
// its outer space.
std::string t(std::string_view text) { return "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t>"; }
std::string run(std::string_view rpr, std::string_view text) {
  return "<w:r>" + std::string(rpr) + t(text) + "</w:r>";
}
// Deleted text sits in w:delText instead of w:t, and the run inside repeats the properties of the
// run it was cut from.
std::string del(std::uint64_t id, std::string_view rpr, std::string_view text) {
  return "<w:del w:id=\"" + std::to_string(id) + "\" w:author=\"brevix\" w:date=\"2024-01-02T03:04:05Z\"><w:r>" +
         std::string(rpr) + "<w:delText xml:space=\"preserve\">" + std::string(text) + "</w:delText></w:r></w:del>";
}
std::string ins(std::uint64_t id, std::string_view rpr, std::string_view text) {
  return "<w:ins w:id=\"" + std::to_string(id) + "\" w:author=\"brevix\" w:date=\"2024-01-02T03:04:05Z\"><w:r>" +
         std::string(rpr) + t(text) + "</w:r></w:ins>";
}
std::string range_start(std::uint64_t id) { return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; }
// The end marker is followed by a run of its own holding the comment reference, and that run
// carries the properties of the edited run too.
std::string range_end(std::uint64_t id, std::string_view rpr) {
  return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/><w:r>" + std::string(rpr) +
         "<w:commentReference w:id=\"" + std::to_string(id) + "\"/></w:r>";
}

struct Result {
  revise::RevisedDocument doc;
  IdCounters ids;
};

// Starts from fresh counters on each call, so the first revision is number 900000 in each test. A
// failed apply is recorded without stopping the test, and the returned document is then empty.
Result apply(const std::string& xml, const EditMap& edits, std::optional<std::string> date = kDate) {
  Result r;
  r.ids = IdCounters{900000, 1};
  auto doc = revise::apply(xml, edits, "brevix", date, r.ids);
  if (!doc) ADD_FAILURE() << doc.error().render();
  if (doc) r.doc = std::move(*doc);
  return r;
}

std::string para(std::string_view runs) { return document_xml("<w:p>" + std::string(runs) + "</w:p>"); }

TEST(Revise, DeletesInsideABoldRun) {
  const std::string xml = para("<w:r>" + B + "<w:t>The very best</w:t></w:r>");
  // Key 0 is the first text element, and bytes 4 to 9 of "The very best" are "very ". The run is
  // split in three around them, each piece keeping the bold property.
  auto r = apply(xml, {{0, {replace(4, 9, "", 1)}}});
  EXPECT_EQ(r.doc.xml, para(run(B, "The ") + range_start(1) + del(900000, B, "very ") + range_end(1, B) +
                            run(B, "best")));
  EXPECT_EQ(r.ids.next_revision_id, 900001u);
  EXPECT_EQ(r.doc.comments, (std::vector<revise::CommentOut>{{1, "brevix", kDate, "Note."}}));
  // The comment attached to a replacement is listed in comments but does not count here; commented
  // counts edits that are comments alone.
  EXPECT_EQ(r.doc.commented, 0u);
  EXPECT_EQ(r.doc.skipped, 0u);
}

TEST(Revise, ReplacesWithTheDeletionFirst) {
  const std::string xml = para("<w:r>" + B + "<w:t>The very best</w:t></w:r>");
  auto r = apply(xml, {{0, {replace(4, 9, "most ", 1)}}});
  EXPECT_EQ(r.doc.xml, para(run(B, "The ") + range_start(1) + del(900000, B, "very ") + ins(900001, B, "most ") +
                            range_end(1, B) + run(B, "best")));
  // A replacement uses two revision ids, one for the deletion and the next for the insertion. A
  // pure deletion uses one.
  EXPECT_EQ(r.ids.next_revision_id, 900002u);
}

TEST(Revise, InsertsAtTheStartOfARun) {
  const std::string xml = para("<w:r><w:t>best</w:t></w:r>");
  auto r = apply(xml, {{0, {replace(0, 0, "the ", 3)}}});
  // Nothing is deleted and no empty run is left in front: the comment range encloses just the
  // inserted text, and the old run follows whole.
  EXPECT_EQ(r.doc.xml, para(range_start(3) + ins(900000, "", "the ") + range_end(3, "") + run("", "best")));
}

TEST(Revise, LeavesRunsItCannotRewriteExactlyAsTheyWere) {
  const std::pair<const char*, std::string> cases[] = {
      {"two text elements", "<w:r><w:t>ab</w:t><w:t>cd</w:t></w:r>"},
      {"a tab", "<w:r><w:t>abcd</w:t><w:tab/></w:r>"},
      {"a break", "<w:r><w:br/><w:t>abcd</w:t></w:r>"},
      {"inside an insertion", "<w:ins w:id=\"5\" w:author=\"x\"><w:r><w:t>abcd</w:t></w:r></w:ins>"},
      {"inside a move", "<w:moveTo w:id=\"5\" w:author=\"x\"><w:r><w:t>abcd</w:t></w:r></w:moveTo>"},
      {"a tracked formatting change",
       "<w:r><w:rPr><w:b/><w:rPrChange w:id=\"4\" w:author=\"x\"><w:rPr/></w:rPrChange></w:rPr><w:t>abcd</w:t></w:r>"},
      {"markup inside the text element", "<w:r><w:t>ab<!-- c -->cd</w:t></w:r>"},
      {"another prefix", "<x:r xmlns:x=\"urn:other\"><x:t>abcd</x:t></x:r>"},
      {"w bound elsewhere", "<w:r xmlns:w=\"urn:other\"><w:t>abcd</w:t></w:r>"},
      {"a strict document",
       "<w:sdtContent xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:r><w:t>abcd</w:t></w:r>"
       "</w:sdtContent>"},
      {"a namespace declared on the run", "<w:r xmlns:v=\"urn:v\"><w:rPr><v:x/></w:rPr><w:t>abcd</w:t></w:r>"},
      {"a run inside a run", "<w:r><w:r><w:t>abcd</w:t></w:r></w:r>"},
  };
  for (const auto& [name, runs] : cases) {
    SCOPED_TRACE(name);
    const std::string xml = para(runs);
    auto proj = project(xml);
    ASSERT_TRUE(proj);
    ASSERT_FALSE(proj->runs.empty());
    // Some cases contain two text elements, so the ordinal is taken from the projection's last run
    // instead of being assumed to be 0.
    const std::uint64_t wt = proj->runs.back().wt;
    auto r = apply(xml, {{wt, {replace(0, 1, "X", 7), note(1, 2, 8)}}});
    EXPECT_EQ(r.doc.xml, xml);
    EXPECT_EQ(r.doc.skipped, 2u);
    EXPECT_TRUE(r.doc.comments.empty());
    // Refused edits must not use up revision ids, or the numbering would depend on edits that left
    // no trace.
    EXPECT_EQ(r.ids.next_revision_id, 900000u);
  }
}

TEST(Revise, ACommentAcrossTwoRuns) {
  const std::string xml = para("<w:r><w:t>The very</w:t></w:r><w:r>" + B + "<w:t> best</w:t></w:r>");
  // Bytes 4 to 8 of the first text are "very" and bytes 0 to 3 of the second are " be". The start
  // marker lands in one run and the end marker in the other, joined by id 2.
  auto r = apply(xml, {{0, {note(4, 8, 2, true, false)}}, {1, {note(0, 3, 2, false, true)}}});
  EXPECT_EQ(r.doc.xml, para(run("", "The ") + range_start(2) + run("", "very") + run(B, " be") + range_end(2, B) +
                            run(B, "st")));
  EXPECT_EQ(r.doc.comments.size(), 1u);
  EXPECT_EQ(r.doc.commented, 1u);
}

TEST(Revise, ACommentWithAPieceThatCannotBePlacedIsDroppedWhole) {
  // The closing half falls in a run with a tab: the opening half goes too.
  const std::string xml = para("<w:r><w:t>The very</w:t></w:r><w:r><w:tab/><w:t> best</w:t></w:r>");
  auto r = apply(xml, {{0, {note(4, 8, 2, true, false)}}, {1, {note(0, 3, 2, false, true)}}});
  EXPECT_EQ(r.doc.xml, xml);
  // Skips are counted by comment and not by piece: two pieces are dropped here but the count is 1.
  // Keeping the opening half would leave a range without an end.
  EXPECT_EQ(r.doc.skipped, 1u);
  EXPECT_TRUE(r.doc.comments.empty());
}

TEST(Revise, TheSmallerStartClosesFirstAtASharedEnd) {
  const std::string xml = para("<w:r><w:t>abcdef</w:t></w:r>");
  // Both edits end at 6. The note starts at 2 and closes right after the deleted "ef", before the
  // insertion; the replacement starts at 4 and closes after its inserted "X". The two ranges
  // therefore overlap without nesting.
  auto r = apply(xml, {{0, {replace(4, 6, "X", 1), note(2, 6, 2)}}});
  EXPECT_EQ(r.doc.xml, para(run("", "ab") + range_start(2) + run("", "cd") + range_start(1) + del(900000, "", "ef") +
                            range_end(2, "") + ins(900001, "", "X") + range_end(1, "")));
  ASSERT_EQ(r.doc.comments.size(), 2u);
  // Comments come out in the order their ranges open, not in the order the edits were given or by
  // id.
  EXPECT_EQ(r.doc.comments[0].id, 2u);
  EXPECT_EQ(r.doc.comments[1].id, 1u);
  EXPECT_EQ(r.doc.commented, 1u);
}

TEST(Revise, CopiesUntouchedMarkupByteForByte) {
  const std::string head =
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n<!-- kept -->\n"
      "<w:document xmlns:w=\"" + std::string(testing::kWordNs) + "\" xmlns:x='urn:x'>\n  <w:body>\n"
      "    <w:p w:rsidR='00A1'><w:bookmarkStart w:id='0' w:name='_Top' /><w:r   ><w:rPr><w:i /></w:rPr>"
      "<w:t xml:space='preserve'>plain &amp; &#65;</w:t></w:r><w:bookmarkEnd w:id='0'/>\n";
  const std::string tail =
      "</w:p>\n    <w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>\n  </w:body>\n</w:document>\n<?pi keep?>";
  const std::string xml = head + "<w:r w:rsidR='1'>\n <w:t>fix me</w:t>\n</w:r>" + tail;
  // "plain" in the head is element 0, so "fix me" is element 1. The edited run is rebuilt without
  // its own attribute and inner whitespace, while everything around it keeps its quotes, spacing,
  // line ends and character references.
  auto r = apply(xml, {{1, {replace(0, 3, "", 1)}}});
  EXPECT_EQ(r.doc.xml, head + range_start(1) + del(900000, "", "fix") + range_end(1, "") + run("", " me") + tail);
}

TEST(Revise, EscapesTextAndKeepsEntitiesResolved) {
  const std::string xml = para("<w:r><w:t>a &amp; b &lt; c</w:t></w:r>");
  // Offsets count the resolved text "a & b < c", where bytes 0 to 5 are "a & b". Counted in the
  // source they would end inside the entity. Everything written back is escaped again.
  auto r = apply(xml, {{0, {replace(0, 5, "x > \"y\" 'z'", 1)}}});
  EXPECT_EQ(r.doc.xml, para(range_start(1) + del(900000, "", "a &amp; b") +
                            ins(900001, "", "x &gt; &quot;y&quot; &apos;z&apos;") + range_end(1, "") +
                            run("", " &lt; c")));
}

TEST(Revise, WithoutADateTheAttributeIsLeftOut) {
  const std::string xml = para("<w:r><w:t>ab</w:t></w:r>");
  auto r = apply(xml, {{0, {replace(0, 1, "", 1)}}}, std::nullopt);
  EXPECT_EQ(r.doc.xml, para(range_start(1) +
                            "<w:del w:id=\"900000\" w:author=\"brevix\"><w:r><w:delText xml:space=\"preserve\">a"
                            "</w:delText></w:r></w:del>" +
                            range_end(1, "") + run("", "b")));
  EXPECT_EQ(r.doc.comments[0].date, std::nullopt);
}

TEST(Revise, DropsPiecesThatDoNotFitTheirText) {
  // The text is six bytes long: "caf" takes 0 to 2, the accented letter takes 3 and 4, and "!" is
  // byte 5. An edit ending at 4 would therefore split the letter, and one ending at 9 runs past
  // the text.
  const std::string xml = para("<w:r><w:t>caf\xC3\xA9!</w:t></w:r><w:r><w:t>x</w:t></w:r>");
  const std::pair<const char*, EditMap> cases[] = {
      {"cut inside a character", {{0, {replace(3, 4, "e", 1)}}}},
      {"end past the text", {{0, {replace(2, 9, "e", 1)}}}},
      {"start after end", {{0, {note(3, 2, 1)}}}},
      {"neither opens nor closes", {{0, {note(0, 2, 1, false, false)}}}},
      {"a replacement that only opens", {{0, {RunEdit{"N", "x", 0, 2, 1, true, false}}}}},
      {"an element that does not exist", {{9, {replace(0, 1, "e", 1)}}}},
      {"a comment closed before it opens", {{0, {note(0, 2, 1, false, true)}}, {1, {note(0, 1, 1, true, false)}}}},
      {"a comment opened twice", {{0, {note(0, 2, 1), note(3, 5, 1)}}}},
  };
  for (const auto& [name, edits] : cases) {
    SCOPED_TRACE(name);
    auto r = apply(xml, edits);
    EXPECT_EQ(r.doc.xml, xml);
    // The last two cases have two pieces each but share one comment id, so they also count as a
    // single skip. In the final case both ranges fit the text, and only the repeated opening
    // disqualifies them.
    EXPECT_EQ(r.doc.skipped, 1u);
  }
}

TEST(Revise, DropsAReplacementOverlappingAnEarlierOne) {
  const std::string xml = para("<w:r><w:t>abcdef</w:t></w:r>");
  // The later range is given first, yet position decides: 0 to 3 is applied and 2 to 5 is dropped,
  // because both claim the byte at 2. The text "def" then stays in one piece.
  auto r = apply(xml, {{0, {replace(2, 5, "Y", 2), replace(0, 3, "X", 1)}}});
  EXPECT_EQ(r.doc.xml, para(range_start(1) + del(900000, "", "abc") + ins(900001, "", "X") + range_end(1, "") +
                            run("", "def")));
  EXPECT_EQ(r.doc.skipped, 1u);
}

TEST(Revise, RewritesTextHeldInCdataAsTheProjectionReadsIt) {
  const std::string xml = para("<w:r><w:t>a<![CDATA[<b>]]>c</w:t></w:r>");
  // The resolved text is "a<b>c", so bytes 1 to 4 are the "<b>" from the CDATA section. It is
  // written back as ordinary escaped text, without a CDATA section.
  auto r = apply(xml, {{0, {replace(1, 4, "", 1)}}});
  EXPECT_EQ(r.doc.xml, para(run("", "a") + range_start(1) + del(900000, "", "&lt;b&gt;") + range_end(1, "") +
                            run("", "c")));
}

TEST(Revise, NumbersTextElementsOutsideRunsLikeTheProjection) {
  // A text element outside any run still takes an ordinal, so the run after
  // it is element 1 in both readings.
  const std::string xml = para("<w:fldSimple><w:t>ignored</w:t></w:fldSimple><w:r><w:t>ab</w:t></w:r>");
  auto proj = project(xml);
  ASSERT_TRUE(proj);
  ASSERT_EQ(proj->runs.size(), 2u);
  // Element 0 has no run around it that could be split, so its edit is skipped, while the edit for
  // element 1 still reaches the right text.
  auto r = apply(xml, {{1, {replace(0, 1, "", 1)}}, {0, {replace(0, 1, "", 2)}}});
  EXPECT_EQ(r.doc.xml, para("<w:fldSimple><w:t>ignored</w:t></w:fldSimple>" + range_start(1) +
                            del(900000, "", "a") + range_end(1, "") + run("", "b")));
  EXPECT_EQ(r.doc.skipped, 1u);
}

TEST(Revise, RefusesMalformedXml) {
  IdCounters ids{900000, 1};
  auto r = revise::apply("<w:document><w:p></w:document>", {{0, {note(0, 1, 1)}}}, "a", std::nullopt, ids);
  ASSERT_FALSE(r);
  // The two opening tags take 12 and 5 characters, so the end tag starts at column 18. The
  // reported column 20, counted from 1, is where its name begins.
  EXPECT_EQ(r.error().render(), "malformed document.xml: mismatched tag (line 1, column 20)");
}

// The event list includes the start and end of the run itself. Only direct children are
// classified: the text element nested in the drawing is not a text of the run, and the whitespace
// between children is ignored.
TEST(AnalyzeRun, FindsPropertiesTextsAndOtherChildren) {
  using K = revise::XmlEvent::Kind;
  auto ev = [](K k, std::string name, std::string text = "") {
    revise::XmlEvent e;
    e.kind = k;
    e.name = std::move(name);
    e.text = std::move(text);
    return e;
  };
  const std::vector<revise::XmlEvent> events = {
      ev(K::Start, "w:r"),     ev(K::Text, "", "\n  "), ev(K::Start, "w:rPr"), ev(K::Empty, "w:b"),
      ev(K::End, "w:rPr"),     ev(K::Start, "w:t"),     ev(K::Text, "", "a&"), ev(K::Text, "", "b"),
      ev(K::End, "w:t"),       ev(K::Empty, "w:tab"),   ev(K::Empty, "w:t"),   ev(K::Start, "w:drawing"),
      ev(K::Start, "w:t"),     ev(K::End, "w:t"),       ev(K::End, "w:drawing"), ev(K::End, "w:r"),
  };
  const revise::RunInfo info = revise::analyze_run(events);
  // The properties are kept as a full event sequence, start, bold and end, so they can be copied
  // into each new run.
  ASSERT_EQ(info.rpr.size(), 3u);
  EXPECT_EQ(info.rpr[1].name, "w:b");
  ASSERT_EQ(info.texts.size(), 2u);
  // Adjacent text events inside one element are joined, and a self-closing text element still
  // counts, with empty text.
  EXPECT_EQ(info.texts[0].text, "a&b");
  EXPECT_EQ(info.texts[1].text, "");
  // The tab and the drawing are the two children that are neither properties nor text. Runs with
  // such a child are left as they were by apply.
  EXPECT_EQ(info.other, 2u);
  EXPECT_FALSE(info.rpr_tracked);
}

}  // namespace
}  // namespace brevix::docx
