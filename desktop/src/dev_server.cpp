#include "brevix/desktop/dev_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "brevix/desktop/app_config.h"
#include "brevix/app/files.h"
#include "brevix/desktop/ui_assets.h"

namespace brevix::desktop {

using app::write_file_atomic;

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

std::string DevServer::upload_dir() const {
  std::lock_guard lock(upload_mutex_);
  return upload_dir_;
}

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

namespace {

// A command's answer as a response body, given as the connection takes it.
class AnswerBody : public http::BodySource {
 public:
  explicit AnswerBody(app::Answer answer) : answer_(std::move(answer)), size_(answer_.size()) {}
  std::uint64_t size() const override { return size_; }
  bool next(std::string& out) override { return answer_.next(out); }

 private:
  app::Answer answer_;
  std::uint64_t size_;
};

}  // namespace

Response DevServer::handle_invoke(const Request& request, std::string_view command) {
  if (!media_type_is(request.header("content-type"), "application/json")) {
    return Response::text(415, "send the command's arguments as application/json");
  }
  auto result = handle_guarded(command, request.body, guard_);
  if (!result) return Response::text(404, "command " + std::string(command) + " not found");
  if (!*result) return Response::text(400, std::move(result->error()));
  Response r = Response::json("");
  r.source = std::make_shared<AnswerBody>(std::move(**result));
  return r;
}

Response DevServer::handle_upload(const Request& request) {
  if (!media_type_is(request.header("content-type"), "application/octet-stream")) {
    return Response::text(415, "send the file's bytes as application/octet-stream");
  }
  const std::string name = upload_file_name(request.query("name").value_or(""));
  if (name.empty()) return Response::text(400, "name the uploaded file: /upload?name=FILE");
  std::string dir;
  {
    // Each upload gets its own numbered folder; only choosing it is shared.
    std::lock_guard lock(upload_mutex_);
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
    dir = upload_dir_ + "/" + std::to_string(++uploads_);
    if (::mkdir(dir.c_str(), 0700) != 0) {
      return Response::text(500, "cannot create " + dir + ": " + std::strerror(errno));
    }
  }
  const std::string file = dir + "/" + name;
  if (auto written = write_file_atomic(file, request.body); !written) {
    return Response::text(500, written.error());
  }
  guard_.allow(file);
  return Response::json("{\"path\":" + json_string(file) + "}");
}

// ---------------------------------------------------------------------------
// The socket loop. One thread multiplexes every connection with poll(2), so
// an idle or slow connection (a browser's preconnect, say) costs no thread;
// whole requests go to a pool of workers, whose answers come back to the loop
// to be written. Each connection carries one request and is closed after the
// answer.

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection that has been answered may take to close its side.
constexpr auto kDrainTimeout = std::chrono::seconds(2);

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Connection {
  enum class Phase {
    kReading,   // waiting for the whole request
    kHandling,  // a worker has the request; the socket is left alone
    kWriting,   // sending the answer
    kDraining,  // answered; reading until the client closes
  };

  Connection(int f, std::uint64_t i, Clock::time_point now, Clock::duration head_timeout)
      : fd(f), id(i), accepted(now), deadline(now + head_timeout) {}

  Fd fd;
  std::uint64_t id;
  Clock::time_point accepted;
  Phase phase = Phase::kReading;
  bool got_bytes = false;
  bool head_seen = false;
  http::RequestParser parser;
  // The answer: `out` is being sent, and the source (when there is one)
  // gives the rest a piece at a time once it is, so a connection holds at
  // most one piece of its answer as bytes.
  std::string out;
  std::size_t sent = 0;
  std::shared_ptr<http::BodySource> source;
  // Whether the client has stopped taking its answer (the socket is full),
  // and since when.
  bool blocked = false;
  Clock::time_point blocked_since;
  Clock::time_point deadline;
};

struct Job {
  std::uint64_t id;
  Request request;
};

struct Answer {
  std::uint64_t id;
  std::string bytes;  // the head, and the body unless it comes from `source`
  std::shared_ptr<http::BodySource> source;
};

// What the loop and the workers share.
struct WorkQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Job> jobs;  // in arrival order
  std::vector<Answer> answers;
  bool stopping = false;
  int wake_fd = -1;  // an eventfd the loop polls; written when an answer is in

