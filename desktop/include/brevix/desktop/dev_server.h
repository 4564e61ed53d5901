// The development server behind `brevix serve`: the page and the command
// handler over HTTP on the loopback interface, for working on the page in an
// ordinary browser.
//
//   GET  /, /index.html, /main.js, /styles.css   the page's built-in files
//   POST /invoke/COMMAND   body: the JSON argument object
//                          200 with the result JSON, 400 with the command's
//                          one-line error, 404 for an unknown command
//   POST /upload?name=FILE body: the file's bytes (a .docx the page opened)
//                          200 {"path": "..."}: where the server keeps the copy
//
// Every response carries the page's content security policy. Requests whose
// Host is not the loopback address and port, or whose Origin is another site,
// are refused with 403 (DNS rebinding, cross-site requests). Uploaded files
// go to a private folder (mode 0700) under $TMPDIR, one numbered subfolder
// each, and stay there after the server stops so that revised copies written
// beside them are not lost. The docx commands accept only those paths.
//
// Several requests are served at once: one thread reads and writes every
// connection, and a small pool of workers answers the requests, so a long
// lint on one connection does not hold up another; a waiting request with a
// smaller body is taken before one with a larger. A command's answer is
// sent as the client takes it, a piece at a time (a lint answer holds its
// findings, not their text), and lint lists at most as many findings of a
// rule as `brevix lint` does, saying how many more there are. A client must
// send its whole request head within a few seconds (408 otherwise) and take
// some of its answer every few seconds (it is closed otherwise). At most 64
// connections are kept; a connection beyond that closes one that holds no
// request being answered (one answered, then one that has sent nothing, then
// the one that has taken none of its answer for longest, then one still
// sending its request), or, when every one is being answered, waits in the
// listening socket's queue until one is done. Nothing is logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "brevix/desktop/http.h"
#include "brevix/desktop/path_guard.h"

namespace brevix::desktop {

// Safe to call from several threads at once.
class DevServer {
 public:
  // `port` is the port the server listens on (it appears in the accepted
  // Host and Origin values). Uploads go under `upload_parent` ("" means
  // $TMPDIR, or /tmp).
  explicit DevServer(std::uint16_t port, std::string upload_parent = "");

  // Answers one request. Never fails: every problem is an HTTP error.
  http::Response handle(const http::Request& request);

  // The private upload folder, empty until the first upload.
  std::string upload_dir() const;

 private:
  http::Response handle_invoke(const http::Request& request, std::string_view command);
  http::Response handle_upload(const http::Request& request);
  std::string refusal(const http::Request& request) const;

  std::uint16_t port_;
  std::string upload_parent_;
  mutable std::mutex upload_mutex_;  // guards upload_dir_ and uploads_
  std::string upload_dir_;
  unsigned uploads_ = 0;
  PathGuard guard_;
};

// How the socket loop serves connections.
struct ServeOptions {
  std::uint16_t port = 0;  // 0 picks a free port
  unsigned workers = 4;    // requests answered at once
  // Connections kept open at once; see the file comment for what happens to
  // one more.
  std::size_t max_connections = 64;
  // From accepting a connection to the end of its request head: a client
  // that has sent part of a head by then is answered 408, one that has sent
  // nothing is closed.
  std::chrono::milliseconds head_timeout{5000};
  // For the rest of the request (its body).
  std::chrono::milliseconds request_timeout{30000};
  // How long a client may take none of its answer: past it the connection
  // is closed. Each byte taken gives it this long again.
  std::chrono::milliseconds send_timeout{10000};
  // How long a new connection may send nothing before it may be closed to
  // make room for another (its client may not have sent its request yet).
  std::chrono::milliseconds silent_grace{250};
};

// Called on the worker threads, several at once; never throws.
using RequestHandler = std::function<http::Response(const http::Request&)>;

// Listens on 127.0.0.1:`options.port`, calls `on_listening` with the port in
// use, then answers every request with `handler` (one request per
// connection) until `stop` is requested, and returns once the requests being
// answered are done. Fails only when the server cannot start: "cannot listen
// on 127.0.0.1:PORT: REASON".
std::expected<void, std::string> serve_http(const ServeOptions& options,
                                            const RequestHandler& handler,
                                            const std::function<void(std::uint16_t)>& on_listening,
                                            std::stop_token stop = {});

// `brevix serve`: a DevServer behind serve_http with the default options, on
// 127.0.0.1:`port` (0 picks a free port), until the process ends. Returns
// only when the server cannot start: "cannot listen on 127.0.0.1:PORT: REASON".
std::expected<void, std::string> serve(std::uint16_t port,
                                       const std::function<void(std::uint16_t)>& on_listening);

}  // namespace brevix::desktop
