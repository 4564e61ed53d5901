/*
 * Drives Package through its whole cycle: archives built in memory by make_zip go into
 * Package::read, come out as an ordered list of named parts, and go back to bytes through write.
 * Results are checked at two levels, the parts themselves and the raw central directory of the
 * written archive. Refusals are compared by their complete rendered text, so rewording a message
 * in the package code breaks these tests. Several archives are patched byte by byte after they are
 * built, which works only because those edits keep every offset and length unchanged.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>

#include "brevix/docx/package.h"
#include "zip_util.h"

namespace brevix::docx {
namespace {

using testing::central_directory;
using testing::make_zip;
using testing::ZipEntry;

TEST(DocxError, RendersEachKindOnOneLine) {
  const std::pair<DocxError, std::string> cases[] = {
      {DocxError::zip("Not a zip archive"), "not a valid .docx (zip) file: Not a zip archive"},
      {DocxError::io("CRC error"), "i/o error: CRC error"},
      {DocxError::xml("bad"), "xml error: bad"},
      {DocxError::missing_part("word/document.xml"), "not a Word document: missing word/document.xml"},
      {DocxError::malformed("mismatched tag"), "malformed document.xml: mismatched tag"},
  };
  // Whole strings are compared because the later tests match the same prefixes, for example "i/o
  // error: " in front of a checksum failure.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.render(), text);
}

TEST(Package, RoundTripKeepsNamesOrderAndContentAndNormalisesEntries) {
  const std::string input = make_zip({
      {"[Content_Types].xml", "<Types/>", /*stored=*/true},
      {"word/", ""},
      {"word/document.xml", std::string(5000, 'x'), /*stored=*/true},
      {"word\\media\\", ""},
      {"docProps/app.xml", "<app/>"},
      {"empty.bin", ""},
  });
  auto pkg = Package::read(input);
  ASSERT_TRUE(pkg) << pkg.error().render();
  // Six entries go in and four parts come out: "word/" and "word\media\" end in a separator and
  // are dropped as directories, while empty.bin has no bytes but is a real part and stays.
  ASSERT_EQ(pkg->parts.size(), 4u);
  EXPECT_EQ(pkg->parts[0].name, "[Content_Types].xml");
  EXPECT_EQ(pkg->parts[1].name, "word/document.xml");
  EXPECT_EQ(pkg->parts[1].data, std::string(5000, 'x'));
  EXPECT_EQ(pkg->parts[2].name, "docProps/app.xml");
  EXPECT_EQ(pkg->parts[3].name, "empty.bin");
  EXPECT_EQ(pkg->parts[3].data, "");

  auto out = pkg->write();
  ASSERT_TRUE(out) << out.error().render();
  const auto cd = central_directory(*out);
  ASSERT_EQ(cd.size(), 4u);
  for (const auto& e : cd) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
    // The DOS date packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0,
    // so 0x0021 is year 0, month 1, day 1. A fixed stamp keeps the time of writing out of the
    // output.
    EXPECT_EQ(e.dos_date, 0x0021);  // 1980-01-01
    EXPECT_EQ(e.dos_time, 0x0000);  // 00:00:00
    // The upper 16 bits hold a Unix mode: 0100000 marks a regular file and 0644 lets the owner
    // write and everyone read.
    EXPECT_EQ(e.external_attributes, 0100644u << 16);
  }
  // This entry was stored uncompressed in the input, so a size under 100 for 5000 equal bytes
  // shows that write compresses anew and does not carry over the old method.
  EXPECT_LT(cd[1].compressed_size, 100u);

  auto again = Package::read(*out);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->parts.size(), pkg->parts.size());
  for (std::size_t i = 0; i < pkg->parts.size(); ++i) {
    EXPECT_EQ(again->parts[i].name, pkg->parts[i].name);
    EXPECT_EQ(again->parts[i].data, pkg->parts[i].data);
  }
}

TEST(Package, ReadRefusesWhatIsNotAZipArchive) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello, this is a text file.\n", "not a valid .docx (zip) file: Not a zip archive"},
      {"", "not a valid .docx (zip) file: Not a zip archive"},
  };
  for (const auto& [bytes, message] : cases) {
    auto pkg = Package::read(bytes);
    ASSERT_FALSE(pkg);
    EXPECT_EQ(pkg.error().render(), message);
  }
}

