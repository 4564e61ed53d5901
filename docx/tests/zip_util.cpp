/*
 * Builds ZIP archives as byte strings in two ways. make_docx and make_docx_at collect entries and
 * pass them to make_zip, which has libzip write them through make_unique_zip and then patches
 * repeated names at the offsets central_directory reports. zip_bomb bypasses libzip and writes its
 * header fields with put16 and put32, so that the declared size can disagree with the data. The
 * only state kept between calls is the compressed chunk inside zip_bomb.
 */
#include "zip_util.h"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <stdexcept>

namespace brevix::docx::testing {

namespace {

// Little-endian: the loop starts at the highest byte, so 50 4B 01 02 gives 0x02014b50. at() throws
// std::out_of_range when the field runs past the end, and the unsigned char cast keeps bytes from
// 0x80 up from sign-extending.
std::uint32_t u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(i)));
  return v;
}
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s.at(at)) |
                                    (static_cast<unsigned char>(s.at(at + 1)) << 8));
}

// A ZIP file of entries whose names are all different.
std::string make_unique_zip(const std::vector<ZipEntry>& entries);

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  // libzip refuses a name twice: a repeated name is written under a stand-in
  // of the same length, then put in place in both headers.
  std::set<std::string> names;
  for (const ZipEntry& e : entries) names.insert(e.name);
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::string>> stand_ins;  // stand-in, real name
  std::vector<ZipEntry> written = entries;
  for (ZipEntry& e : written) {
    // The first entry of a name keeps it; only later ones are renamed.
    if (seen.insert(e.name).second) continue;
    std::string other = e.name;
    // Three entries "a.xml" are written as "a.xml", "0.xml" and "1.xml": the first character
    // changes until the name is free.
    for (char c = '0'; names.contains(other); ++c) other[0] = c;
    names.insert(other);
    stand_ins.emplace_back(other, e.name);
    e.name = other;
  }
  std::string zip = make_unique_zip(written);
  // The offsets are read once, before patching. They stay valid because each replacement has the
  // length of what it replaces.
  for (const CentralEntry& c : central_directory(zip)) {
    for (const auto& [other, real] : stand_ins) {
      if (c.name != other) continue;
      // The name follows the fixed part of its header: 46 bytes in a central record, 30 in a local
      // header. The checksum covers only the entry's data, so it still holds.
      zip.replace(c.record + 46, real.size(), real);
      zip.replace(c.local_header + 30, real.size(), real);
    }
  }
  return zip;
}

