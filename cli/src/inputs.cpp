/*
 * Turns the paths of a command line into the list of files to lint. Named files go straight into
 * the list, while each folder gets a Walker that recurses through it, filters entries by ignore
 * rules and globs, and appends to the shared result. Ignore rules form a stack, outermost folder
 * first: those above the walk are loaded beforehand, and each folder pushes its own on entry and
 * pops them on exit. One glob matcher serves both ignore rules and file globs. At the end the list
 * is sorted and stripped of duplicates, and standard input is put in front.
 */
#include "inputs.h"

#include "brevix/core/text.h"
#include "brevix/app/files.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brevix::cli {

namespace fs = std::filesystem;

namespace {

// Matches one class "[...]" at p against c; advances p past it. Returns
// whether c is in the class; `ok` is false for an unterminated class.
bool match_class(std::string_view pat, std::size_t& p, char c, bool& ok) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pat.size() && (pat[i] == '!' || pat[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  // A "]" in first place is an ordinary member, so "[]a]" matches "]" or "a".
  while (i < pat.size() && (pat[i] != ']' || first)) {
    first = false;
    char lo = pat[i];
    if (lo == '\\' && i + 1 < pat.size()) lo = pat[++i];
    char hi = lo;
    // A "-" makes a range only with a member after it. In "[a-]" the "]" follows, so the class
    // holds "a" and "-".
    if (i + 2 < pat.size() && pat[i + 1] == '-' && pat[i + 2] != ']') {
      hi = pat[i + 2];
      i += 2;
    }
    if (lo <= c && c <= hi) found = true;
    ++i;
  }
  // p is left alone here, so the caller can still read the "[" as a plain character.
  if (i >= pat.size()) {
    ok = false;
    return false;
  }
  ok = true;
  p = i + 1;
  return found != negate;
}

bool match_here(std::string_view pat, std::string_view str) {
  std::size_t p = 0, s = 0;
  // Backtracking points for "*" (within a segment) and "**" (across).
  std::size_t star_p = std::string_view::npos, star_s = 0;
  std::size_t dstar_p = std::string_view::npos, dstar_s = 0;
  while (s < str.size()) {
    if (p < pat.size()) {
      char pc = pat[p];
      if (pc == '*') {
        if (p + 1 < pat.size() && pat[p + 1] == '*') {
          // "**/" matches zero or more whole segments; "**" alone anything.
          std::size_t q = p + 2;
          if (q < pat.size() && pat[q] == '/') ++q;
          dstar_p = q;
          dstar_s = s;
          // An earlier "*" belongs to the part already matched, so its restart point is dropped.
          star_p = std::string_view::npos;
          p = q;
          continue;
        }
        star_p = ++p;
        star_s = s;
        continue;
      }
      if (pc == '?' && str[s] != '/') {
        ++p, ++s;
        continue;
      }
      if (pc == '[' && str[s] != '/') {
        std::size_t q = p;
        bool ok = true;
        if (match_class(pat, q, str[s], ok) && ok) {
          p = q, ++s;
          continue;
        }
        // A well-formed class that lacks the character is a mismatch. An unterminated one falls
        // through and is compared as a literal "[".
        if (ok) goto backtrack;
      }
      if (pc == '\\' && p + 1 < pat.size()) {
        if (pat[p + 1] == str[s]) {
          p += 2, ++s;
          continue;
        }
        goto backtrack;
      }
      if (pc == str[s]) {
        ++p, ++s;
        continue;
      }
    }
  backtrack:
    // A "*" may not swallow "/", so "*.md" gives up on "docs/a.md" when its restart point reaches
    // offset 4.
    if (star_p != std::string_view::npos && str[star_s] != '/') {
      p = star_p;
      s = ++star_s;
      continue;
    }
    if (dstar_p != std::string_view::npos) {
      // Let "**" swallow one more segment (or, without a following "/", one
      // more character).
      bool seg = dstar_p >= 1 && pat[dstar_p - 1] == '/';
      if (seg) {
        std::size_t next = str.find('/', dstar_s);
        // No further segment is left to skip, so no later start can match.
        if (next == std::string_view::npos) return false;
        dstar_s = next + 1;
      } else {
        ++dstar_s;
      }
      p = dstar_p;
      s = dstar_s;
      // The "*" lies after the "**" and will be met again from the new start, so its old position
      // is stale.
      star_p = std::string_view::npos;
      continue;
    }
    return false;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // The text is used up, and only stars, which match nothing, may remain: "a*" matches "a", but
  // "a?" does not.
  return p == pat.size();
}

std::string rel_join(const std::string& base, const std::string& name) {
  return base.empty() ? name : base + "/" + name;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view path) { return match_here(pattern, path); }

GitIgnore::GitIgnore(std::string base, std::string_view contents) : base_(std::move(base)) {
  std::istringstream in{std::string(contents)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trailing spaces are ignored unless escaped.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') continue;
    Rule r;
    // A leading backslash is removed so that "\#a" names a file "#a" and is not taken for a
    // comment; likewise "\!a" does not negate.
    if (line[0] == '!') {
      r.negate = true;
      line.erase(0, 1);
    } else if (line[0] == '\\') {
      line.erase(0, 1);
    }
    // The closing "/" must go before the search for another one. So "build/" matches folders of
    // that name at any depth, while "/build" is anchored to the base and loses its slash, as the
    // paths compared have none in front.
    if (!line.empty() && line.back() == '/') {
      r.dir_only = true;
      line.pop_back();
    }
    if (line.empty()) continue;
    if (line.find('/') != std::string::npos) {
      r.anchored = true;
      if (line[0] == '/') line.erase(0, 1);
    }
    r.pattern = line;
    rules_.push_back(std::move(r));
  }
}

int GitIgnore::match(std::string_view rel, bool is_dir) const {
  std::string_view local = rel;
  if (!base_.empty()) {
    // The "/" after the base is checked too: with base "docs", "docs/a.md" becomes "a.md", but
    // "docsx/a.md" is outside and gets 0.
    if (!(rel.size() > base_.size() && rel.starts_with(base_) && rel[base_.size()] == '/')) return 0;
    local = rel.substr(base_.size() + 1);
  }
  std::string_view name = local;
  if (auto slash = local.rfind('/'); slash != std::string_view::npos) name = local.substr(slash + 1);
  int result = 0;
  for (const Rule& r : rules_) {  // the last matching rule decides
    if (r.dir_only && !is_dir) continue;
    // Rules without an inner "/" see only the last path component, which lets them match at any
    // depth below the base.
    bool hit = r.anchored ? glob_match(r.pattern, local) : glob_match(r.pattern, name);
    if (hit) result = r.negate ? -1 : 1;
  }
  return result;
}

namespace {

bool default_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".md" || ext == ".markdown" || ext == ".txt" || ext == ".docx";
}

// A file that cannot be opened yields an empty string, so an unreadable .gitignore acts as one
// without rules.
std::string read_small(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An ignore file with the prefix that turns a path relative to the walk's
// root into a path relative to the file's own folder.
struct ScopedIgnore {
  GitIgnore rules;
  std::string prefix;  // "" for files found during the walk
};

// The .gitignore files of the folders above `dir`, up to the repository root
// (the nearest folder holding .git), outermost first. Outside a repository
// there are none.
std::vector<ScopedIgnore> ancestor_ignores(const fs::path& dir) {
  std::error_code ec;
  // Made absolute with links resolved, so that parent_path climbs through the real folders even
  // for "." or "..".
  fs::path abs = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  // The walked folder is itself the repository root; its own .gitignore is read by the walk.
  if (fs::exists(abs / ".git", ec)) return {};
  std::vector<fs::path> chain;
  bool in_repo = false;
  for (fs::path p = abs.parent_path();; p = p.parent_path()) {
    chain.push_back(p);
    if (fs::exists(p / ".git", ec)) {
      in_repo = true;
      break;
    }
    if (p == p.root_path() || p.empty()) break;
  }
  std::vector<ScopedIgnore> out;
  if (!in_repo) return out;
  // The chain was built from the inside out and is reversed, because the last matching file
  // decides. Walking /r/docs/api in repository /r gives prefix "docs/api" for /r/.gitignore and
  // "api" for /r/docs/.gitignore.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    fs::path gi = *it / ".gitignore";
    if (!fs::is_regular_file(gi, ec)) continue;
    out.push_back({GitIgnore("", read_small(gi)), fs::relative(abs, *it, ec).generic_string()});
  }
  return out;
}

struct Walker {
  const InputOptions& options;
  Inputs& out;
  fs::path root;
  std::string real_root;  // what reads and writes must stay inside
  std::vector<ScopedIgnore> ignores;
  bool root_is_dot = false;  // "." walks give paths without a "./" prefix

  // Deeper files come later in the list and win, as in git.
  bool ignored(const std::string& rel, bool is_dir) const {
    int state = 0;
    for (const ScopedIgnore& g : ignores) {
      int m = g.rules.match(g.prefix.empty() ? rel : g.prefix + "/" + rel, is_dir);
      // A file without a matching rule leaves the state as it was. If the root ignores "*.txt" and
      // docs/.gitignore has "!keep.txt", docs/keep.txt goes from 1 to -1 and is kept.
      if (m != 0) state = m;
    }
    return state == 1;
  }

  std::string shown(const std::string& rel) const {
    if (rel.empty()) return root.generic_string();
    return root_is_dot ? rel : (root / rel).generic_string();
  }

  void unreadable(const std::string& rel, const std::error_code& ec) {
    const std::string path = shown(rel);
    if (options.skip_unreadable) {
      out.notices.push_back("skipping " + core::printable(path) + ": " + ec.message());
    } else {
      out.errors.push_back({path, "cannot read " + core::printable(path) + ": " + ec.message() +
                                      " (--skip-unreadable lints the rest without it)"});
    }
  }

  // Each exit must pop what was pushed, or this folder's rules would outlive it. rel_dir is "" at
  // the root and otherwise has no slash at either end.
  void walk(const fs::path& dir, const std::string& rel_dir) {
    std::error_code ec;
    fs::path gi = dir / ".gitignore";
    bool pushed = false;
    if (fs::is_regular_file(gi, ec)) {
      ignores.push_back({GitIgnore(rel_dir, read_small(gi)), ""});
      pushed = true;
    }
    // Entries are read in full before any is handled, because directory order is unspecified and
    // has to be sorted. An error while listing drops the whole folder, not just the rest of it.
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      unreadable(rel_dir, ec);
      if (pushed) ignores.pop_back();
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".")) continue;
      // "~$memo.docx" is the lock file Word keeps beside an open document.
      if (name.starts_with("~$")) continue;
      std::string rel = rel_join(rel_dir, name);
      bool is_dir = e.is_directory(ec);
      // An ignored folder is not entered, so a "!" rule for something inside it has no effect, as
      // in git.
      if (ignored(rel, is_dir)) continue;
      const bool is_link = e.is_symlink(ec);
      if (is_dir) {
        // is_directory follows links, so linked folders are seen here and left out, whatever
        // follow_symlinks says. This keeps a link to a parent from causing endless recursion.
        if (!is_link) walk(e.path(), rel);
        continue;
      }
      if (!e.is_regular_file(ec)) continue;
      bool chosen = false;
      if (options.globs.empty()) {
        chosen = default_extension(e.path());
      } else {
        // Tried on the relative path and on the bare name, so "*.md" also chooses docs/a.md
        // although "*" does not cross "/".
        for (const auto& g : options.globs) chosen = chosen || glob_match(g, rel) || glob_match(g, name);
      }
      if (!chosen) continue;
      if (is_link && !options.follow_symlinks) {
        // The link's final target is compared with the real root, so links that stay inside the
        // folder are read without a notice.
        const fs::path real = fs::canonical(e.path(), ec);
        if (ec || !app::path_within(real.string(), real_root)) {
          out.notices.push_back("skipping " + core::printable(shown(rel)) + ": a symbolic link to a file outside " +
                                core::printable(root.generic_string()) + " (--follow-symlinks reads it)");
          continue;
        }
      }
      if (::access(e.path().c_str(), R_OK) != 0) {
        unreadable(rel, std::error_code(errno, std::generic_category()));
        continue;
      }
      out.files.push_back({shown(rel), real_root});
    }
    if (pushed) ignores.pop_back();
  }
};

}  // namespace

