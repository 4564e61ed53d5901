// The package container on libzip, entirely in memory.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "brevix/core/text.h"
#include "brevix/docx/package.h"

namespace brevix::docx {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// An entry name fit for a one-line message: control characters escaped.
std::string printable(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The end-of-central-directory record of an archive with no entries, which
// libzip does not write for an empty archive.
std::string empty_archive() {
  std::string out(22, '\0');
  out[0] = 'P';
  out[1] = 'K';
  out[2] = 5;
  out[3] = 6;
  return out;
}

}  // namespace

std::expected<Package, DocxError> Package::read(std::string_view bytes) {
  // libzip opens an empty buffer as a new, empty archive.
  if (bytes.empty()) return std::unexpected(DocxError::zip("Not a zip archive"));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (src == nullptr) return std::unexpected(DocxError::zip(zip_error_text(&error)));
  Archive za(zip_open_from_source(src, ZIP_RDONLY, &error));
  if (!za) {
    zip_source_free(src);
    return std::unexpected(DocxError::zip(zip_error_text(&error)));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
  if (static_cast<std::uint64_t>(count) > kMaxEntries) {
    return std::unexpected(DocxError::zip("the archive has " + std::to_string(count) +
                                          " entries, more than the limit of " +
                                          std::to_string(kMaxEntries)));
  }

  // Two entries with one name are refused: readers disagree on which one
  // counts (this library would read the first, Word and LibreOffice show the
  // last), so the text linted could differ from the text a reader sees.
  // Directory entries are dropped below and do not count.
  std::unordered_set<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw_name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    std::string name = raw_name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    if (!names.insert(name).second) {
      return std::unexpected(DocxError::zip("two entries named " + printable(name) +
                                            "; open and save the document in Word, then try again"));
    }
  }

  // Refuse at once when the declared sizes already exceed the limits; the
  // reads below enforce them again, since declared sizes can lie.
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME)) {
      continue;
    }
    std::string_view name = st.name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    if (st.size > kMaxPartBytes) {
      return std::unexpected(DocxError::zip("entry " + printable(name) + " is larger than " +
                                            mib(kMaxPartBytes) + " uncompressed, the limit for one part"));
    }
    declared_total += st.size;
    if (declared_total > kMaxTotalBytes) {
      return std::unexpected(DocxError::zip("the entries add up to more than " + mib(kMaxTotalBytes) +
                                            " uncompressed, the limit for one document"));
    }
  }

  Package pkg;
  std::uint64_t total = 0;
  char buf[1 << 16];
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    EntryFile file(zip_fopen_index(za.get(), index, 0));
    if (!file) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    const char* raw_name = zip_get_name(za.get(), index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    std::string name = raw_name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;

    const std::string part_name = printable(name);
    zip_stat_t st;
    std::uint64_t declared = 0;
    // What the entry may inflate to before it counts as a bomb; its
    // compressed size cannot honestly exceed the whole input.
    std::uint64_t ratio_limit = kMaxPartBytes;
    if (zip_stat_index(za.get(), index, 0, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) declared = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) {
        const std::uint64_t packed = std::min<std::uint64_t>(st.comp_size, bytes.size());
        ratio_limit = std::max(kRatioFloorBytes, packed * kMaxRatio);
      }
    }
    auto too_large = [&](std::uint64_t size) -> std::optional<DocxError> {
      if (size > kMaxPartBytes) {
        return DocxError::zip("entry " + part_name + " is larger than " + mib(kMaxPartBytes) +
                              " uncompressed, the limit for one part");
      }
      if (size > ratio_limit) {
        return DocxError::zip("entry " + part_name + " inflates to more than " + std::to_string(kMaxRatio) +
                              " times its compressed size; refused as a likely zip bomb");
      }
      if (total + size > kMaxTotalBytes) {
        return DocxError::zip("the entries add up to more than " + mib(kMaxTotalBytes) +
                              " uncompressed, the limit for one document");
      }
      return std::nullopt;
    };
    if (auto e = too_large(declared)) return std::unexpected(*e);

    Part part;
    part.name = name;
    part.data.reserve(declared);
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        return std::unexpected(
            DocxError::io("cannot read " + part_name + ": " + zip_file_strerror(file.get())));
      }
      if (auto e = too_large(part.data.size() + static_cast<std::uint64_t>(n))) {
        return std::unexpected(*e);
      }
      part.data.append(buf, static_cast<std::size_t>(n));
    }
    total += part.data.size();
    pkg.parts.push_back(std::move(part));
  }
  return pkg;
}

std::expected<std::optional<std::string>, DocxError> Package::get_str(std::string_view name) const {
  for (const Part& p : parts) {
    if (p.name != name) continue;
    std::string text = p.data;
    if (!core::is_valid_utf8(text)) {
      return std::unexpected(DocxError::malformed(printable(name) + " is not valid UTF-8"));
    }
    return std::optional<std::string>(std::move(text));
  }
  return std::optional<std::string>();
}

void Package::set(std::string_view name, std::string data) {
  for (Part& p : parts) {
    if (p.name == name) {
      p.data = std::move(data);
      return;
    }
  }
  parts.push_back(Part{std::string(name), std::move(data)});
}

std::expected<std::string, DocxError> Package::write() const {
  if (parts.empty()) return empty_archive();

  std::unordered_set<std::string_view> seen;
  for (const Part& p : parts) {
    if (!seen.insert(p.name).second) {
      return std::unexpected(
          DocxError::zip("the package holds two entries named " + printable(p.name) + "; cannot write both"));
    }
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (src == nullptr) return std::unexpected(DocxError::zip(zip_error_text(&error)));
  // The archive releases its source on close; keep it to read the bytes.
  zip_source_keep(src);
  struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
  };
  std::unique_ptr<zip_source_t, SourceFree> keep(src);
  Archive za(zip_open_from_source(src, ZIP_TRUNCATE, &error));
  if (!za) return std::unexpected(DocxError::zip(zip_error_text(&error)));
  zip_error_fini(&error);

  for (const Part& p : parts) {
    zip_source_t* data = zip_source_buffer(za.get(), p.data.data(), p.data.size(), 0);
    if (data == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    const zip_int64_t idx = zip_file_add(za.get(), p.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(data);
      return std::unexpected(DocxError::zip(printable(p.name) + ": " + zip_strerror(za.get())));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za.get(), i, 0x0000, 0x0021, 0) != 0 ||
        zip_file_set_external_attributes(za.get(), i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
      return std::unexpected(DocxError::zip(printable(p.name) + ": " + zip_strerror(za.get())));
    }
  }
  if (zip_close(za.get()) != 0) {
    return std::unexpected(DocxError::zip(zip_strerror(za.get())));
  }
  (void)za.release();  // closed successfully: freed by zip_close

  if (zip_source_open(src) != 0) {
    return std::unexpected(DocxError::io(zip_error_strerror(zip_source_error(src))));
  }
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_source_read(src, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      std::string why = zip_error_strerror(zip_source_error(src));
      zip_source_close(src);
      return std::unexpected(DocxError::io(why));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(src);
  return out;
}

}  // namespace brevix::docx
