// Whole-file reads with a size limit checked while reading: the one reader
// behind rule files, package manifests, configuration files and the texts
// every front end lints.
//
// A read never grows past its limit, so /dev/zero, an endless pipe or a huge
// file is refused with one line instead of filling memory. Files are opened
// without blocking, so a FIFO with no writer reads as empty at once. Errors
// are the reason alone (the operating system's text, or "larger than N MiB,
// the limit for WHAT"); callers add the path. Safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace brevix::core {

struct ReadLimit {
  std::uint64_t max_bytes;
  const char* what;  // names the limit in the error: "a rule file"
  // Stop at the first byte that cannot begin or continue UTF-8: the bytes
  // read so far, that byte included, are returned, so the caller's UTF-8
  // check reports it as usual without reading the rest (/dev/urandom).
  bool stop_at_invalid_utf8 = false;
};

// A rule file (8 MiB) and a package's style.yaml (1 MiB).
inline constexpr ReadLimit kRuleFileLimit{std::uint64_t{8} << 20, "a rule file"};
inline constexpr ReadLimit kManifestLimit{std::uint64_t{1} << 20, "a package manifest"};

// Opens `path` for reading without waiting for a FIFO's writer; the
// descriptor is blocking again on return. -1 with errno on failure.
int open_for_reading(const std::string& path);

// The rest of open descriptor `fd` (not closed), within `limit`.
std::expected<std::string, std::string> read_all(int fd, const ReadLimit& limit);

// The whole file at `path`, within `limit`.
std::expected<std::string, std::string> read_whole_file(const std::string& path, const ReadLimit& limit);

}  // namespace brevix::core