std::expected<Inputs, std::string> collect_inputs(const std::vector<std::string>& paths,
                                                  const InputOptions& options) {
  Inputs inputs;
  bool has_stdin = false;
  for (const std::string& p : paths) {
    // Only remembered, so a repeated "-" still gives one entry.
    if (p == "-") {
      has_stdin = true;
      continue;
    }
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec || !fs::exists(st)) {
      return std::unexpected("cannot read " + core::printable(p) + ": No such file or directory");
    }
    if (fs::is_directory(st)) {
      const fs::path real = fs::canonical(p, ec);
      if (ec) return std::unexpected("cannot read " + core::printable(p) + ": " + ec.message());
      Walker w{options, inputs, fs::path(p), real.string(), ancestor_ignores(p),
               fs::path(p).lexically_normal() == fs::path(".")};
      w.walk(p, "");
    } else {
      inputs.files.push_back({p, ""});
    }
  }
  // A file both named and found by a scan is kept as named (its empty root
  // sorts first).
  std::sort(inputs.files.begin(), inputs.files.end(), [](const InputFile& a, const InputFile& b) {
    return a.path != b.path ? a.path < b.path : a.root < b.root;
  });
  // Paths are compared as spelled, so "a.md" and "./a.md" both stay. unique keeps the first of
  // equals, which is why the sort must come before it.
  inputs.files.erase(std::unique(inputs.files.begin(), inputs.files.end(),
                                 [](const InputFile& a, const InputFile& b) { return a.path == b.path; }),
                     inputs.files.end());
  // Inserted after the sort, as some names, such as "#a", would sort before "-".
  if (has_stdin) inputs.files.insert(inputs.files.begin(), InputFile{"-", ""});
  return inputs;
}

}  // namespace brevix::cli
