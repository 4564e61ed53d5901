// The brevix language server: the session's state, the handlers of every
// message it answers, and the background linter that publishes diagnostics.
//
//   Server server([&](const std::string& body) { write(frame_message(body)); });
//   server.receive({body1, body2});   // the messages read so far, in order
//   if (server.exit_code()) ...       // set once "exit" arrived
//
// Messages are handled in order on the caller's thread (the message thread),
// which never lints. Linting runs on one worker thread the server owns: a
// change is linted about 150 ms after the last one (at once on open and
// save), and a result whose document changed meanwhile is dropped, never
// published. A request that needs findings not yet known (code actions,
// hover, code lenses) is answered by the worker, before any pending
// diagnostics, from the document as the request found it; a
// $/cancelRequest for it is answered RequestCancelled (at once while it
// waits, when its lint ends while it runs). Replies may so come out of order.
// The output function is called from both threads, one call at a time.
//
// Document URIs are read lexically: "." and ".." segments are resolved
// without following links, and a document outside every workspace folder
// gets the project file (.brevix.yaml) of the first folder, never one of
// its own folder's.
// Requests never throw: every failure, running out of memory included, is
// an error response.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brevix/lsp/message_reader.h"

namespace brevix::lsp {

struct ServerOptions {
  // Quiet time after the last change before a document is linted.
  std::chrono::milliseconds debounce{150};
  // Called on the worker thread after each lint (for diagnostics or for a
  // request), before its result is used (tests use it to change the
  // document or cancel the request meanwhile).
  std::function<void()> after_lint;
};

class Server {
 public:
  using Output = std::function<void(const std::string& body)>;

  explicit Server(Output out, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;  // owns a thread and the session
  Server& operator=(const Server&) = delete;

  // Handles frames read together, in order. A request whose cancellation
  // ($/cancelRequest) is among the frames after it is answered with
  // RequestCancelled instead of being run; a later one cancels it while it
  // waits for the worker.
  void receive(const std::vector<Frame>& frames);

  // Set once "exit" arrived: 0 after "shutdown", 1 without.
  std::optional<int> exit_code() const;
  bool shutdown_requested() const;

  // Blocks until no lint or request is pending or running (for tests).
  void wait_idle();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs a session over file descriptors (standard input and output):
// reads framed messages from `in_fd`, writes replies and notifications to
// `out_fd`, logs one-line notes to standard error. Returns the process exit
// code: 0 after shutdown and exit, 1 when exit comes without shutdown or the
// input ends first (0 if shutdown came before), 2 when memory runs out. On
// exit and at the end of input the process ends there (std::_Exit), without
// waiting for a lint in progress; the function returns only when memory ran
// out.
int run_stdio(int in_fd, int out_fd);

}  // namespace brevix::lsp
