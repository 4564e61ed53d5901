/*
 * Reads files whole under a size limit and replaces files by filling a temporary sibling and
 * renaming it over the target. The readers that confine a path open it first and then judge the
 * open descriptor, so the file checked is the file read. Failures come back as text inside
 * std::expected. path_within is the shared test for confinement, and it needs paths that are
 * already resolved.
 */
#include "brevix/app/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "brevix/core/file_read.h"

namespace brevix::app {

namespace fs = std::filesystem;

namespace {

// The whole of `fd` within `limit`, or "cannot read LABEL: REASON".
std::expected<std::string, std::string> read_fd(int fd, const std::string& label, const ReadLimit& limit) {
  auto out = core::read_all(fd, limit);
  if (!out) return std::unexpected("cannot read " + label + ": " + out.error());
  return out;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    // A value of -1 means there is nothing to close; write_file_atomic sets it after closing by
    // hand.
    if (fd >= 0) ::close(fd);
  }
};

// The path the kernel holds for an open descriptor (its real path).
std::optional<std::string> fd_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  // readlink reports no truncation, so a result that fills all 4096 bytes may be cut short and
  // counts as no path.
  if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// True when `st` describes the file open on standard input.
bool is_standard_input(const struct stat& st) {
  struct stat in {};
  // Device and inode together identify a file, so a file redirected into the program is recognised
  // under whatever name it was opened.
  return ::fstat(0, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

// True for an entry of the kernel's own file systems (/proc, /sys), which
// pass for regular files but are views of a process or of the machine.
bool is_kernel_file(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && (info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC);
}

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd());
}

}  // namespace

