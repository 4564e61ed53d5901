// Reading and writing a large main document part piece by piece must give
// exactly what reading and writing it whole gives: the same events, errors,
// text, labels, and the same archive bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "brevix/core/text.h"
#include "brevix/docx/extract.h"
#include "brevix/docx/numbering.h"
#include "brevix/docx/package.h"
#include "document_stream.h"
#include "revise.h"
#include "xml_reader.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::document_xml;
using testing::make_zip;
using testing::ZipEntry;

// Events as a string, adjacent character data joined (where text is cut
// depends on where the input is cut; what it says must not).
class Recorder : public detail::XmlHandler {
 public:
  // Holds character data back until another event arrives or the text breaks off, so that two
  // readings of one input give the same string wherever the stream cut the text. "a" at 5-6
  // followed by "b" at 6-7 comes out as one line, "text ab @5-7".
  void on_event(const detail::XmlView& e) override {
    using detail::XmlKind;
    // Joining needs the same CDATA flag and offsets that touch. Without the flag, text next to a
    // CDATA section would melt into it; without the offsets, a gap between two events would go
    // unseen.
    if (e.kind == XmlKind::Text && text_open_ && e.cdata == text_cdata_ && e.begin == text_end_) {
      text_ += e.text;
      text_end_ = e.end;
      return;
    }
    flush();
    if (e.kind == XmlKind::Text) {
      text_open_ = true;
      text_cdata_ = e.cdata;
      text_ = std::string(e.text);
      text_begin_ = e.begin;
      text_end_ = e.end;
      return;
    }
    // Indexed by the value of XmlKind, so the names must stand in the order of that enum. "text"
    // only keeps its place here, as text has returned above.
    static const char* kinds[] = {"start", "end", "empty", "text", "other"};
    out += std::string(kinds[static_cast<int>(e.kind)]) + " " + std::string(e.name);
    // Attributes come as a null-terminated array of alternating names and values, hence the step
    // of two; a null array adds nothing.
    for (const char** a = e.attrs; a != nullptr && *a != nullptr; a += 2) out += std::string(" ") + a[0] + "=" + a[1];
    out += " @" + std::to_string(e.begin) + "-" + std::to_string(e.end) + "\n";
  }
  // Writes the last held text, which no later event would push out, so call it once the input has
  // been read to its end.
  std::string finish() {
    flush();
    return out;
  }

 private:
  void flush() {
    if (!text_open_) return;
    out += std::string(text_cdata_ ? "cdata " : "text ") + text_ + " @" + std::to_string(text_begin_) + "-" +
           std::to_string(text_end_) + "\n";
    // Keeps the same text from being written twice, for example by an end tag and then by
    // finish().
    text_open_ = false;
  }
  std::string out;
  bool text_open_ = false;
  bool text_cdata_ = false;
  std::string text_;
  std::uint64_t text_begin_ = 0;
  std::uint64_t text_end_ = 0;
};

// What the reader reports for `xml` handed over in pieces of `piece` bytes
// (0: all at once).
std::string read_in_pieces(std::string_view xml, std::size_t piece) {
  // Each reading gets a new recorder and stream, and the error is put after the events. Comparing
  // two results therefore also compares how far each reading got before it failed.
  Recorder rec;
  detail::XmlStream stream(rec);
  if (piece == 0) {
    stream.feed(xml, true);
  } else {
    std::size_t at = 0;
    // The body runs once even for an empty input, so the stream is still told that the input has
    // ended. Seven bytes in pieces of three go as 3, 3 and 1, with the last flag set on the final
    // piece alone. Feeding goes on after an error, so later pieces must add no events and leave
    // the error as it was.
    do {
      const std::size_t n = std::min(piece, xml.size() - at);
      stream.feed(xml.substr(at, n), at + n == xml.size());
      at += n;
    } while (at < xml.size());
  }
  return rec.finish() + "error: " + stream.error().value_or("none");
}

