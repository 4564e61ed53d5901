/*
 * Drives a Server in-process with ready-made frames and inspects the JSON it sends back. Each test
 * sets the options, passes Session's sink to the server, calls receive, and collects the output
 * with taken(), usually after wait_idle(). The after_lint hook lets tests act at the moment a lint
 * has ended, either by sending a newer version or by holding the worker on a Gate. Output can come
 * from the worker as well as the calling thread, so Session guards its list with a mutex. The last
 * test uses real project files in a temporary folder.
 */
#include "brevix/lsp/server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brevix/lsp/jsonrpc.h"

namespace brevix::lsp {
namespace {

using nlohmann::json;

// The sink keeps a pointer to this object, so a Session has to outlive its server; the tests
// declare it first for that reason.
struct Session {
  std::mutex mu;
  std::vector<json> out;
  ServerOptions options;

  Server::Output sink() {
    return [this](const std::string& body) {
      std::lock_guard lock(mu);
      out.push_back(json::parse(body));
    };
  }
  // Empties the list, so each call returns only what was sent since the previous one.
  std::vector<json> taken() {
    std::lock_guard lock(mu);
    return std::exchange(out, {});
  }
};

Frame msg(const json& j) { return {Frame::Kind::Message, j.dump()}; }

// Without an id this is a JSON-RPC notification, which gets no reply; call() adds the id that
// replies are matched by.
json note(const char* method, json params) { return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}; }
json call(int id, const char* method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

const json kOpen = note("textDocument/didOpen", {{"textDocument",
                                                   {{"uri", "untitled:a"}, {"languageId", "plaintext"}, {"version", 1},
                                                    {"text", "We utilize the data.\n"}}}});

// A change with no range replaces the full text. The extra braces around the text object matter:
// they make contentChanges an array with one object in it.
json change(int version, const char* text) {
  return note("textDocument/didChange",
              {{"textDocument", {{"uri", "untitled:a"}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}});
}

// A result computed for a version the editor has since changed is never
// published; the newer version's is.
TEST(Server, StaleResultIsDropped) {
  Session s;
  Server* self = nullptr;
  bool changed = false;
  s.options.debounce = std::chrono::milliseconds(0);
  s.options.after_lint = [&] {
    // Only the first lint sends a change. Without this flag each lint would make its own result
    // stale and the server would never settle.
    if (changed) return;
    changed = true;
    self->receive({msg(change(2, "We leverage it.\n"))});
  };
  Server server(s.sink(), s.options);
  // Must be set before the first receive, since the hook uses it as soon as a lint ends.
  self = &server;
  server.receive({msg(call(1, "initialize", {{"capabilities", json::object()}})), msg(note("initialized", json::object())),
                  msg(kOpen)});
  server.wait_idle();
  std::vector<std::int64_t> published;
  for (const json& m : s.taken()) {
    if (m.value("method", "") == "textDocument/publishDiagnostics") published.push_back(m["params"]["version"]);
  }
  EXPECT_EQ(published, std::vector<std::int64_t>{2});
}

TEST(Server, CancelledRequestIsNotRun) {
  Session s;
  Server server(s.sink(), s.options);
  // The cancellation is in the same batch as request 2, so it is known before that request gets
  // its turn. Request 3 shows that only the named id is affected.
  server.receive({msg(call(1, "initialize", {{"capabilities", json::object()}})), msg(kOpen),
                  msg(call(2, "textDocument/codeLens", {{"textDocument", {{"uri", "untitled:a"}}}})),
                  msg(note("$/cancelRequest", {{"id", 2}})),
                  msg(call(3, "textDocument/codeLens", {{"textDocument", {{"uri", "untitled:a"}}}}))});
  server.wait_idle();
  std::map<int, json> replies;
  for (const json& m : s.taken()) {
    // A message with both an id and a method is a request from the server, not a reply.
    if (m.contains("id") && !m.contains("method")) replies[m["id"].get<int>()] = m;
  }
  // A missing reply fails the comparison without crashing, because operator[] on the map and on
  // null JSON creates empty values.
  EXPECT_EQ(replies[2]["error"]["code"], error_code::kRequestCancelled);
  EXPECT_EQ(replies[3]["result"][0]["command"]["title"], "Human-likeness 100/100 \u00b7 1 finding");
}

// Holds the worker after each lint: the Nth lint goes on once N are allowed.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  int allowed = 0;

  // Called on the worker. The first lint raises calls to 1 and waits while allowed is 0; allow(1)
  // releases it, and the second lint stops again at 2.
  void pass() {
    std::unique_lock lock(mu);
    ++calls;
    // Both sides wait on one condition variable with different conditions, so all waiters have to
    // be woken.
    cv.notify_all();
    cv.wait(lock, [&] { return calls <= allowed; });
  }
  void wait_for(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return calls >= n; });
  }
  void allow(int n) {
    std::lock_guard lock(mu);
    allowed = n;
    cv.notify_all();
  }
};

std::map<int, json> replies_in(const std::vector<json>& out) {
  std::map<int, json> replies;
  for (const json& m : out) {
    if (m.contains("id") && !m.contains("method")) replies[m["id"].get<int>()] = m;
  }
  return replies;
}

