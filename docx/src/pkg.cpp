// The package container on libzip, entirely in memory.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "brevix/core/text.h"
#include "brevix/docx/package.h"
#include "parts.h"

namespace brevix::docx {

namespace {

using detail::printable;

// Discarding drops an archive without writing anything, which suits reading as well as a write
// that fails halfway. After a successful zip_close the pointer must be released instead, or it
// would be freed twice.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

// Consumes the error: the text is copied first because zip_error_fini frees what the error holds.
// Call it once, as the last use of the error.
std::string zip_error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

// Rounds down to whole MiB: 3,000,000 bytes print as "2 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The end-of-central-directory record of an archive with no entries, which
// libzip does not write for an empty archive.
std::string empty_archive() {
  // 22 bytes is the length of the record without a comment. After the four signature bytes
  // everything stays zero: no entries and no directory.
  std::string out(22, '\0');
  out[0] = 'P';
  out[1] = 'K';
  out[2] = 5;
  out[3] = 6;
  return out;
}

}  // namespace

// Without a sink, the bytes of every entry are kept in the returned package.
std::expected<Package, DocxError> Package::read(std::string_view bytes) {
  return read_archive(bytes, std::string_view(), nullptr, PartSink(), nullptr);
}

std::expected<Package, DocxError> Package::read(std::string_view bytes, std::string_view streamed,
                                                const PartSink& sink) {
  return read_archive(bytes, streamed, nullptr, sink, nullptr);
}

// Here the entry to stream is not known beforehand: `choice` first gets the head parts to look at
// and then names it. `chosen` receives the resulting name.
std::expected<Package, DocxError> Package::read(std::string_view bytes, const StreamChoice& choice,
                                                const PartSink& sink, std::string& chosen) {
  return read_archive(bytes, std::string_view(), &choice, sink, &chosen);
}

// Works in stages: open the archive, refuse repeated names, refuse by declared sizes, read the
// head parts when there is a choice to make, then read the rest in archive order. Each stage
// relies on the ones before it, and an error at any point drops the whole package.
std::expected<Package, DocxError> Package::read_archive(std::string_view bytes, std::string_view streamed,
                                                        const StreamChoice* choice, const PartSink& sink,
                                                        std::string* chosen) {
  // libzip opens an empty buffer as a new, empty archive.
  if (bytes.empty()) return std::unexpected(DocxError::zip("Not a zip archive"));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller. libzip reads from it in place, so `bytes` must stay
  // unchanged until the archive is gone at the end of this function.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (src == nullptr) return std::unexpected(DocxError::zip(zip_error_text(&error)));
  Archive za(zip_open_from_source(src, ZIP_RDONLY, &error));
  if (!za) {
    // The archive takes over the source only when opening succeeds; on failure it is still ours to
    // free.
    zip_source_free(src);
    return std::unexpected(DocxError::zip(zip_error_text(&error)));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
  // Checked before the name table is sized by count.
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
  // Indexed like the archive itself, so a position found here can be passed straight to libzip.
  std::vector<std::string> file_names(static_cast<std::size_t>(count));  // empty for a directory
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw_name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    std::string name = raw_name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    if (!names.insert(name).second) {
      return std::unexpected(DocxError::zip("two entries named " + printable(name) +
                                            "; open and save the document in Word, then try again"));
    }
    file_names[static_cast<std::size_t>(i)] = std::move(name);
  }

  // Refuse at once when the declared sizes already exceed the limits; the
  // reads below enforce them again, since declared sizes can lie.
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    // An entry without a usable size or name is passed over here, not accepted: read_entry counts
    // its bytes as they come.
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME)) {
      continue;
    }
    std::string_view name = st.name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    // The check on the single entry comes first, so that a huge declared size is refused before it
    // could wrap the sum.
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

  // Shared by all calls of read_entry, so head parts and streamed bytes count toward the same
  // limit as the parts that are kept.
  std::uint64_t total = 0;
  // One buffer for all reads. The sink is handed views into it, which the next read overwrites, so
  // a sink must copy whatever it wants to keep.
  char buf[1 << 16];
  // Reads the entry at `index`: its part, nothing for a directory entry, or
  // nothing kept when its bytes go to the sink.
  auto read_entry = [&](zip_uint64_t index, bool to_sink) -> std::expected<std::optional<Part>, DocxError> {
    EntryFile file(zip_fopen_index(za.get(), index, 0));
    if (!file) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    const char* raw_name = zip_get_name(za.get(), index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    std::string name = raw_name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return std::optional<Part>();

    const std::string part_name = printable(name);
    zip_stat_t st;
    std::uint64_t declared = 0;
    // What the entry may inflate to before it counts as a bomb; its
    // compressed size cannot honestly exceed the whole input.
    std::uint64_t ratio_limit = kMaxPartBytes;
    if (zip_stat_index(za.get(), index, 0, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) declared = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) {
        // A declared compressed size above the input's size is cut down to it, so overstating it
        // cannot raise the limit: an entry claiming 50 MiB in a 1 MiB input counts as 1 MiB.
        const std::uint64_t packed = std::min<std::uint64_t>(st.comp_size, bytes.size());
        // The floor lets small entries that compress very well pass whatever their ratio. When the
        // compressed size is unknown, only the part limit applies.
        ratio_limit = std::max(kRatioFloorBytes, packed * kMaxRatio);
      }
    }
    // Tests the size an entry would reach against the part limit, the ratio and the running total.
    // `total` holds finished entries only, so `size` must be the full count of the current one,
    // not the last chunk.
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
    // Must come before the reserve below, which would otherwise allocate whatever size the entry
    // declares.
    if (auto e = too_large(declared)) return std::unexpected(*e);

    Part part;
    part.name = name;
    if (!to_sink) part.data.reserve(declared);
    std::uint64_t size = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        return std::unexpected(
            DocxError::io("cannot read " + part_name + ": " + zip_file_strerror(file.get())));
      }
      // Checked before the chunk is stored or handed out, so neither the part nor the sink gets
      // bytes beyond a limit.
      if (auto e = too_large(size + static_cast<std::uint64_t>(n))) {
        return std::unexpected(*e);
      }
      size += static_cast<std::uint64_t>(n);
      if (to_sink) {
        sink(std::string_view(buf, static_cast<std::size_t>(n)), false);
      } else {
        part.data.append(buf, static_cast<std::size_t>(n));
      }
    }
    total += size;
    if (to_sink) {
      // An empty view with true marks the end of the data. An error returns before this call, so a
      // sink that has not seen it holds an incomplete part.
      sink(std::string_view(), true);
      return std::optional<Part>();
    }
    return std::optional<Part>(std::move(part));
  };
  // The entry a part name names: that exact name, else the first that
  // differs only in ASCII case.
  auto entry_named = [&](std::string_view name) -> std::optional<zip_uint64_t> {
    for (std::size_t i = 0; i < file_names.size(); ++i) {
      if (!file_names[i].empty() && file_names[i] == name) return i;
    }
    for (std::size_t i = 0; i < file_names.size(); ++i) {
      if (!file_names[i].empty() && detail::ascii_iequal(file_names[i], name)) return i;
    }
    return std::nullopt;
  };

  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t streamed_index = kNone;  // the entry whose bytes go to the sink
  Package heads;
  // Maps an archive index to the head part already read from it, or kNone. The final loop uses it
  // to avoid reading an entry twice.
  std::vector<std::size_t> head_at(file_names.size(), kNone);  // index in heads.parts
  if (choice != nullptr) {
    for (const std::string& head : choice->heads) {
      const std::optional<zip_uint64_t> index = entry_named(head);
      // Heads that are absent are skipped without an error, so `choose` must cope with their
      // absence. Two head names can also lead to one entry, for instance when they differ only in
      // case; reading it again would count its size twice.
      if (!index || head_at[*index] != kNone) continue;
      auto part = read_entry(*index, false);
      if (!part) return std::unexpected(part.error());
      if (!*part) continue;
      head_at[*index] = heads.parts.size();
      heads.parts.push_back(std::move(**part));
    }
    auto name = choice->choose(heads);
    if (!name) return std::unexpected(name.error());
    *chosen = *name;
    // When an entry matches, `chosen` changes to the archive's spelling. When none does, it keeps
    // the name that `choose` gave, nothing is streamed, and reading goes on.
    if (const std::optional<zip_uint64_t> index = entry_named(*name)) {
      *chosen = file_names[*index];
      if (head_at[*index] == kNone) {
        streamed_index = *index;
      } else if (sink) {
        // A head part chosen is kept, and its bytes handed out as well.
        sink(heads.parts[head_at[*index]].data, false);
        sink(std::string_view(), true);
      }
    }
  } else if (sink) {
    // In this form the name must match exactly, without the fallback on case. If no entry has it,
    // the sink is never called.
    for (std::size_t i = 0; i < file_names.size(); ++i) {
      if (!file_names[i].empty() && file_names[i] == streamed) {
        streamed_index = i;
        break;
      }
    }
  }

  Package pkg;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // Head parts were read early but take their place here, so the parts keep the order of the
    // archive.
    if (head_at[index] != kNone) {
      pkg.parts.push_back(std::move(heads.parts[head_at[index]]));
      continue;
    }
    // A streamed entry comes back as an empty optional and so has no Part in the result. Without a
    // sink the chosen entry is kept like any other.
    auto part = read_entry(index, sink && streamed_index == index);
    if (!part) return std::unexpected(part.error());
    if (*part) pkg.parts.push_back(std::move(**part));
  }
  return pkg;
}

