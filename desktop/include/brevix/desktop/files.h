// File access of the command layer and the command line: whole-file reads
// and atomic whole-file writes.
#pragma once

#include <expected>
#include <string>

namespace brevix::desktop {

// The whole file, or "cannot read PATH: REASON".
std::expected<std::string, std::string> read_file(const std::string& path);

// All of standard input.
std::expected<std::string, std::string> read_stdin();

// Writes `data` to a temporary file beside `path`, then renames it into
// place, so `path` is never left half-written. A replaced file keeps its
// permissions, and a symbolic link is written through (the file it points
// to is replaced, the link stays). Error: "cannot write PATH: ...".
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& data);

}  // namespace brevix::desktop
