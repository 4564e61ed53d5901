#include "brevix/desktop/dev_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>

#include <nlohmann/json.hpp>

#include "brevix/desktop/app_config.h"
#include "brevix/desktop/files.h"
#include "brevix/desktop/ui_assets.h"

namespace brevix::desktop {

namespace {

using http::Request;
using http::Response;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Headers on every response: the page's policy, and no sniffing, caching,
// framing, referrers or cross-origin reads.
Response secured(Response r) {
  r.headers.push_back({"content-security-policy", std::string(kContentSecurityPolicy)});
  r.headers.push_back({"x-content-type-options", "nosniff"});
  r.headers.push_back({"x-frame-options", "DENY"});
  r.headers.push_back({"referrer-policy", "no-referrer"});
  r.headers.push_back({"cross-origin-resource-policy", "same-origin"});
  r.headers.push_back({"cache-control", "no-store"});
  return r;
}

bool media_type_is(const std::string* content_type, std::string_view want) {
  if (content_type == nullptr) return false;
  std::string_view v = *content_type;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return lower(v) == want;
}

// The last path component of an uploaded file's name, or "" when there is no
// usable one.
std::string upload_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return "";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "";
  }
  return std::string(name);
}

std::string json_string(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DevServer::DevServer(std::uint16_t port, std::string upload_parent)
    : port_(port), upload_parent_(std::move(upload_parent)) {}

std::string DevServer::refusal(const Request& request) const {
  const std::string port = std::to_string(port_);
  const std::string* host = request.header("host");
  if (host == nullptr) return "refused: the request names no Host";
  const std::string h = lower(*host);
  const bool host_ok = h == "127.0.0.1:" + port || h == "localhost:" + port ||
                       (port_ == 80 && (h == "127.0.0.1" || h == "localhost"));
  if (!host_ok) {
    return "refused: host " + *host + " is not this server; open http://127.0.0.1:" + port + "/";
  }
  if (const std::string* origin = request.header("origin")) {
    const std::string o = lower(*origin);
    if (o != "http://127.0.0.1:" + port && o != "http://localhost:" + port) {
      return "refused: requests from " + *origin + " are not accepted";
    }
  }
  if (request.method != "GET" && request.method != "HEAD") {
    if (const std::string* site = request.header("sec-fetch-site")) {
      if (*site != "same-origin" && *site != "none") {
        return "refused: " + *site + " requests are not accepted";
      }
    }
  }
  return "";
}

Response DevServer::handle(const Request& request) {
  if (std::string why = refusal(request); !why.empty()) {
    return secured(Response::text(403, std::move(why)));
  }
  const std::string_view path = request.path();
  const bool is_get = request.method == "GET" || request.method == "HEAD";

  if (path.starts_with("/invoke/") || path == "/upload") {
    if (request.method != "POST") {
      Response r = Response::text(405, "use POST");
      r.headers.push_back({"allow", "POST"});
      return secured(std::move(r));
    }
    if (path == "/upload") return secured(handle_upload(request));
    std::string command;
    if (!http::percent_decode(path.substr(8), command, false) || command.empty()) {
      return secured(Response::text(404, "no command named in " + std::string(path)));
    }
    return secured(handle_invoke(request, command));
  }

  if (!is_get) {
    Response r = Response::text(405, "use GET");
    r.headers.push_back({"allow", "GET, HEAD"});
    return secured(std::move(r));
  }
  std::string name;
  if (!http::percent_decode(path.substr(1), name, false)) {
    return secured(Response::text(400, "malformed path"));
  }
  if (name.empty()) name = "index.html";
  const UiAsset* asset = find_ui_asset(name);
  if (asset == nullptr) return secured(Response::text(404, "not found: " + std::string(path)));
  Response r;
  r.headers.push_back({"content-type", std::string(asset->content_type)});
  r.body = std::string(asset->bytes);
  return secured(std::move(r));
}

Response DevServer::handle_invoke(const Request& request, std::string_view command) {
  if (!media_type_is(request.header("content-type"), "application/json")) {
    return Response::text(415, "send the command's arguments as application/json");
  }
  auto result = handle_guarded(command, request.body, guard_);
  if (!result) return Response::text(404, "command " + std::string(command) + " not found");
  if (!*result) return Response::text(400, std::move(result->error()));
  return Response::json(std::move(**result));
}

Response DevServer::handle_upload(const Request& request) {
  if (!media_type_is(request.header("content-type"), "application/octet-stream")) {
    return Response::text(415, "send the file's bytes as application/octet-stream");
  }
  const std::string name = upload_file_name(request.query("name").value_or(""));
  if (name.empty()) return Response::text(400, "name the uploaded file: /upload?name=FILE");
  if (upload_dir_.empty()) {
    std::string parent = upload_parent_;
    if (parent.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string templ = parent + "/brevix-serve-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      return Response::text(500, "cannot create a folder for uploads in " + parent + ": " +
                                     std::strerror(errno));
    }
    upload_dir_ = templ;
  }
  const std::string dir = upload_dir_ + "/" + std::to_string(++uploads_);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    return Response::text(500, "cannot create " + dir + ": " + std::strerror(errno));
  }
  const std::string file = dir + "/" + name;
  if (auto written = write_file_atomic(file, request.body); !written) {
    return Response::text(500, written.error());
  }
  guard_.allow(file);
  return Response::json("{\"path\":" + json_string(file) + "}");
}