namespace {

std::string make_unique_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
  // to be read afterwards, and zip_source_free releases it.
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  if (za == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const ZipEntry& e : entries) {
    zip_int64_t idx;
    if (e.name.ends_with('/')) {
      // For a directory, `data` and `stored` are ignored.
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves ownership with the caller: libzip reads the bytes only in
      // zip_close, so `entries` must stay unchanged until then.
      zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
      if (idx >= 0 && e.stored) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    if (idx < 0) throw std::runtime_error(zip_strerror(za));
  }
  // libzip writes the archive here, so the source has nothing to read before this call.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  zip_source_open(src);
  std::string out;
  char buf[65536];
  zip_int64_t n;
  while ((n = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  zip_source_close(src);
  zip_source_free(src);
  return out;
}

// Low byte first, the order u16 and u32 read; bits above the low 16 are dropped.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

std::string zip_bomb(std::uint64_t zeros, std::uint32_t declared) {
  // Raw Deflate of 1 MiB of zeros ending on a byte boundary without a final
  // block; copies of it chain (each starts with a literal), and an empty
  // final block ends the stream.
  static const std::string chunk = [] {
    std::string in(1u << 20, '\0');
    z_stream zs{};
    // Negative window bits select raw Deflate, without the zlib header and trailer, as ZIP entries
    // require.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_SYNC_FLUSH, unlike Z_FINISH, pads to a byte boundary and leaves the stream open, which
    // lets copies be joined.
    deflate(&zs, Z_SYNC_FLUSH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
  }();
  std::string data;
  // Rounds up: 1 byte asks for one chunk, 1 MiB + 1 for two, and 0 for none.
  for (std::uint64_t done = 0; done < zeros; done += 1u << 20) data += chunk;
  // The explicit length keeps the zero byte, which a plain literal would lose.
  data += std::string("\x03\x00", 2);
  const std::string name = "word/document.xml";
  std::string zip;
  put32(zip, 0x04034b50);
  put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0x21);
  put32(zip, 0), put32(zip, static_cast<std::uint32_t>(data.size())), put32(zip, declared);
  put16(zip, static_cast<std::uint32_t>(name.size())), put16(zip, 0);
  zip += name;
  zip += data;
  // Taken before the directory is written, since the end record needs this offset and the size
  // measured from it.
  const std::size_t cd = zip.size();
  put32(zip, 0x02014b50);
  put16(zip, 20), put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0x21);
  put32(zip, 0), put32(zip, static_cast<std::uint32_t>(data.size())), put32(zip, declared);
  put16(zip, static_cast<std::uint32_t>(name.size())), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  // The second value is the local header's offset: 0, as the only entry starts the file.
  put32(zip, 0), put32(zip, 0);
  zip += name;
  const std::size_t cd_size = zip.size() - cd;
  put32(zip, 0x06054b50);
  put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
  put32(zip, static_cast<std::uint32_t>(cd_size)), put32(zip, static_cast<std::uint32_t>(cd)), put16(zip, 0);
  return zip;
}

std::vector<CentralEntry> central_directory(std::string_view zip) {
  // Searches from the back because the end record comes last and entry data may hold the same four
  // bytes.
  const std::size_t eocd = zip.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string_view::npos) throw std::runtime_error("no end record");
  const std::uint16_t count = u16(zip, eocd + 10);
  std::size_t at = u32(zip, eocd + 16);
  std::vector<CentralEntry> out;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (u32(zip, at) != 0x02014b50) throw std::runtime_error("bad central record");
    CentralEntry e;
    e.record = at;
    e.method = u16(zip, at + 10);
    e.dos_time = u16(zip, at + 12);
    e.dos_date = u16(zip, at + 14);
    e.crc = u32(zip, at + 16);
    e.compressed_size = u32(zip, at + 20);
    e.uncompressed_size = u32(zip, at + 24);
    const std::uint16_t name_len = u16(zip, at + 28);
    const std::uint16_t extra_len = u16(zip, at + 30);
    const std::uint16_t comment_len = u16(zip, at + 32);
    e.external_attributes = u32(zip, at + 38);
    e.local_header = u32(zip, at + 42);
    e.name = std::string(zip.substr(at + 46, name_len));
    out.push_back(e);
    // A record's length varies with three fields: a 17-byte name with no extra field or comment
    // puts the next record 63 bytes on.
    at += 46u + name_len + extra_len + comment_len;
  }
  return out;
}

// `body` goes in verbatim, so the caller must escape its text and may use only the `w` prefix
// unless it declares others.
std::string document_xml(std::string_view body) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"";
  out += kWordNs;
  out += "\"><w:body>";
  out += body;
  out += "</w:body></w:document>";
  return out;
}

std::string make_docx(std::string_view document, std::optional<std::string> comments,
                      std::string content_types, std::string rels) {
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", std::move(content_types)},
      {"_rels/.rels", kPackageRels},
      {"word/document.xml", std::string(document)},
      {"word/_rels/document.xml.rels", std::move(rels)},
  };
  // Without a value the part is absent; an empty string still adds an empty part. Neither the
  // content types nor the relationships are adjusted to name it, so a test that needs that passes
  // its own.
  if (comments) entries.push_back({"word/comments.xml", *comments});
  return make_zip(entries);
}

std::string make_docx_at(std::string_view main_part, std::string_view document, std::string_view decoy,
                         std::vector<ZipEntry> extra, std::string rels) {
  const std::string name(main_part);
  const std::size_t slash = name.rfind('/');
  // "word/main2.xml" gives the folder "word/" and the relationships part
  // "word/_rels/main2.xml.rels"; "main.xml" gives "_rels/main.xml.rels".
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string rels_name = folder + "_rels/" + name.substr(folder.size()) + ".rels";
  std::string types = kContentTypes;
  // The Override for "word/document.xml" stays, so the decoy has the main document type too and
  // only the package relationships tell them apart. `main_part` must have no leading slash, as one
  // is added here.
  types.insert(types.find("</Types>"), "<Override PartName=\"/" + name +
                                           "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                           "wordprocessingml.document.main+xml\"/>");
  std::string package_rels = kPackageRels;
  // 17 is the length of "word/document.xml".
  package_rels.replace(package_rels.find("word/document.xml"), 17, name);
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", package_rels},
      {"word/document.xml", std::string(decoy)},
      {name, std::string(document)},
      {rels_name, std::move(rels)},
  };
  // Names in `extra` may repeat those above, as make_zip accepts duplicates.
  for (ZipEntry& e : extra) entries.push_back(std::move(e));
  return make_zip(entries);
}

}  // namespace brevix::docx::testing