TEST(XmlStream, PiecesGiveTheEventsAndErrorsOfTheWholeInput) {
  // The body mixes characters of two, three and four bytes with entities, CDATA, a comment and a
  // processing instruction, so pieces of one byte cut each of these somewhere inside.
  const std::string body =
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 &amp; "
      "&#233;</w:t></w:r><w:r><w:t/><w:tab/><w:t><![CDATA[a < b]]></w:t></w:r><!-- note --><?pi x?></w:p>";
  const std::string inputs[] = {
      document_xml(body),
      document_xml(body + body + body),
      document_xml("<w:p><w:r></w:p>"),                 // mismatched tag
      document_xml(body).substr(0, 120),                // cut off inside a tag
      document_xml(body) + "\xC3",                      // a character cut off at the end
      document_xml("<w:p>caf\xFF</w:p>"),               // not UTF-8
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aa\">]><d>&a;</d>",
      [] {
        std::string deep = "<a>";
        for (int i = 0; i < 1100; ++i) deep += "<b>";  // deeper than the reader allows
        return deep;
      }(),
      "",
  };
  for (const std::string& xml : inputs) {
    SCOPED_TRACE(xml.substr(0, 80));
    const std::string whole = read_in_pieces(xml, 0);
    for (std::size_t piece : {1, 2, 3, 7, 64, 1000}) {
      EXPECT_EQ(read_in_pieces(xml, piece), whole) << "pieces of " << piece;
    }
    Recorder rec;
    auto ok = detail::read_xml(xml, rec);
    EXPECT_EQ(rec.finish() + "error: " + (ok ? std::string("none") : ok.error()), whole);
  }
}

TEST(XmlStream, TellsAnEmptyElementTagFromAStartTagWhereverTheInputIsCut) {
  const std::string xml = "<a x=\"1\"><b/><c></c><d  /></a>";
  // Offsets count bytes and the end is one past the tag: the start tag of a is nine bytes long, so
  // 0-9. An empty c written with two tags gives a start and an end, while b gives a single event,
  // which depends on the slash before the closing bracket.
  const std::string expected =
      "start a x=1 @0-9\nempty b @9-13\nstart c @13-16\nend c @16-20\nempty d @20-26\nend a @26-30\nerror: none";
  for (std::size_t piece : {0, 1, 2, 5}) EXPECT_EQ(read_in_pieces(xml, piece), expected) << "pieces of " << piece;
}

TEST(Utf8Stream, AgreesWithTheWholeTextWhereverItIsCut) {
  // Besides good text, the list holds characters cut short, an overlong form (C0 AF), a surrogate
  // (ED A0 80), a lone continuation byte and a code point above U+10FFFF (F4 90 80 80). The b
  // stands in a literal of its own because the hex escape would take it as another digit.
  const std::string texts[] = {
      "plain", "caf\xC3\xA9", "\xE2\x80\x94\xF0\x9F\x98\x80\xC3\xA9", "caf\xC3", "\xE2\x80", "\xF0\x9F\x98",
      "a\xFF" "b", "\xC0\xAF", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80", "\xC3\xA9\xC3", "",
  };
  for (const std::string& s : texts) {
    SCOPED_TRACE(core::printable(s));
    const bool valid = core::is_valid_utf8(s);
    // Cuts at 0 and at the full length hand over an empty piece, which must change nothing.
    for (std::size_t cut = 0; cut <= s.size(); ++cut) {
      detail::Utf8Stream two;
      two.feed(std::string_view(s).substr(0, cut));
      two.feed(std::string_view(s).substr(cut));
      // A character left open at the end can be judged only here, since another piece might still
      // have completed it.
      EXPECT_EQ(two.finish(), valid) << "cut at " << cut;
    }
    detail::Utf8Stream bytes;
    for (char c : s) bytes.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytes.finish(), valid) << "byte by byte";
  }
}

