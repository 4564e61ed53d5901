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
// Requests are served one at a time on the calling thread. Nothing is logged.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "brevix/desktop/http.h"
#include "brevix/desktop/path_guard.h"

namespace brevix::desktop {

class DevServer {
 public:
  // `port` is the port the server listens on (it appears in the accepted
  // Host and Origin values). Uploads go under `upload_parent` ("" means
  // $TMPDIR, or /tmp).
  explicit DevServer(std::uint16_t port, std::string upload_parent = "");

  // Answers one request. Never fails: every problem is an HTTP error.
  http::Response handle(const http::Request& request);

  // The private upload folder, empty until the first upload.
  const std::string& upload_dir() const { return upload_dir_; }

 private:
  http::Response handle_invoke(const http::Request& request, std::string_view command);
  http::Response handle_upload(const http::Request& request);
  std::string refusal(const http::Request& request) const;

  std::uint16_t port_;
  std::string upload_parent_;
  std::string upload_dir_;
  unsigned uploads_ = 0;
  PathGuard guard_;
};

// Listens on 127.0.0.1:`port` (0 picks a free port), calls `on_listening`
// with the port in use, then serves requests until the process ends. Returns
// only when the server cannot start: "cannot listen on 127.0.0.1:PORT: REASON".
std::expected<void, std::string> serve(std::uint16_t port,
                                       const std::function<void(std::uint16_t)>& on_listening);

}  // namespace brevix::desktop
