#include "brevix/lsp/server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brevix/lsp/jsonrpc.h"

namespace brevix::lsp {
namespace {

using nlohmann::json;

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
  std::vector<json> taken() {
    std::lock_guard lock(mu);
    return std::exchange(out, {});
  }
};

Frame msg(const json& j) { return {Frame::Kind::Message, j.dump()}; }

json note(const char* method, json params) { return {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}; }
json call(int id, const char* method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

const json kOpen = note("textDocument/didOpen", {{"textDocument",
                                                   {{"uri", "untitled:a"}, {"languageId", "plaintext"}, {"version", 1},
                                                    {"text", "We utilize the data.\n"}}}});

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
    if (changed) return;
    changed = true;
    self->receive({msg(change(2, "We leverage it.\n"))});
  };
  Server server(s.sink(), s.options);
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
  server.receive({msg(call(1, "initialize", {{"capabilities", json::object()}})), msg(kOpen),
                  msg(call(2, "textDocument/codeLens", {{"textDocument", {{"uri", "untitled:a"}}}})),
                  msg(note("$/cancelRequest", {{"id", 2}})),
                  msg(call(3, "textDocument/codeLens", {{"textDocument", {{"uri", "untitled:a"}}}}))});
  server.wait_idle();
  std::map<int, json> replies;
  for (const json& m : s.taken()) {
    if (m.contains("id") && !m.contains("method")) replies[m["id"].get<int>()] = m;
  }
  EXPECT_EQ(replies[2]["error"]["code"], error_code::kRequestCancelled);
  EXPECT_EQ(replies[3]["result"][0]["command"]["title"], "Human-likeness 100/100 \u00b7 1 finding");
}

}  // namespace
}  // namespace brevix::lsp