TEST(Package, AStreamedPartArrivesWholeAndTheOthersAreKept) {
  const std::string big(300000, 'x');
  const std::string zip = make_zip({{"a.xml", "<a/>"}, {"word/document.xml", big}, {"b.xml", "<b/>"}});
  std::string got;
  int lasts = 0;
  // The named part goes to the callback and is left out of the package's parts, so the two others
  // end up at indexes 0 and 1 in their old order.
  auto pkg = Package::read(zip, "word/document.xml", [&](std::string_view piece, bool last) {
    got += piece;
    lasts += last ? 1 : 0;
  });
  ASSERT_TRUE(pkg) << pkg.error().render();
  EXPECT_EQ(got, big);
  EXPECT_EQ(lasts, 1);
  ASSERT_EQ(pkg->parts.size(), 2u);
  EXPECT_EQ(pkg->parts[0].name, "a.xml");
  EXPECT_EQ(pkg->parts[1].name, "b.xml");

  // A bomb is refused the same way, and nothing of it is kept.
  const std::string bomb = testing::zip_bomb(300ull << 20, 1000);
  auto whole = Package::read(bomb);
  auto streamed = Package::read(bomb, "word/document.xml", [](std::string_view, bool) {});
  ASSERT_FALSE(whole);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().render(), whole.error().render());
}

TEST(Package, APartMadeWhileWritingGivesTheBytesOfThePartHeldWhole) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
  const std::string zip = make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "old"}, {"z.xml", "<z/>"}});
  auto pkg = Package::read(zip);
  ASSERT_TRUE(pkg);
  Package whole = *pkg;
  whole.set("word/document.xml", big);
  auto expected = whole.write();
  ASSERT_TRUE(expected);

  std::size_t at = 0;
  Package::PartSource source;
  source.size = big.size();
  // At most 1000 bytes a call, fewer than the writer asks for.
  source.read = [&](char* out, std::size_t capacity) {
    const std::size_t n = std::min({capacity, big.size() - at, std::size_t{1000}});
    std::copy_n(big.data() + at, n, out);
    at += n;
    return n;
  };
  source.rewind = [&] { at = 0; };
  auto streamed = pkg->write("word/document.xml", source);
  ASSERT_TRUE(streamed) << streamed.error().render();
  EXPECT_EQ(*streamed, *expected);

  // A source that ends early is an error, never a short part.
  source.size = big.size() + 1;
  // One byte more is promised than read() can give; at the end of the text it returns 0.
  EXPECT_FALSE(pkg->write("word/document.xml", source));
}

TEST(Rewrite, ReadInAnyPiecesGivesTheWholeRewrite) {
  std::string body;
  for (int i = 0; i < 6; ++i) {
    body += "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">We utilize data number " +
            std::to_string(i) + ".</w:t></w:r><w:r><w:t>Tail.</w:t></w:r></w:p>";
  }
  const std::string xml = document_xml(body);
  EditMap edits;
  // Each paragraph has two texts, so even indexes are the sentences and odd ones the tails. Bytes
  // 3 to 10 of "We utilize data" are "utilize", which gets a replacement; bytes 0 to 4 of "Tail."
  // get a message and no replacement.
  for (std::uint64_t wt = 0; wt < 12; wt += 2) {
    edits[wt].push_back(RunEdit{"Use \"use\".", std::string("use"), 3, 10, 10 + wt, true, true});
    edits[wt + 1].push_back(RunEdit{"A note.", std::nullopt, 0, 4, 100 + wt, true, true});
  }
  // Both ways start from equal counters of their own, because ids are drawn from them and must
  // come out the same.
  IdCounters whole_ids{900000, 1};
  auto whole = revise::apply(xml, edits, "brevix", std::string("2024-01-02T03:04:05Z"), whole_ids);
  ASSERT_TRUE(whole);
  ASSERT_NE(whole->xml, xml);

  IdCounters ids{900000, 1};
  auto rewrite = revise::plan(xml, edits, "brevix", std::string("2024-01-02T03:04:05Z"), ids);
  ASSERT_TRUE(rewrite);
  EXPECT_EQ(rewrite->size(), whole->xml.size());
  EXPECT_EQ(rewrite->comments, whole->comments);
  EXPECT_EQ(ids.next_revision_id, whole_ids.next_revision_id);
  for (std::size_t piece : {1, 5, 64, 4096}) {
    rewrite->rewind();
    std::string got;
    std::string buf(piece, '\0');
    // Reading stops at 0 bytes, or once the result has outgrown the expected text, so a reader
    // that does not end fails the comparison instead of hanging.
    for (std::size_t n; got.size() <= whole->xml.size() && (n = rewrite->read(buf.data(), piece)) > 0;) {
      got.append(buf, 0, n);
    }
    EXPECT_EQ(got, whole->xml) << "pieces of " << piece;
  }
}

