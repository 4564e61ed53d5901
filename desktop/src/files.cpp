#include "brevix/desktop/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace brevix::desktop {

namespace {

std::expected<std::string, std::string> read_fd(int fd, const std::string& label) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("cannot read " + label + ": " + std::strerror(errno));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return std::unexpected("cannot read " + path + ": Is a directory");
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot read " + path + ": " + std::strerror(errno));
  auto r = read_fd(fd, path);
  ::close(fd);
  return r;
}

std::expected<std::string, std::string> read_stdin() { return read_fd(0, "standard input"); }

std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& data) {
  namespace fs = std::filesystem;
  fs::path target(path);
  // A symbolic link is written through, so the link stays a link; an
  // existing file keeps its permissions.
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec) target = real;
  }
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  fs::path dir = target.parent_path();
  std::random_device rd;
  std::string tmp_name = "." + target.filename().string() + ".tmp-" + std::to_string(rd());
  fs::path tmp = dir.empty() ? fs::path(tmp_name) : dir / tmp_name;
  auto fail = [&](const std::string& why) {
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write " + path + ": " + why);
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
    int e = errno;
    ::close(fd);
    return fail(std::strerror(e));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(std::strerror(errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace brevix::desktop
