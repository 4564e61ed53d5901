/*
 * Opens a path, refuses an oversized regular file by its reported size, then gathers the content
 * in 64 KiB blocks, closing the descriptor on every return after a successful open.
 */
#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevix::core::detail {

std::expected<std::string, std::string> read_whole_file(const std::string& path, std::uint64_t max_bytes,
                                                        const char* what) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Only the open must not wait for a FIFO's writer; with the flag cleared, a read waits for a
  // slow writer instead of failing with EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const std::string too_large =
      "larger than " + std::to_string(max_bytes >> 20) + " MiB, the limit for " + what;
  struct stat st {};
  // Spares reading a file already known to be too big; one that grows afterwards is caught in the
  // loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(too_large);
  }
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(e)));
    }
    // Tested before appending, so out never exceeds max_bytes; exactly max_bytes is accepted.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::unexpected(too_large);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace brevix::core::detail