// ---------------------------------------------------------------------------
// The socket loop: non-blocking connections multiplexed with poll(2), so an
// idle or slow connection (a browser's preconnect, say) never holds up the
// others. Each connection carries one request and is closed after the answer.

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxConnections = 64;
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kDrainTimeout = std::chrono::seconds(2);

struct Connection {
  enum class Phase { kReading, kWriting, kDraining };

  explicit Connection(int f) : fd(f), deadline(Clock::now() + kRequestTimeout) {}

  int fd;
  Phase phase = Phase::kReading;
  http::RequestParser parser;
  std::string out;
  std::size_t sent = 0;
  Clock::time_point deadline;
};

void start_writing(Connection& c, std::string bytes) {
  c.out = std::move(bytes);
  c.sent = 0;
  c.phase = Connection::Phase::kWriting;
  c.deadline = Clock::now() + kRequestTimeout;
}

// Reads what is there. Returns false when the connection is finished.
bool on_readable(Connection& c, DevServer& server) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0) return false;  // closed before a whole request (or drained)
    if (c.phase == Connection::Phase::kDraining) continue;
    switch (c.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
      case http::ParseStatus::kIncomplete:
        continue;
      case http::ParseStatus::kInvalid:
        start_writing(c, http::serialize(secured(c.parser.error_response())));
        return true;
      case http::ParseStatus::kComplete: {
        const http::Request& request = c.parser.request();
        start_writing(c, http::serialize(server.handle(request), request.method == "HEAD"));
        return true;
      }
    }
  }
}

// Writes what the socket takes. Returns false when the connection is finished.
bool on_writable(Connection& c) {
  while (c.sent < c.out.size()) {
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    c.sent += static_cast<std::size_t>(n);
  }
  // All sent: stop writing and read until the peer closes, so that unread
  // request bytes do not reset the connection before the answer arrives.
  ::shutdown(c.fd, SHUT_WR);
  c.out.clear();
  c.phase = Connection::Phase::kDraining;
  c.deadline = Clock::now() + kDrainTimeout;
  return true;
}

}  // namespace

std::expected<void, std::string> serve(std::uint16_t port,
                                       const std::function<void(std::uint16_t)>& on_listening) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  auto fail = [&](int fd) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot listen on " + where + ": " + std::strerror(e));
  };
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return fail(-1);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(listener);
  if (::listen(listener, 64) != 0) return fail(listener);
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(listener);
  const std::uint16_t actual = ntohs(addr.sin_port);

  DevServer server(actual);
  on_listening(actual);

  std::list<Connection> connections;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    const bool accepting = connections.size() < kMaxConnections;
    fds.push_back({listener, static_cast<short>(accepting ? POLLIN : 0), 0});
    auto now = Clock::now();
    auto next = now + std::chrono::hours(1);
    for (const Connection& c : connections) {
      const short events = c.phase == Connection::Phase::kWriting ? POLLOUT : POLLIN;
      fds.push_back({c.fd, events, 0});
      next = std::min(next, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0) + 1));
    if (ready < 0 && errno != EINTR) return fail(-1);

    now = Clock::now();
    std::size_t i = 1;
    for (auto it = connections.begin(); it != connections.end(); ++i) {
      Connection& c = *it;
      bool keep = true;
      const short revents = fds[i].revents;
      if (revents & (POLLERR | POLLNVAL)) {
        keep = false;
      } else if (revents & (POLLIN | POLLOUT | POLLHUP)) {
        keep = c.phase == Connection::Phase::kWriting ? on_writable(c) : on_readable(c, server);
        // An answer ready now is written at once, without another poll round.
        if (keep && c.phase == Connection::Phase::kWriting) keep = on_writable(c);
      } else if (now >= c.deadline) {
        keep = false;
      }
      if (keep) {
        ++it;
      } else {
        ::close(c.fd);
        it = connections.erase(it);
      }
    }

    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        connections.emplace_back(fd);
        if (connections.size() >= kMaxConnections) break;
      }
    }
  }
}

}  // namespace brevix::desktop
