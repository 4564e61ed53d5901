#include "brevix/desktop/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "brevix/core/text.h"

namespace brevix::desktop {

namespace fs = std::filesystem;

namespace {

// The end of the longest prefix of `s` from `from` that holds no byte
// which is wrong where it stands in UTF-8, or npos; a sequence cut off by
// the end of `s` is not wrong yet.
std::size_t first_wrong_utf8(std::string_view s, std::size_t from) {
  std::size_t bad = core::first_invalid_utf8(s.substr(from));
  if (bad == std::string_view::npos) return bad;
  bad += from;
  // A lead byte whose sequence is still incomplete at the end may be fine.
  const auto lead = static_cast<unsigned char>(s[bad]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (need > 0 && bad + need > s.size() && lead <= 0xF4) {
    bool continuations = true;
    for (std::size_t i = bad + 1; i < s.size(); ++i) {
      continuations = continuations && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    }
    if (continuations) return std::string_view::npos;
  }
  return bad;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::expected<std::string, std::string> read_fd(int fd, const std::string& label, const ReadLimit& limit) {
  auto too_large = [&] {
    return std::unexpected("cannot read " + label + ": larger than " + mib(limit.max_bytes) + ", the limit for " +
                           limit.what);
  };
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > limit.max_bytes) return too_large();
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  std::size_t checked = 0;  // bytes known to hold no wrong UTF-8
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("cannot read " + label + ": " + std::strerror(errno));
    }
    if (out.size() + static_cast<std::size_t>(n) > limit.max_bytes) return too_large();
    // Grow by doubling, but never past the limit: a read that stops at the
    // limit holds no more than it.
    if (out.size() + static_cast<std::size_t>(n) > out.capacity()) {
      out.reserve(std::min<std::size_t>(limit.max_bytes, std::max(out.capacity() * 2, out.size() + n)));
    }
    out.append(buf, static_cast<std::size_t>(n));
    if (limit.stop_at_invalid_utf8) {
      const std::size_t bad = first_wrong_utf8(out, checked);
      if (bad != std::string::npos) {
        out.resize(bad + 1);
        return out;
      }
      // Resume at the start of the last character, which may be incomplete.
      checked = out.size();
      while (checked > 0 && out.size() - checked < 3 &&
             (static_cast<unsigned char>(out[checked - 1]) & 0xC0) == 0x80) {
        --checked;
      }
      if (checked > 0 && static_cast<unsigned char>(out[checked - 1]) >= 0xC0) --checked;
    }
  }
  return out;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The path the kernel holds for an open descriptor (its real path).
std::optional<std::string> fd_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Opens without blocking, since the open of a FIFO with no writer would
// wait for one, then reads blocking: such a FIFO reads as empty at once.
int open_for_reading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd());
}

}  // namespace

bool path_within(const std::string& path, const std::string& root) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::expected<std::string, std::string> read_file(const std::string& path, const ReadLimit& limit) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    return std::unexpected("cannot read " + path + ": Is a directory");
  }
  Fd f(open_for_reading(path));
  if (f.fd < 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  return read_fd(f.fd, path, limit);
}

std::expected<std::string, std::string> read_file_within(const std::string& path, const std::string& root,
                                                         const ReadLimit& limit) {
  Fd f(open_for_reading(path));
  if (f.fd < 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("cannot read " + path + ": not a regular file");
  const auto real = fd_path(f.fd);
  if (!real || !path_within(*real, root)) {
    return std::unexpected("cannot read " + path + ": its real path lies outside " + root);
  }
  return read_fd(f.fd, path, limit);
}

std::expected<std::string, std::string> read_stdin(const ReadLimit& limit) {
  return read_fd(0, "standard input", limit);
}

std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& data,
                                                   const WritePolicy& policy) {
  auto fail = [&](const std::string& why) -> std::expected<void, std::string> {
    return std::unexpected("cannot write " + path + ": " + why);
  };
  fs::path target(path);
  std::error_code ec;
  struct stat link_st {};
  const bool is_link = ::lstat(target.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  if (is_link && !policy.replace_link) {
    // Written through: the file the link points to is replaced.
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec) target = real;
  }
  if (policy.within) {
    // The folder's real path plus the name: where the file will really be.
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path real_dir = fs::canonical(dir, ec);
    if (ec || !path_within((real_dir / target.filename()).string(), *policy.within)) {
      return fail("it lies outside " + *policy.within + "; brevix writes only inside the folder it scans");
    }
  }

  struct stat old {};
  const bool replacing_file = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing_file && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(std::string(std::strerror(errno)) + " (the file is not writable; it was left as it is)");
  }

  const fs::path dir = target.parent_path();
  const fs::path dir_or_dot = dir.empty() ? fs::path(".") : dir;
  const std::string tmp_name = "." + target.filename().string() + ".tmp-" + random_suffix();
  const fs::path tmp = dir.empty() ? fs::path(tmp_name) : dir / tmp_name;

  // An unnamed file first: nothing is left behind if the process dies
  // before it is complete. Some file systems lack O_TMPFILE; there the
  // temporary file is named from the start.
  bool unnamed = true;
  int raw = ::open(dir_or_dot.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (raw < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return fail(std::strerror(errno));
    }
    unnamed = false;
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw < 0) return fail(std::strerror(errno));
  }
  Fd f(raw);
  bool named = !unnamed;
  auto fail_cleanup = [&](const std::string& why) {
    if (named) ::unlink(tmp.c_str());
    return fail(why);
  };

  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_cleanup(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (replacing_file) {
    if (::fchmod(f.fd, old.st_mode & 07777) != 0) return fail_cleanup(std::strerror(errno));
    struct stat now {};
    if (::fstat(f.fd, &now) != 0) return fail_cleanup(std::strerror(errno));
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(f.fd, old.st_uid, old.st_gid) != 0) {
      return fail_cleanup("it belongs to another user, and replacing it would change its owner (it was left as it is)");
    }
  }
  if (::fsync(f.fd) != 0) return fail_cleanup(std::strerror(errno));
  if (unnamed) {
    const std::string proc = "/proc/self/fd/" + std::to_string(f.fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail(std::strerror(errno));
    }
    named = true;
  }
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return fail_cleanup(std::strerror(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail_cleanup(std::strerror(errno));
  return {};
}

}  // namespace brevix::desktop