// The message thread never lints: while the worker is busy, requests that
// need findings wait for it, and a cancellation is answered at once for a
// waiting request and when its lint ends for a running one.
TEST(Server, CancellationReachesRequestsThatWaitForTheWorker) {
  Session s;
  Gate gate;
  s.options.debounce = std::chrono::hours(1);  // only the open is linted for diagnostics
  s.options.after_lint = [&] { gate.pass(); };
  auto lens = [](int id) { return msg(call(id, "textDocument/codeLens", {{"textDocument", {{"uri", "untitled:a"}}}})); };
  {
    Server server(s.sink(), s.options);
    server.receive({msg(call(1, "initialize", {{"capabilities", json::object()}})), msg(kOpen)});
    gate.wait_for(1);  // the open's lint is held
    server.receive({lens(2), lens(3)});
    server.receive({msg(note("$/cancelRequest", {{"id", 2}}))});
    // Read without wait_idle(), as the worker is still held: the reply to the cancelled request
    // must be out by the time receive returns.
    auto replies = replies_in(s.taken());
    EXPECT_EQ(replies[2]["error"]["code"], error_code::kRequestCancelled);
    EXPECT_FALSE(replies.contains(3));

    gate.allow(1);  // request 3 is answered from the open's findings
    server.wait_idle();
    EXPECT_EQ(replies_in(s.taken())[3]["result"][0]["command"]["title"], "Human-likeness 100/100 \u00b7 1 finding");

    server.receive({msg(change(2, "We leverage it.\n")), lens(4)});
    gate.wait_for(2);  // request 4's own lint of version 2 is held
    server.receive({msg(note("$/cancelRequest", {{"id", 4}}))});
    // Request 4 is already running, so its cancellation is noted but not answered until the lint
    // is let go.
    EXPECT_FALSE(replies_in(s.taken()).contains(4));
    gate.allow(100);
    server.receive({msg(note("textDocument/didClose", {{"textDocument", {{"uri", "untitled:a"}}}}))});
    server.wait_idle();
    EXPECT_EQ(replies_in(s.taken())[4]["error"]["code"], error_code::kRequestCancelled);
  }
}

// A document's URI is read without ".." escapes, and a document outside the
// workspace gets the workspace's project file, never its own folder's.
TEST(Server, DocumentUrisStayInTheWorkspace) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("brevix-lsp-uris-" + std::to_string(::getpid()));
  fs::create_directories(dir / "ws" / "sub");
  fs::create_directories(dir / "out");
  // The workspace turns the one finding off; the outside folder's file
  // would be refused with a message.
  std::ofstream(dir / "ws" / ".brevix.yaml") << "disable: [prefer-short-words]\n";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // server looks for it.
  std::ofstream(dir / "out" / ".brevix.yaml") << "enable: [no-such-rule]\n";
  const std::string base = "file://" + dir.string();

  // A new server for each case keeps settings loaded for one from affecting the next. The
  // documents need no file on disk, as didOpen carries their text.
  auto findings_and_messages = [&](const json& init, const std::string& uri) {
    Session s;
    s.options.debounce = std::chrono::milliseconds(0);
    Server server(s.sink(), s.options);
    server.receive({msg(call(1, "initialize", init)),
                    msg(note("textDocument/didOpen", {{"textDocument",
                                                       {{"uri", uri}, {"languageId", "plaintext"}, {"version", 1},
                                                        {"text", "We utilize the data.\n"}}}}))});
    server.wait_idle();
    std::size_t findings = 0, messages = 0;
    for (const json& m : s.taken()) {
      if (m.value("method", "") == "textDocument/publishDiagnostics") findings += m["params"]["diagnostics"].size();
      if (m.value("method", "") == "window/showMessage") ++messages;
    }
    return std::pair{findings, messages};
  };
  const json in_ws = {{"capabilities", json::object()}, {"rootUri", base + "/ws"}};
  // The pair tells which project file was applied: {0, 0} is the workspace's, with the rule off
  // and no complaint, and {1, 1} is the outside folder's, with the finding kept and one message
  // about the unknown rule.
  const struct {
    const char* name;
    json init;
    std::string uri;
    std::pair<std::size_t, std::size_t> findings_and_messages;
  } cases[] = {
      {"inside", in_ws, base + "/ws/a.txt", {0, 0}},
      {"inside through ..", in_ws, base + "/ws/sub/../a.txt", {0, 0}},
      {".. out of the workspace", in_ws, base + "/ws/../out/a.txt", {0, 0}},
      {"encoded .. out of it", in_ws, base + "/ws/%2e%2E/out/a.txt", {0, 0}},
      {".. above the root", in_ws, base + "/ws/../../../../../../../.." + dir.string() + "/out/a.txt", {0, 0}},
      {"outside, in a workspace folder", {{"capabilities", json::object()},
                                          {"workspaceFolders", {{{"uri", base + "/ws"}}, {{"uri", base + "/out"}}}}},
       base + "/out/a.txt", {1, 1}},
      {"no workspace: the document's own folder", {{"capabilities", json::object()}}, base + "/out/a.txt", {1, 1}},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases and the folder's removal run after a
    // mismatch.
    EXPECT_EQ(findings_and_messages(c.init, c.uri), c.findings_and_messages) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brevix::lsp