  // The waiting request with the smallest body, the first come of those:
  // the page's files and short commands overtake long lints. Call with the
  // mutex held and a job waiting.
  Job take_job() {
    auto smallest = std::min_element(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
      return a.request.body.size() < b.request.body.size();
    });
    Job job = std::move(*smallest);
    jobs.erase(smallest);
    return job;
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }
};

// The workers; stopping them lets each finish the request it holds.
class WorkerPool {
 public:
  WorkerPool(WorkQueue& queue, const RequestHandler& handler, unsigned count) : queue_(queue) {
    for (unsigned i = 0; i < std::max(count, 1u); ++i) {
      threads_.emplace_back([&queue, &handler] { run(queue, handler); });
    }
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    {
      std::lock_guard lock(queue_.mutex);
      queue_.stopping = true;
    }
    queue_.ready.notify_all();
    threads_.clear();  // joins
  }

 private:
  static void run(WorkQueue& queue, const RequestHandler& handler) {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(queue.mutex);
        queue.ready.wait(lock, [&] { return queue.stopping || !queue.jobs.empty(); });
        if (queue.stopping) return;
        job = queue.take_job();
      }
      Answer answer{job.id, {}, {}};
      // Out of memory answers this request with a 503; the server goes on.
      try {
        const bool head_only = job.request.method == "HEAD";
        http::Response response = handler(job.request);
        answer.bytes = http::serialize(response, head_only);
        if (!head_only) answer.source = std::move(response.source);
      } catch (const std::bad_alloc&) {
        job.request = {};
        answer.source.reset();
        answer.bytes = http::serialize(http::Response::text(503, "out of memory; try a smaller document\n"), false);
      }
      {
        std::lock_guard lock(queue.mutex);
        queue.answers.push_back(std::move(answer));
      }
      queue.wake();
    }
  }

  WorkQueue& queue_;
  std::vector<std::jthread> threads_;
};

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

void start_writing(Connection& c, std::string bytes, std::shared_ptr<http::BodySource> source,
                   Clock::duration timeout) {
  c.out = std::move(bytes);
  c.sent = 0;
  c.source = std::move(source);
  c.phase = Connection::Phase::kWriting;
  c.deadline = Clock::now() + timeout;
}

// Reads what is there; a whole request goes to the workers. Returns false
// when the connection is finished.
bool on_readable(Connection& c, WorkQueue& queue, const ServeOptions& options) {
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    if (n == 0) return false;  // closed before a whole request (or drained)
    if (c.phase == Connection::Phase::kDraining) continue;
    c.got_bytes = true;
    switch (c.parser.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
      case http::ParseStatus::kIncomplete:
        if (c.parser.head_complete() && !c.head_seen) {
          c.head_seen = true;
          c.deadline = Clock::now() + options.request_timeout;
        }
        continue;
      case http::ParseStatus::kInvalid:
        start_writing(c, http::serialize(secured(c.parser.error_response())), nullptr, options.send_timeout);
        return true;
      case http::ParseStatus::kComplete:
        c.phase = Connection::Phase::kHandling;
        {
          std::lock_guard lock(queue.mutex);
          queue.jobs.push_back({c.id, c.parser.take_request()});
        }
        queue.ready.notify_one();
        return true;
    }
  }
}

// The next piece of the answer into `c.out`; false when there is none, or
// no memory to make it (the client then gets a short answer).
bool refill(Connection& c) {
  c.out.clear();
  c.sent = 0;
  if (!c.source) return false;
  try {
    if (c.source->next(c.out) && !c.out.empty()) return true;
  } catch (const std::bad_alloc&) {
  }
  c.source.reset();
  return false;
}

// Writes what the socket takes; each byte taken gives the client
// `send_timeout` more to take the next. Returns false when the connection
// is finished.
bool on_writable(Connection& c, const ServeOptions& options) {
  for (;;) {
    if (c.sent == c.out.size() && !refill(c)) break;
    const ssize_t n =
        ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!c.blocked) {
        c.blocked = true;
        c.blocked_since = Clock::now();
      }
      return true;
    }
    c.sent += static_cast<std::size_t>(n);
    c.blocked = false;
    c.deadline = Clock::now() + options.send_timeout;
  }
  // All sent (or no more to send): stop writing and read until the peer
  // closes, so that unread request bytes do not reset the connection before
  // the answer arrives.
  ::shutdown(c.fd.get(), SHUT_WR);
  c.out.clear();
  c.out.shrink_to_fit();
  c.source.reset();
  c.blocked = false;
  c.phase = Connection::Phase::kDraining;
  c.deadline = Clock::now() + kDrainTimeout;
  return true;
}

