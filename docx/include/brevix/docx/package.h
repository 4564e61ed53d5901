// A DOCX package held in memory: the archive's file entries as an ordered
// list of named parts.
//
//   auto pkg = Package::read(bytes);            // std::expected<Package, DocxError>
//   auto xml = pkg->get_str("word/document.xml");
//   pkg->set("word/document.xml", new_xml);
//   auto out = pkg->write();                    // the complete new ZIP file
//
// Nothing but names, order and contents survives a read: every entry is
// written back Deflate-compressed, dated 1980-01-01 00:00:00, mode 0644, and
// directory entries are dropped. A Package is a plain value owned by one
// caller; it is not shared between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/docx/error.h"

namespace brevix::docx {

// Limits that keep a hostile archive (a zip bomb) from exhausting memory or
// time. A part larger than kMaxPartBytes, a package whose parts add up to
// more than kMaxTotalBytes, an archive with more than kMaxEntries entries,
// and a part that inflates past kRatioFloorBytes to more than kMaxRatio times
// its compressed size are refused with a Zip error, from the declared sizes
// before anything is inflated, or as soon as the inflated bytes cross the
// limit when the declared sizes lie. Real documents compress their XML about
// ten to one; a bomb of zeros compresses a thousand to one.
inline constexpr std::uint64_t kMaxPartBytes = 256ull << 20;    // 256 MiB
inline constexpr std::uint64_t kMaxTotalBytes = 512ull << 20;   // 512 MiB
inline constexpr std::uint64_t kMaxEntries = 65536;
inline constexpr std::uint64_t kMaxRatio = 100;
inline constexpr std::uint64_t kRatioFloorBytes = 16ull << 20;  // 16 MiB

struct Part {
  std::string name;  // entry name as decoded by the ZIP reader, no leading slash
  std::string data;  // uncompressed bytes
};

class Package {
 public:
  // Reads a complete ZIP file. Fails with Zip when the archive or one of its
  // entries is refused (not a ZIP, encrypted, unsupported method, over a size
  // limit) and with Io when an entry's data cannot be inflated or fails its
  // checksum. Every entry is read to its end.
  static std::expected<Package, DocxError> read(std::string_view bytes);

  // Receives one part's bytes piece by piece as they are inflated; `last`
  // is true on the final call (whose piece may be empty).
  using PartSink = std::function<void(std::string_view piece, bool last)>;

  // Reads like read(`bytes`), with the same checks and errors in the same
  // order, but hands the bytes of the part named `streamed` to `sink`
  // instead of keeping them, so that the package holds no part by that name
  // and a large part is never whole in memory. The sink is not called at
  // all when there is no such part.
  static std::expected<Package, DocxError> read(std::string_view bytes, std::string_view streamed,
                                                const PartSink& sink);

  // How to choose the part to stream from the package itself: the parts
  // named in `heads` (small ones, such as the package relationships) are
  // read first, whole, with the same checks, and `choose` names the part to
  // stream from a package holding only those of them the archive has.
  struct StreamChoice {
    std::vector<std::string> heads;
    std::function<std::expected<std::string, DocxError>(const Package& heads)> choose;
  };

  // Reads like read(`bytes`, NAME, `sink`), NAME being what `choice.choose`
  // gives, matched against the entry names exactly or else without regard
  // to ASCII case (as part names compare). The head parts are kept in the
  // package, in their places (a head part chosen is kept and handed to
  // `sink` as well). Fails with the errors of read, the head parts' coming
  // before the other parts', and with the error `choose` gives; `chosen` is
  // set to NAME as the archive spells it.
  static std::expected<Package, DocxError> read(std::string_view bytes, const StreamChoice& choice,
                                                const PartSink& sink, std::string& chosen);

  // The first part named `name` (byte for byte), as text: nullopt when there
  // is none; Malformed "NAME is not valid UTF-8" when its bytes are not UTF-8.
  std::expected<std::optional<std::string>, DocxError> get_str(std::string_view name) const;

  // As get_str, but moves the text out of the package, leaving the part
  // (its name and place) with no bytes. On an error the part is unchanged.
  std::expected<std::optional<std::string>, DocxError> take_str(std::string_view name);

  // Replaces the first part named `name` in place, or appends a new part.
  void set(std::string_view name, std::string data);

  // The complete ZIP file. Fails with Zip when the writer refuses an entry
  // (for example two parts with the same name) and with Io when writing
  // fails. The package is not changed.
  std::expected<std::string, DocxError> write() const;

  // The bytes of one part made while the archive is written, so that they
  // are never whole in memory: exactly `size` bytes, handed out in order by
  // `read` (which fills up to the given count and returns how many it
  // wrote). `rewind` starts them again from the first byte; the writer may
  // ask for them more than once.
  struct PartSource {
    std::uint64_t size = 0;
    std::function<std::size_t(char* out, std::size_t capacity)> read;
    std::function<void()> rewind;
  };

  // As write(), with the bytes of the part named `name` (which must be
  // there; its own bytes are not used) taken from `source`. Fails with Zip
  // when the source gives other than `size` bytes.
  std::expected<std::string, DocxError> write(std::string_view name, const PartSource& source) const;

  std::vector<Part> parts;

 private:
  std::expected<std::string, DocxError> write_parts(const std::string_view* streamed_name,
                                                    const PartSource* source) const;
  static std::expected<Package, DocxError> read_archive(std::string_view bytes, std::string_view streamed,
                                                        const StreamChoice* choice, const PartSink& sink,
                                                        std::string* chosen);
};

}  // namespace brevix::docx
