// Whole-file reads for the loader and the registry.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace brevix::core::detail {

// The most a rule file may hold (8 MiB), and a package's style.yaml (1 MiB).
inline constexpr std::uint64_t kMaxRuleFileBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;

// The whole file at `path`, or the operating system's error text ("No such
// file or directory", "Is a directory", ...), or, past `max_bytes`, "larger
// than N MiB, the limit for WHAT". The size is checked while reading, so a
// link to /dev/zero is refused, and a FIFO without a writer reads as empty
// instead of blocking.
std::expected<std::string, std::string> read_whole_file(const std::string& path, std::uint64_t max_bytes,
                                                        const char* what);

}  // namespace brevix::core::detail
