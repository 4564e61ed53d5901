#include "brevix/core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "brevix/core/text.h"

namespace brevix::core {

namespace {

// The end of the longest prefix of `s` from `from` that holds no byte
// which is wrong where it stands in UTF-8, or npos; a sequence cut off by
// the end of `s` is not wrong yet.
std::size_t first_wrong_utf8(std::string_view s, std::size_t from) {
  std::size_t bad = first_invalid_utf8(s.substr(from));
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

}  // namespace

int open_for_reading(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::string> read_all(int fd, const ReadLimit& limit) {
  auto too_large = [&] {
    return std::unexpected("larger than " + std::to_string(limit.max_bytes >> 20) + " MiB, the limit for " +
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
      return std::unexpected(std::string(std::strerror(errno)));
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

std::expected<std::string, std::string> read_whole_file(const std::string& path, const ReadLimit& limit) {
  const int fd = open_for_reading(path);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  auto out = read_all(fd, limit);
  ::close(fd);
  return out;
}

}  // namespace brevix::core