// A connection past its deadline. Returns false when it is to be closed now:
// a client that has taken none of its answer for the send timeout, or sent
// nothing, or is answered and has not closed.
bool on_deadline(Connection& c, const ServeOptions& options) {
  if (c.phase != Connection::Phase::kReading || !c.got_bytes) return false;
  const std::string what = c.head_seen ? "body" : "headers";
  const auto limit = c.head_seen ? options.request_timeout : options.head_timeout;
  start_writing(c,
                http::serialize(secured(Response::text(
                    408, "the request's " + what + " took longer than " + duration_text(limit) +
                             "; send the whole request at once"))),
                nullptr, kDrainTimeout);
  return on_writable(c, options);
}

// Reads what has come and writes what can go at once. Returns false when
// the connection is finished.
bool serve_ready(Connection& c, WorkQueue& queue, const ServeOptions& options) {
  bool keep = c.phase == Connection::Phase::kWriting ? on_writable(c, options)
                                                     : on_readable(c, queue, options);
  // An answer ready now (an error found while reading) is written without
  // another poll round.
  if (keep && c.phase == Connection::Phase::kWriting) keep = on_writable(c, options);
  return keep;
}

using Connections = std::list<Connection>;

// Whether a connection may be closed at `now` to make room for a new one:
// it holds no request being answered (and has been silent for a while, if it
// has sent nothing), or its client has stopped taking the answer.
bool evictable(const Connection& c, Clock::time_point now, const ServeOptions& options) {
  switch (c.phase) {
    case Connection::Phase::kReading: return c.got_bytes || now - c.accepted >= options.silent_grace;
    case Connection::Phase::kHandling: return false;
    case Connection::Phase::kWriting: return c.blocked;
    case Connection::Phase::kDraining: return true;
  }
  return false;
}

// Makes room for one more connection by closing one, in this order: one
// already answered; the oldest whose client has sent nothing for a while;
// the one whose client has taken none of its answer for longest; the oldest
// still sending its request. Connections waiting for their request are read
// first, so that one whose client has gone makes the room and one whose
// request has come goes to the workers, never closed with it unread.
// Returns false when none can be closed.
bool make_room(Connections& connections, WorkQueue& queue, const ServeOptions& options) {
  using Phase = Connection::Phase;
  const auto now = Clock::now();
  auto first = [&](auto pred) { return std::find_if(connections.begin(), connections.end(), pred); };
  auto close = [&](Connections::iterator it) {
    connections.erase(it);
    return true;
  };
  if (auto it = first([](const Connection& c) { return c.phase == Phase::kDraining; }); it != connections.end()) {
    return close(it);
  }
  bool gone = false;
  for (auto it = connections.begin(); it != connections.end();) {
    const bool silent = it->phase == Phase::kReading && !it->got_bytes;
    if (silent && !serve_ready(*it, queue, options)) {
      it = connections.erase(it);
      gone = true;
    } else {
      ++it;
    }
  }
  if (gone) return true;
  if (auto it = first([&](const Connection& c) {
        return c.phase == Phase::kReading && !c.got_bytes && evictable(c, now, options);
      });
      it != connections.end()) {
    return close(it);
  }
  auto stalled = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (it->phase == Phase::kWriting && it->blocked &&
        (stalled == connections.end() || it->blocked_since < stalled->blocked_since)) {
      stalled = it;
    }
  }
  if (stalled != connections.end()) return close(stalled);
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (it->phase != Phase::kReading || !it->got_bytes) continue;
    if (!serve_ready(*it, queue, options) || it->phase == Phase::kReading) return close(it);
  }
  return false;
}

}  // namespace