// Compares text only. With root "/a/b", "/a/b/c" passes but "/a/bc" fails, because the character
// at index 4 is 'c' and not a slash. The root "/" needs its own case, since it already ends in the
// slash looked for.
bool path_within(const std::string& path, const std::string& root) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::expected<std::string, std::string> read_file(const std::string& path, const ReadLimit& limit) {
  std::error_code ec;
  // A missing path gives false here without throwing, and the open below then reports the reason.
  if (fs::is_directory(path, ec)) {
    return std::unexpected("cannot read " + path + ": Is a directory");
  }
  Fd f(core::open_for_reading(path));
  if (f.fd < 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  return read_fd(f.fd, path, limit);
}

std::expected<std::string, std::string> read_file_within(const std::string& path, const std::string& root,
                                                         const ReadLimit& limit) {
  Fd f(core::open_for_reading(path));
  if (f.fd < 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("cannot read " + path + ": not a regular file");
  // The path comes from the descriptor, so symbolic links in `path` are already followed, and
  // renaming things after the open cannot change which file is read.
  const auto real = fd_path(f.fd);
  if (!real || !path_within(*real, root)) {
    return std::unexpected("cannot read " + path + ": its real path lies outside " + root);
  }
  return read_fd(f.fd, path, limit);
}

std::expected<std::string, std::string> read_package_file(const std::string& path, const ReadLimit& limit,
                                                          const PackageReadPolicy& policy) {
  Fd f(core::open_for_reading(path));
  // Unlike in read_file, the message holds the bare reason without the path.
  if (f.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (is_standard_input(st)) {
    return std::unexpected("it is this program's standard input, which is never read as a rule file");
  }
  // Without `within`, other kinds of file, such as a named pipe, are let through to the read.
  if (policy.within) {
    if (!S_ISREG(st.st_mode) || is_kernel_file(f.fd)) {
      return std::unexpected("not a regular file; a project's rule files must be regular files");
    }
    const auto real = fd_path(f.fd);
    if (!real || !path_within(*real, *policy.within)) {
      return std::unexpected("reached through a symbolic link that leads outside " + *policy.within +
                             "; a project's rule files must lie inside it");
    }
  }
  return core::read_all(f.fd, limit);
}

std::expected<std::string, std::string> read_stdin(const ReadLimit& limit) {
  return read_fd(0, "standard input", limit);
}

// The old file stays untouched until the final rename, so a failure at an earlier step leaves it
// as it was, and readers see either the old content or the new, not a mixture.
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& data,
                                                   const WritePolicy& policy) {
  auto fail = [&](const std::string& why) -> std::expected<void, std::string> {
    return std::unexpected("cannot write " + path + ": " + why);
  };
  fs::path target(path);
  std::error_code ec;
  struct stat link_st {};
  // lstat does not follow the link, so a link whose target is missing is still seen as a link.
  const bool is_link = ::lstat(target.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  if (is_link && !policy.replace_link) {
    // Written through: the file the link points to is replaced.
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec) target = real;
  }
  // This runs after the link is resolved, so a followed link that leads outside is caught. Only
  // the folder has to exist, because the file itself may be new.
  if (policy.within) {
    // The folder's real path plus the name: where the file will really be.
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path real_dir = fs::canonical(dir, ec);
    if (ec || !path_within((real_dir / target.filename()).string(), *policy.within)) {
      return fail("it lies outside " + *policy.within + "; brevix writes only inside the folder it scans");
    }
  }
  if (is_link && policy.refuse_link) {
    return fail("it is a symbolic link, which is never written through; fix the file it leads to");
  }

  // Looked up again because `target` may now be the file behind the link; its mode and owner are
  // reused below.
  struct stat old {};
  const bool replacing_file = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // rename needs write permission on the folder, not on the file, so without this test a read-only
  // file would be replaced.
  if (replacing_file && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(std::string(std::strerror(errno)) + " (the file is not writable; it was left as it is)");
  }

  const fs::path dir = target.parent_path();
  const fs::path dir_or_dot = dir.empty() ? fs::path(".") : dir;
  // The temporary file sits beside the target because rename cannot cross file systems:
  // "docs/a.md" gives a name like "docs/.a.md.tmp-123".
  const std::string tmp_name = "." + target.filename().string() + ".tmp-" + random_suffix();
  const fs::path tmp = dir.empty() ? fs::path(tmp_name) : dir / tmp_name;

  // An unnamed file first: nothing is left behind if the process dies
  // before it is complete. Some file systems lack O_TMPFILE; there the
  // temporary file is named from the start.
  bool unnamed = true;
  int raw = ::open(dir_or_dot.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (raw < 0) {
    // These four errors lead to the named file. If the folder is really missing, the second open
    // fails with ENOENT too and reports it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return fail(std::strerror(errno));
    }
    unnamed = false;
    // O_EXCL makes an existing entry of that name an error instead of overwriting it.
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw < 0) return fail(std::strerror(errno));
  }
  Fd f(raw);
  // Tracks whether `tmp` exists in the folder and must be unlinked on failure; an unnamed file
  // vanishes when closed.
  bool named = !unnamed;
  auto fail_cleanup = [&](const std::string& why) {
    if (named) ::unlink(tmp.c_str());
    return fail(why);
  };

  std::size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so each round continues from `done`. Empty data skips
    // the loop and yields an empty file.
    ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_cleanup(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (replacing_file) {
    // The mode given to open is reduced by the umask, so the old permissions have to be set
    // explicitly.
    if (::fchmod(f.fd, old.st_mode & 07777) != 0) return fail_cleanup(std::strerror(errno));
    struct stat now {};
    if (::fstat(f.fd, &now) != 0) return fail_cleanup(std::strerror(errno));
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(f.fd, old.st_uid, old.st_gid) != 0) {
      return fail_cleanup("it belongs to another user, and replacing it would change its owner (it was left as it is)");
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(f.fd) != 0) return fail_cleanup(std::strerror(errno));
  if (unnamed) {
    const std::string proc = "/proc/self/fd/" + std::to_string(f.fd);
    // AT_SYMLINK_FOLLOW links the open file itself rather than the /proc entry. If this fails
    // there is no name to remove, so plain `fail` is enough.
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail(std::strerror(errno));
    }
    named = true;
  }
  const int closed = ::close(f.fd);
  // Cleared before the result is checked, so the destructor does not close the same number a
  // second time.
  f.fd = -1;
  if (closed != 0) return fail_cleanup(std::strerror(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail_cleanup(std::strerror(errno));
  return {};
}

}  // namespace brevix::app
