// Helpers for the DOCX tests: building ZIP archives and small Word packages
// in memory, and reading a ZIP central directory field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::docx::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // no compression
};

// A ZIP file with `entries` in order (a name ending in "/" is a directory;
// a name may repeat, as in a hostile archive).
std::string make_zip(const std::vector<ZipEntry>& entries);

// A ZIP file with one Deflate entry "word/document.xml" that inflates to
// `zeros` (rounded up to whole MiB) zero bytes from about a thousandth of
// that, and declares `declared` as its uncompressed size. Its checksum is wrong: a
// reader must give up before the end.
std::string zip_bomb(std::uint64_t zeros, std::uint32_t declared);

struct CentralEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header = 0;
  std::uint64_t record = 0;  // offset of this central-directory record
};

// The central directory of a ZIP file, as written.
std::vector<CentralEntry> central_directory(std::string_view zip);

inline constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A main document part with `body` inside w:body.
std::string document_xml(std::string_view body);

inline constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

inline constexpr const char* kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/>"
    "</Relationships>";

inline constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// A minimal Word package: content types, package relationships, the main
// document, its relationships and, when given, a comments part.
std::string make_docx(std::string_view document, std::optional<std::string> comments = std::nullopt,
                      std::string content_types = kContentTypes, std::string rels = kDocumentRels);

// A package whose relationships name `main_part` ("word/main2.xml", say) as
// the main document: content types with an Override of the main document
// type for it, "_rels/.rels" naming it, `document` there and `rels` as its
// relationships, `decoy` as "word/document.xml", then `extra`.
std::string make_docx_at(std::string_view main_part, std::string_view document, std::string_view decoy,
                         std::vector<ZipEntry> extra = {}, std::string rels = kDocumentRels);

}  // namespace brevix::docx::testing
