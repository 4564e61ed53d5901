// Finding the files a lint run reads: named files, folders searched
// recursively, and standard input ("-").
//
// Folders are walked in byte order of names. Hidden entries (names starting
// with "."), the lock files Word keeps beside open documents (names starting
// with "~$") and every path that a .gitignore file in the walked folders (or
// above them, up to the repository root) ignores are skipped.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::cli {

// A glob over "/"-separated paths: "*" and "?" stay inside one segment,
// "**" spans segments, "[abc]" / "[!a-z]" are classes, "\" escapes.
bool glob_match(std::string_view pattern, std::string_view path);

// The rules of one .gitignore file, relative to the folder that holds it.
class GitIgnore {
 public:
  GitIgnore() = default;
  // `base` is the folder of the file, relative to the walk's root ("" for the
  // root itself).
  GitIgnore(std::string base, std::string_view contents);

  // 1 ignored, -1 re-included by a "!" rule, 0 no rule matches. `rel` is the
  // path relative to the walk's root.
  int match(std::string_view rel, bool is_dir) const;

 private:
  struct Rule {
    std::string pattern;
    bool negate = false;
    bool dir_only = false;
    bool anchored = false;  // contains a "/" before its end: relative to base
  };
  std::string base_;
  std::vector<Rule> rules_;
};

struct InputOptions {
  // Globs that choose files found in folders; empty means the default
  // extensions .md, .markdown, .txt and .docx.
  std::vector<std::string> globs;
  // Read files that a symbolic link in a scanned folder leads to outside
  // it (they are skipped with a notice otherwise). Fixes are never written
  // there either way.
  bool follow_symlinks = false;
  // Skip folders and files the scan cannot read, with a notice, instead of
  // reporting each as an error.
  bool skip_unreadable = false;
};

struct InputFile {
  std::string path;  // as given or found; "-" for standard input
  // The real path of the folder whose scan found the file: reads and writes
  // stay inside it. Empty for files named by the user and standard input.
  std::string root;
};

struct Inputs {
  std::vector<InputFile> files;  // in path order, "-" first where given
  // One line each: what the scan skipped (an outside link, an unreadable
  // folder with skip_unreadable).
  std::vector<std::string> notices;
  // One line each, with the path it names: a folder or file the scan could
  // not read. They make the run fail.
  std::vector<std::pair<std::string, std::string>> errors;
};

// The files to lint. Named files are taken as they are, whatever their
// extension; a folder scan takes only regular files whose real path lies
// inside the folder (unless follow_symlinks). Error: one line naming a path
// that does not exist.
std::expected<Inputs, std::string> collect_inputs(const std::vector<std::string>& paths,
                                                  const InputOptions& options);

}  // namespace brevix::cli