TEST(Package, ReadReportsAChecksumMismatch) {
  std::string zip = make_zip({{"word/document.xml", "<w:document/>", /*stored=*/true}});
  // The entry is stored, not deflated, so its text can be found literally in the archive bytes and
  // altered there.
  const std::size_t at = zip.find("<w:document/>");
  ASSERT_NE(at, std::string::npos);
  zip[at + 1] = 'W';  // same size, different bytes: only the CRC tells
  auto pkg = Package::read(zip);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().render(), "i/o error: cannot read word/document.xml: CRC error");
}

// Overwrites four bytes in little-endian order, the byte order of zip fields, and needs at + 4 to
// lie within the string. For example 200 MiB is 0x0C800000 and is written as 00 00 80 0C.
void set_u32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(Package, ReadRefusesAZipBomb) {
  // 300 MiB of zeros in about 300 KB: refused from its declared size at
  // once, and when it lies about its size, as soon as it has inflated to the
  // floor of the ratio check.
  const std::uint64_t zeros = 300ull << 20;
  // The second argument is the size the entry declares, here the true one. 300 MiB is above the
  // 256 MiB limit for one part, so the declared size alone decides.
  const std::string honest = testing::zip_bomb(zeros, static_cast<std::uint32_t>(zeros));
  ASSERT_LT(honest.size(), 1u << 20);
  auto refused = Package::read(honest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(),
            "not a valid .docx (zip) file: entry word/document.xml is larger than 256 MiB uncompressed, the "
            "limit for one part");

  // With 1000 bytes declared, the size limits have nothing to object to, and only the ratio check
  // during inflation can stop the read.
  auto lying = Package::read(testing::zip_bomb(zeros, 1000));
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error().render(),
            "not a valid .docx (zip) file: entry word/document.xml inflates to more than 100 times its "
            "compressed size; refused as a likely zip bomb");

  // Below the floor the same construction reads to its end, where its wrong
  // checksum is found.
  auto small = Package::read(testing::zip_bomb(2u << 20, 2u << 20));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().render(), "i/o error: cannot read word/document.xml: CRC error");
}

TEST(Package, ReadRefusesPartsThatAddUpOverTheTotalLimit) {
  // Three entries that each claim 200 MiB: refused before any is inflated.
  std::string zip = make_zip({{"a.xml", "a"}, {"b.xml", "b"}, {"c.xml", "c"}});
  // Offset 24 of a central directory record is the uncompressed size. Each claim of 200 MiB passes
  // the 256 MiB limit for one part, but the sum of 600 MiB exceeds 512 MiB, so the total check is
  // the one that answers.
  for (const auto& e : central_directory(zip)) set_u32(zip, e.record + 24, 200u << 20);
  auto pkg = Package::read(zip);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().render(),
            "not a valid .docx (zip) file: the entries add up to more than 512 MiB uncompressed, the "
            "limit for one document");
}

TEST(Package, ReadRefusesTwoEntriesWithOneName) {
  // Readers disagree on which entry counts (the first here, the last in Word
  // and LibreOffice): refused whichever comes first, before anything is
  // inflated (the stored second copy's checksum is wrong).
  const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
      {{{"word/document.xml", "<w:document>clean</w:document>"},
        {"word/document.xml", "<w:document>other</w:document>"}},
       "word/document.xml"},
      {{{"[Content_Types].xml", "<Types/>"}, {"a\tb.xml", "1"}, {"word/", ""}, {"a\tb.xml", "second copy", true}},
       "a\\x09b.xml"},
  };
  for (const auto& [entries, name] : cases) {
    SCOPED_TRACE(name);
    std::string zip = make_zip(entries);
    // Only the second case contains this text in stored form. If the reader inflated entries
    // before comparing names, the damaged copy would give a CRC error in place of the message
    // about two entries.
    if (const std::size_t at = zip.find("second copy"); at != std::string::npos) zip[at] = 'S';
    auto pkg = Package::read(zip);
    ASSERT_FALSE(pkg);
    EXPECT_EQ(pkg.error().render(), "not a valid .docx (zip) file: two entries named " + name +
                                        "; open and save the document in Word, then try again");
  }
  // Directory entries are dropped, so a repeated one is no conflict.
  auto dirs = Package::read(make_zip({{"word/", ""}, {"word/a.xml", "a"}, {"word/", ""}}));
  ASSERT_TRUE(dirs) << dirs.error().render();
  EXPECT_EQ(dirs->parts.size(), 1u);
}