std::string numbering_part() {
  // One list whose only level starts at 3, in lower-case Roman numerals between parentheses, so
  // its first label is "(iii)".
  return std::string("<w:numbering xmlns:w=\"") + testing::kWordNs +
         "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/>"
         "<w:numFmt w:val=\"lowerRoman\"/><w:lvlText w:val=\"(%1)\"/></w:lvl></w:abstractNum>"
         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
}

TEST(ReadDocument, GivesWhatExtractAndListLabelsGiveInAnyPartOrder) {
  std::string body;
  // Paragraphs 1 and 3 of the five are in the list, so two labels are expected.
  for (int i = 0; i < 5; ++i) {
    body += "<w:p>" + std::string(i % 2 ? "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>" : "") +
            "<w:r><w:t>Item " + std::to_string(i) + "</w:t></w:r></w:p>";
  }
  const std::string doc = document_xml(body);
  const std::string bad_doc = document_xml("<w:p></w:r>");
  const std::string numbering = numbering_part();
  const std::string bad_numbering = "<w:numbering>";
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  };
  const Case cases[] = {
      {"numbering after the document", {{"word/document.xml", doc}, {"word/numbering.xml", numbering}}},
      {"numbering before the document", {{"word/numbering.xml", numbering}, {"word/document.xml", doc}}},
      {"no numbering", {{"word/document.xml", doc}}},
      {"bad numbering", {{"word/document.xml", doc}, {"word/numbering.xml", bad_numbering}}},
      {"bad numbering and document", {{"word/numbering.xml", bad_numbering}, {"word/document.xml", bad_doc}}},
      {"bad document, no numbering", {{"word/document.xml", bad_doc}}},
      {"no document", {{"word/numbering.xml", numbering}}},
      {"document not UTF-8", {{"word/document.xml", document_xml("<w:p>\xFF</w:p>")}}},
  };
  auto render = [](const auto& r) { return r ? std::string("ok") : r.error().render(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = make_zip(c.entries);
    auto text = extract(zip);
    auto labels = list_labels(zip);
    auto both = read_document(zip);
    // The outcome follows the text: where the document and the numbering are both bad, the error
    // must be the one extract() gives.
    ASSERT_EQ(render(both), render(text));
    // The labels sit inside a successful result and carry their own error, so they can be compared
    // only where the text was read.
    if (!both) continue;
    EXPECT_EQ(both->text, *text);
    ASSERT_EQ(render(both->labels), render(labels));
    if (labels) {
      EXPECT_EQ(*both->labels, *labels);
    }
  }
  // The labels themselves, as a check that the case above counts anything.
  auto labels = list_labels(make_zip(cases[0].entries));
  ASSERT_TRUE(labels);
  ASSERT_EQ(labels->size(), 2u);
  EXPECT_EQ((*labels)[0].label, "(iii)");
  EXPECT_EQ((*labels)[1].label, "(iv)");
}

}  // namespace
}  // namespace brevix::docx