std::expected<void, std::string> serve_http(const ServeOptions& options,
                                            const RequestHandler& handler,
                                            const std::function<void(std::uint16_t)>& on_listening,
                                            std::stop_token stop) {
  const std::string where = "127.0.0.1:" + std::to_string(options.port);
  auto fail = [&] { return std::unexpected("cannot listen on " + where + ": " + std::strerror(errno)); };
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return fail();
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail();
  if (::listen(listener.get(), SOMAXCONN) != 0) return fail();
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail();
  const Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake.get() < 0) return fail();

  WorkQueue queue;
  queue.wake_fd = wake.get();
  const std::stop_callback on_stop(stop, [&queue] { queue.wake(); });
  on_listening(ntohs(addr.sin_port));
  // After on_listening, which may set up what the handler uses.
  WorkerPool workers(queue, handler, options.workers);

  Connections connections;
  std::uint64_t next_id = 0;
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    fds.clear();
    // With no room, and none to be made, new connections wait in the
    // system's queue of the listening socket until a request is done.
    auto now = Clock::now();
    const bool full = connections.size() >= options.max_connections;
    const bool room = !full || std::any_of(connections.begin(), connections.end(),
                                           [&](const Connection& c) { return evictable(c, now, options); });
    fds.push_back({room ? listener.get() : -1, POLLIN, 0});
    fds.push_back({wake.get(), POLLIN, 0});
    auto next = now + std::chrono::hours(1);
    for (const Connection& c : connections) {
      if (c.phase == Connection::Phase::kHandling) {
        fds.push_back({-1, 0, 0});  // left alone until the answer is in
        continue;
      }
      const short events = c.phase == Connection::Phase::kWriting ? POLLOUT : POLLIN;
      fds.push_back({c.fd.get(), events, 0});
      next = std::min(next, c.deadline);
      // With no room, a silent connection becoming closable makes some.
      const auto closable = c.accepted + options.silent_grace;
      if (!room && c.phase == Connection::Phase::kReading && closable > now) next = std::min(next, closable);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (ready < 0 && errno != EINTR) return fail();

    now = Clock::now();
    std::size_t i = 2;
    for (auto it = connections.begin(); it != connections.end(); ++i) {
      Connection& c = *it;
      bool keep = true;
      const short revents = fds[i].revents;
      if (revents & (POLLERR | POLLNVAL)) {
        keep = false;
      } else if (revents & (POLLIN | POLLOUT | POLLHUP)) {
        keep = serve_ready(c, queue, options);
      }
      // Checked even when bytes came: a client trickling its request a byte
      // at a time still runs out of time.
      if (keep && c.phase != Connection::Phase::kHandling && now >= c.deadline) {
        keep = on_deadline(c, options);
      }
      it = keep ? std::next(it) : connections.erase(it);
    }

    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(wake.get(), &count, sizeof count);
      std::vector<Answer> answers;
      {
        std::lock_guard lock(queue.mutex);
        answers.swap(queue.answers);
      }
      for (Answer& answer : answers) {
        auto it = std::find_if(connections.begin(), connections.end(),
                               [&](const Connection& c) { return c.id == answer.id; });
        if (it == connections.end()) continue;
        start_writing(*it, std::move(answer.bytes), std::move(answer.source), options.send_timeout);
        if (!on_writable(*it, options)) connections.erase(it);
      }
    }

    if (fds[0].revents & POLLIN) {
      for (;;) {
        // With no room to be made, the rest wait in the queue.
        const bool full = connections.size() >= options.max_connections;
        if (full && std::none_of(connections.begin(), connections.end(),
                                 [&, t = Clock::now()](const Connection& c) { return evictable(c, t, options); })) {
          break;
        }
        Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.get() < 0) break;
        // Room is made once there is a connection to take. Should reading
        // the waiting ones turn them all into requests, this one is kept
        // over the limit rather than closed unread; no more are taken until
        // there is room.
        if (full) make_room(connections, queue, options);
        connections.emplace_back(fd.release(), next_id++, Clock::now(), options.head_timeout);
      }
    }
  }
  return {};
}

std::expected<void, std::string> serve(std::uint16_t port,
                                       const std::function<void(std::uint16_t)>& on_listening) {
  std::optional<DevServer> server;
  ServeOptions options;
  options.port = port;
  return serve_http(
      options, [&server](const Request& request) { return server->handle(request); },
      [&](std::uint16_t actual) {
        server.emplace(actual);
        on_listening(actual);
      });
}

}  // namespace brevix::desktop