// Works on a copy, so the part keeps its data. The name must match exactly; find_part gives the
// stored spelling.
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

// Moves the text out instead of copying it. The check comes before the move, so a failed call
// leaves the data in place. After success the part stays in the list with empty data, and write
// would store it as an empty entry unless set fills it again or its bytes are streamed.
std::expected<std::optional<std::string>, DocxError> Package::take_str(std::string_view name) {
  for (Part& p : parts) {
    if (p.name != name) continue;
    if (!core::is_valid_utf8(p.data)) {
      return std::unexpected(DocxError::malformed(printable(name) + " is not valid UTF-8"));
    }
    std::optional<std::string> text(std::move(p.data));
    p.data.clear();
    return text;
  }
  return std::optional<std::string>();
}

// Replacing keeps the part's position, and a new part goes to the end; write follows this order.
void Package::set(std::string_view name, std::string data) {
  for (Part& p : parts) {
    if (p.name == name) {
      p.data = std::move(data);
      return;
    }
  }
  parts.push_back(Part{std::string(name), std::move(data)});
}

namespace {

// A libzip source that hands out a PartSource's bytes, in the manner of a
// buffer source of the same bytes.
struct StreamedPart {
  const Package::PartSource* source;
  std::string_view name;
  // Bytes handed out since the last open, compared with the promised size on every read.
  std::uint64_t given = 0;
  zip_error_t error;
};

zip_int64_t streamed_part(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& part = *static_cast<StreamedPart*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Each open starts a full pass, so both the source and the count go back to the beginning.
      part.source->rewind();
      part.given = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::size_t n = part.source->read(static_cast<char*>(data), static_cast<std::size_t>(len));
      part.given += n;
      // The bytes must add up to exactly the size reported by STAT. With a size of 10, reads of 6
      // and then 0 fail because the data ended early, and reads of 6 and 6 fail on passing 10.
      if (part.given > part.source->size || (n == 0 && part.given != part.source->size)) {
        zip_error_set(&part.error, ZIP_ER_INCONS, 0);
        return -1;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Describes the bytes as handed out, before libzip deflates them, so both sizes are the same
      // and the method is "stored".
      st->size = part.source->size;
      st->comp_size = part.source->size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&part.error, data, len);
    case ZIP_SOURCE_FREE:
      // Nothing to free: the StreamedPart is a local of write_parts.
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. Seeking is not offered, so the data can only be read front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&part.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

std::expected<std::string, DocxError> Package::write() const { return write_parts(nullptr, nullptr); }

// The package must already hold a part called `name`: it fixes the position of the entry, its own
// data is ignored, and the bytes come from `source`. Without such a part the source is never read.
std::expected<std::string, DocxError> Package::write(std::string_view name, const PartSource& source) const {
  return write_parts(&name, &source);
}

// Builds the archive in a growing memory source, closes it, then reads the finished bytes back
// from that source. Both pointers are null for a plain write.
std::expected<std::string, DocxError> Package::write_parts(const std::string_view* streamed_name,
                                                          const PartSource* source) const {
  if (parts.empty()) return empty_archive();

  // Names are compared exactly, so two that differ only in case are both written. The set holds
  // views into `parts`, which is not changed here.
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
  // Declared before the archive, which may still call on it when discarded.
  StreamedPart streamed{source, streamed_name ? *streamed_name : std::string_view(), 0, {}};
  zip_error_init(&streamed.error);
  struct ErrorFini {
    zip_error_t& e;
    ~ErrorFini() { zip_error_fini(&e); }
  } fini{streamed.error};
  Archive za(zip_open_from_source(src, ZIP_TRUNCATE, &error));
  if (!za) return std::unexpected(DocxError::zip(zip_error_text(&error)));
  zip_error_fini(&error);

  for (const Part& p : parts) {
    // Neither kind of source copies its data. libzip reads them only in zip_close, so the parts
    // and `source` have to stay alive and unchanged until then.
    zip_source_t* data = source != nullptr && p.name == streamed.name
                             ? zip_source_function(za.get(), streamed_part, &streamed)
                             : zip_source_buffer(za.get(), p.data.data(), p.data.size(), 0);
    if (data == nullptr) return std::unexpected(DocxError::zip(zip_strerror(za.get())));
    const zip_int64_t idx = zip_file_add(za.get(), p.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // The archive owns the data source only once zip_file_add has succeeded.
      zip_source_free(data);
      return std::unexpected(DocxError::zip(printable(p.name) + ": " + zip_strerror(za.get())));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    // Time and attributes are fixed, so the output does not depend on the clock: DOS date 0x0021
    // is year 0 (1980), month 1, day 1, and 0100644 is a regular file with mode 644.
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za.get(), i, 0x0000, 0x0021, 0) != 0 ||
        zip_file_set_external_attributes(za.get(), i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
      return std::unexpected(DocxError::zip(printable(p.name) + ": " + zip_strerror(za.get())));
    }
  }
  // The real work happens here: the sources are read, deflated and written. A streamed part of the
  // wrong length therefore shows up as an error of this call, not of the loop above.
  if (zip_close(za.get()) != 0) {
    return std::unexpected(DocxError::zip(zip_strerror(za.get())));
  }
  (void)za.release();  // closed successfully: freed by zip_close

  // Possible only because of the extra reference held by `keep`; closing the archive gave up its
  // own.
  if (zip_source_open(src) != 0) {
    return std::unexpected(DocxError::io(zip_error_strerror(zip_source_error(src))));
  }
  std::string out;
  zip_stat_t written;
  // The size only saves reallocations. If it is not available, the loop below still reads to the
  // end.
  if (zip_source_stat(src, &written) == 0 && (written.valid & ZIP_STAT_SIZE)) out.reserve(written.size);
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_source_read(src, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // Copy the message before closing, since its text belongs to the source's error.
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
