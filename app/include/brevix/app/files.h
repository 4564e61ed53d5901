// File access of every front end: whole-file reads
// and atomic whole-file writes, with the policies that keep a run inside
// what the user named.
//
// Policies, all here so that every front end gets the same ones:
// - A file named by the user is read as given (through symbolic links).
// - A file found by a folder scan is read only when its real path lies in
//   the scanned folder (checked on the open file, so a link swapped after
//   the scan cannot redirect the read) and it is a regular file.
// - A file of a rule folder is never the process's own standard input (an
//   editor's protocol stream, the text piped to lint). When a project file
//   names the folder, each file must also be a regular file (no FIFO,
//   device or /proc entry) whose real path lies inside the folder it is
//   confined to.
// - A write replaces the file whole: the new contents go to an unnamed
//   temporary file in the same folder (O_TMPFILE), which is given a name
//   and renamed into place only when complete, so a crash leaves neither a
//   half-written file nor a stray temporary one.
// - A write never replaces a file the user could not write in place, nor
//   changes a replaced file's owner or permissions; with `within` set it
//   never writes outside that folder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "brevix/core/file_read.h"

namespace brevix::app {

// How much a read may take (core's one reader checks it while reading).
using core::ReadLimit;

// A text, Markdown or Word file, or standard input: 256 MiB.
inline constexpr ReadLimit kTextLimit{std::uint64_t{256} << 20, "a text file", true};
inline constexpr ReadLimit kWordLimit{std::uint64_t{256} << 20, "a Word file", false};
// A configuration file (.brevix.yaml): 1 MiB.
inline constexpr ReadLimit kConfigLimit{std::uint64_t{1} << 20, "a configuration file", true};
// The JSON argument of an application command: 256 MiB.
inline constexpr ReadLimit kJsonLimit{std::uint64_t{256} << 20, "a command's arguments", true};

// The whole file, or "cannot read PATH: REASON"; over the limit, "cannot
// read PATH: larger than N MiB, the limit for WHAT". A FIFO without a
// writer reads as empty rather than blocking.
std::expected<std::string, std::string> read_file(const std::string& path, const ReadLimit& limit = kTextLimit);

// The whole file found by a scan of the folder whose real path is `root`
// (as fs::canonical gives it). Error: "cannot read PATH: REASON", also when
// the file is not a regular file or its real path lies outside `root`.
std::expected<std::string, std::string> read_file_within(const std::string& path, const std::string& root,
                                                         const ReadLimit& limit = kTextLimit);

// All of standard input, within `limit`.
std::expected<std::string, std::string> read_stdin(const ReadLimit& limit = kTextLimit);

// True when the real path `path` is `root` or lies below it.
bool path_within(const std::string& path, const std::string& root);

// Where the files of a rule folder may come from.
struct PackageReadPolicy {
  // Set for a folder a project file names (a real path, as fs::canonical
  // gives it): every file must be a regular file whose real path lies
  // inside it.
  std::optional<std::string> within;
};

// The whole file `path` of a rule folder within `limit`, or the reason
// alone (the caller adds the path, as core's reader does): the system's
// error text; "it is this program's standard input, which is never read as
// a rule file"; under `policy.within`, "not a regular file; ..." and "its
// real path lies outside ROOT; ...". The checks are made on the open file,
// so a link swapped meanwhile cannot redirect the read.
std::expected<std::string, std::string> read_package_file(const std::string& path, const ReadLimit& limit,
                                                          const PackageReadPolicy& policy);

struct WritePolicy {
  // A symbolic link at the path is replaced by the new file (the file it
  // points to is left alone) instead of being written through.
  bool replace_link = false;
  // A symbolic link at the path is refused: nothing is written, neither
  // through it nor over it.
  bool refuse_link = false;
  // When set (a real path), the file written, after following links, must
  // lie inside this folder.
  std::optional<std::string> within;
};

// Writes `data` as the whole new contents of `path`. By default a symbolic
// link is written through (the file it points to is replaced, the link
// stays) and a replaced file keeps its permissions and owner. Refused,
// leaving everything as it was: a file the user may not write, a file whose
// owner could not be kept, a target outside `policy.within`, a link with
// `policy.refuse_link`. Error:
// "cannot write PATH: REASON".
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& data,
                                                   const WritePolicy& policy = {});

}  // namespace brevix::app