TEST(Package, ErrorsShowControlCharactersInNamesEscaped) {
  std::string zip = make_zip({{"word/doc\nument.xml", "<w:document/>", /*stored=*/true}});
  zip[zip.find("<w:document/>") + 1] = 'W';
  auto pkg = Package::read(zip);
  ASSERT_FALSE(pkg);
  // The newline in the name comes out as the four characters \x0A, which keeps the error on one
  // line.
  EXPECT_EQ(pkg.error().render(), "i/o error: cannot read word/doc\\x0Aument.xml: CRC error");
}

// get_str has three outcomes: an error for text that is not UTF-8, an empty optional for an
// unknown name, and a value, which may be the empty string. With a repeated name the first part
// wins.
TEST(Package, GetStrFindsExactNamesAndChecksUtf8) {
  Package pkg;
  pkg.parts = {{"word/document.xml", "<d/>"}, {"bad.xml", "caf\xE9"}, {"empty.xml", ""},
               {"word/document.xml", "<second/>"}};
  auto found = pkg.get_str("word/document.xml");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::optional<std::string>("<d/>"));

  auto other_case = pkg.get_str("Word/Document.xml");
  ASSERT_TRUE(other_case);
  EXPECT_FALSE(other_case->has_value());

  auto empty = pkg.get_str("empty.xml");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::optional<std::string>(""));

  auto bad = pkg.get_str("bad.xml");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "malformed document.xml: bad.xml is not valid UTF-8");
}

// A known name keeps its position in the list and an unknown one goes to the end, so replacing a
// part does not disturb the order in which parts are written.
TEST(Package, SetReplacesInPlaceOrAppends) {
  Package pkg;
  pkg.parts = {{"a", "1"}, {"word/document.xml", "2"}, {"c", "3"}};
  pkg.set("word/document.xml", "new");
  pkg.set("word/comments.xml", "added");
  ASSERT_EQ(pkg.parts.size(), 4u);
  EXPECT_EQ(pkg.parts[1].name, "word/document.xml");
  EXPECT_EQ(pkg.parts[1].data, "new");
  EXPECT_EQ(pkg.parts[3].name, "word/comments.xml");
  EXPECT_EQ(pkg.parts[3].data, "added");
}

// Encoding is checked by get_str and not by read or write: a lone 0xE9 byte must survive the round
// trip unchanged.
TEST(Package, WritesInvalidUtf8AndEmptyPartsAndEmptyPackages) {
  Package pkg;
  pkg.parts = {{"bad.xml", "caf\xE9"}, {"empty.xml", ""}};
  auto out = pkg.write();
  ASSERT_TRUE(out);
  auto back = Package::read(*out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->parts.size(), 2u);
  EXPECT_EQ(back->parts[0].data, "caf\xE9");
  EXPECT_EQ(back->parts[1].data, "");

  auto empty = Package{}.write();
  ASSERT_TRUE(empty);
  // An archive without entries is just the end of central directory record, which takes 22 bytes
  // when it has no comment.
  EXPECT_EQ(empty->size(), 22u);
  auto empty_back = Package::read(*empty);
  ASSERT_TRUE(empty_back);
  EXPECT_TRUE(empty_back->parts.empty());
}

// The parts vector itself accepts repeated names, so write has to check for them. Otherwise it
// would produce an archive that read refuses.
TEST(Package, WriteRefusesTwoPartsWithOneName) {
  Package pkg;
  pkg.parts = {{"a.xml", "1"}, {"a.xml", "2"}};
  auto out = pkg.write();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().render(),
            "not a valid .docx (zip) file: the package holds two entries named a.xml; cannot write both");
}

}  // namespace
}  // namespace brevix::docx
