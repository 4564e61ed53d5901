/*
 * Tests the development server at two levels. The DevServerTest cases pass requests built by
 * make() straight to DevServer::handle, so routing, header checks, commands and uploads are tried
 * without a socket. The ServeConcurrency cases run serve_http on a thread inside RunningServer and
 * talk to it through loopback clients, with handlers that hold a request back or make a large body
 * piece by piece. State those handlers share with a test is declared before its RunningServer,
 * because the server's thread may use it until the destructor has joined it.
 */
#include "brevix/desktop/dev_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "brevix/desktop/app_config.h"
#include "brevix/app/commands.h"
#include "brevix/app/files.h"
#include "brevix/desktop/ui_assets.h"

namespace brevix::desktop {

using app::handle_text;
using app::read_file;
namespace {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

// Nothing listens here. It is the port DevServer is told it has, and it must agree with the 4321
// written out in make()'s headers and in the expected refusals.
constexpr std::uint16_t kPort = 4321;

// Builds a request whose host and origin the server accepts, so a test changes only the part it is
// about. An empty content type leaves that header out instead of sending it empty. Names are in
// lower case because the helpers below compare them exactly.
Request make(std::string method, std::string target, std::string body = "",
             std::string content_type = "application/json") {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers.push_back({"host", "127.0.0.1:4321"});
  r.headers.push_back({"origin", "http://127.0.0.1:4321"});
  if (!content_type.empty()) r.headers.push_back({"content-type", std::move(content_type)});
  r.body = std::move(body);
  return r;
}

// Erases before adding, so the request never carries two headers of this name, which would leave
// open which one the server looked at.
void set_header(Request& r, const std::string& name, const std::string& value) {
  std::erase_if(r.headers, [&](const http::Header& h) { return h.name == name; });
  r.headers.push_back({name, value});
}

// The body, read to its end when it comes from a source.
std::string body_text(const Response& r) {
  if (!r.source) return r.body;
  std::string out;
  while (r.source->next(out)) {
  }
  return out;
}

// The marker for a missing header makes a failed comparison readable, and keeps "missing" apart
// from "present but empty".
std::string header(const Response& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.name == name) return h.value;
  }
  return "<absent>";
}

// Gives each test a new folder as the parent for the server's uploads, and removes it with its
// contents afterwards.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/brevix-dev-server-test-XXXXXX";
    // mkdtemp() fills in the X's in place, so the template must be a writable array and is copied
    // to root_ only after the call.
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Uploads `bytes` as `name` and returns the path the server answered with.
  std::string upload(DevServer& server, const std::string& encoded_name, const std::string& bytes) {
    // The name goes into the query as it is, so the caller percent-encodes it. The status is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value; if the
    // answer is an error text, the parse below throws and the test fails there.
    Response r = server.handle(make("POST", "/upload?name=" + encoded_name, bytes,
                                    "application/octet-stream"));
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body).at("path").get<std::string>();
  }

  std::string root_;
};

// The target "/styles.css?v=1" shows that the query plays no part in finding the file, and "/"
// that the root stands for index.html.
TEST_F(DevServerTest, ServesThePageFilesWithThePolicy) {
  DevServer server(kPort, root_);
  struct Case {
    std::string target;
    std::string asset;
    std::string content_type;
  };
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/main.js", "main.js", "text/javascript; charset=utf-8"},
      {"/styles.css?v=1", "styles.css", "text/css; charset=utf-8"},
  };
  for (const Case& c : cases) {
    Response r = server.handle(make("GET", c.target, "", ""));
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(header(r, "content-type"), c.content_type) << c.target;
    EXPECT_EQ(header(r, "content-security-policy"), kContentSecurityPolicy) << c.target;
    EXPECT_EQ(header(r, "x-content-type-options"), "nosniff");
    // Fatal on purpose: the next line dereferences the pointer.
    ASSERT_NE(find_ui_asset(c.asset), nullptr);
    EXPECT_EQ(r.body, find_ui_asset(c.asset)->bytes) << c.target;
  }
  // The loop only shows that the server sends what the asset table holds. This shows that the
  // table holds the real page.
  EXPECT_NE(find_ui_asset("index.html")->bytes.find("<title>brevix — Desktop</title>"),
            std::string_view::npos);
}

// "/%zz" has no two hex digits after the percent sign and is refused as malformed, while
// "/../index.html" is well formed and simply names no asset. A known path asked for with the wrong
// method gets 405, which names the right one.
TEST_F(DevServerTest, AnswersWrongPathsAndMethods) {
  DevServer server(kPort, root_);
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/missing.js", 404, "not found: /missing.js"},
      {"GET", "/../index.html", 404, "not found: /../index.html"},
      {"GET", "/%zz", 400, "malformed path"},
      {"POST", "/index.html", 405, "use GET"},
      {"DELETE", "/", 405, "use GET"},
      {"GET", "/invoke/lint", 405, "use POST"},
      {"GET", "/upload", 405, "use POST"},
      {"POST", "/invoke/", 404, "no command named in /invoke/"},
      {"POST", "/invoke/frobnicate", 404, "command frobnicate not found"},
  };
  for (const Case& c : cases) {
    Response r = server.handle(make(c.method, c.target, "{}"));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
    // Error answers must carry the policy as well.
    EXPECT_EQ(header(r, "content-security-policy"), kContentSecurityPolicy);
  }
}

// Each case alters one header of an otherwise accepted request, so the outcome depends on that
// header alone. The host must match with its port, and "localhost" counts in any letter case. A
// missing origin is accepted but the literal "null" is not. A cross-site GET of the page passes
// where a cross-site POST to a command is refused.
TEST_F(DevServerTest, RefusesOtherHostsOriginsAndSites) {
  DevServer server(kPort, root_);
  struct Case {
    std::string method;
    std::string header;
    std::string value;  // "" removes the header
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "host", "localhost:4321", 200, ""},
      {"GET", "host", "LOCALHOST:4321", 200, ""},
      {"GET", "host", "evil.example:4321", 403,
       "refused: host evil.example:4321 is not this server; open http://127.0.0.1:4321/"},
      {"GET", "host", "127.0.0.1:80", 403,
       "refused: host 127.0.0.1:80 is not this server; open http://127.0.0.1:4321/"},
      {"GET", "host", "127.0.0.1", 403,
       "refused: host 127.0.0.1 is not this server; open http://127.0.0.1:4321/"},
      {"GET", "host", "", 403, "refused: the request names no Host"},
      {"POST", "origin", "http://localhost:4321", 200, ""},
      {"POST", "origin", "", 200, ""},
      {"POST", "origin", "http://evil.example", 403,
       "refused: requests from http://evil.example are not accepted"},
      {"POST", "origin", "http://127.0.0.1:4322", 403,
       "refused: requests from http://127.0.0.1:4322 are not accepted"},
      {"POST", "origin", "null", 403, "refused: requests from null are not accepted"},
      {"POST", "sec-fetch-site", "same-origin", 200, ""},
      {"POST", "sec-fetch-site", "cross-site", 403, "refused: cross-site requests are not accepted"},
      {"POST", "sec-fetch-site", "same-site", 403, "refused: same-site requests are not accepted"},
      {"GET", "sec-fetch-site", "cross-site", 200, ""},
  };
  for (const Case& c : cases) {
    // Both requests give 200 when left unaltered: the page itself, or lint on an empty text.
    Request r = c.method == "GET" ? make("GET", "/", "", "")
                                  : make("POST", "/invoke/lint", R"({"text":""})");
    if (c.value.empty()) {
      std::erase_if(r.headers, [&](const http::Header& h) { return h.name == c.header; });
    } else {
      set_header(r, c.header, c.value);
    }
    Response response = server.handle(r);
    EXPECT_EQ(response.status, c.status) << c.header << ": " << c.value;
    // An accepted answer has a body of its own that is beside the point here, so its rows leave
    // that column empty.
    if (c.status != 200) {
      EXPECT_EQ(response.body, c.body) << c.header << ": " << c.value;
    }
  }
}

// Takes handle_text() as the reference: the server must pass on the same bytes for a success and
// the same text for an error.
TEST_F(DevServerTest, InvokesCommandsLikeTheCommandHandler) {
  DevServer server(kPort, root_);
  const std::string args = R"({"text":"The parties agree.","options":{"markdown":true}})";
  Response r = server.handle(make("POST", "/invoke/lint", args));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), "application/json");
  auto expected = handle_text("lint", args);
  // Two layers are checked: the outer tells whether there is a result at all, the inner whether it
  // is an answer or an error.
  ASSERT_TRUE(expected && *expected);
  ASSERT_NE(r.source, nullptr);
  // The size must be right before a byte is read, since a length is announced ahead of the body.
  EXPECT_EQ(r.source->size(), (*expected)->size());
  EXPECT_EQ(body_text(r), **expected);

  // The page is sent what it can show: a flood cut as on the command line,
  // with how many more there are.
  Response flood = server.handle(make("POST", "/invoke/lint", nlohmann::json{{"text", std::string(12000, ';')}}.dump()));
  // Each of the 12000 semicolons is a finding. The first 10000 are kept, and the remaining 2000
  // appear only as a count under their rule.
  const auto cut = nlohmann::json::parse(body_text(flood));
  EXPECT_EQ(cut["diagnostics"].size(), 10000u);
  EXPECT_EQ(cut["omitted"], nlohmann::json::parse(R"([{"ruleId":"core/no-semicolons","count":2000}])"));

  // Valid JSON with a string where a boolean belongs, so the error comes from the command's own
  // check of its arguments.
  Response bad = server.handle(make("POST", "/invoke/lint", R"({"text":"x","options":{"markdown":"yes"}})"));
  auto expected_error = handle_text("lint", R"({"text":"x","options":{"markdown":"yes"}})");
  ASSERT_TRUE(expected_error && !*expected_error);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, expected_error->error());

  Response not_json = server.handle(make("POST", "/invoke/lint", "{"));
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body, "invalid args for command `lint`: not valid JSON");

  // The body is valid JSON here; the declared type alone is the reason for the 415.
  Response wrong_type = server.handle(make("POST", "/invoke/lint", "{}", "text/plain"));
  EXPECT_EQ(wrong_type.status, 415);
  EXPECT_EQ(wrong_type.body, "send the command's arguments as application/json");
  // The media type is compared without regard to case, and its parameters are passed over.
  Response with_charset =
      server.handle(make("POST", "/invoke/lint", R"({"text":""})", "Application/JSON; charset=utf-8"));
  EXPECT_EQ(with_charset.status, 200);
}

// Follows one rule from both sides: a path that did not come from an upload gets PathGuard's
// refusal, and the path an upload returned gets past it, for both commands that open files.
TEST_F(DevServerTest, DocxCommandsOpenOnlyUploadedFiles) {
  DevServer server(kPort, root_);
  for (const std::string command : {"extract_docx", "apply_docx_fixes"}) {
    Response r = server.handle(make("POST", "/invoke/" + command, R"({"path":"/etc/passwd"})"));
    EXPECT_EQ(r.status, 400) << command;
    EXPECT_EQ(r.body, "refused to open /etc/passwd: only files chosen with Open file can be opened");
  }
  const std::string path = upload(server, "brief.docx", "not really a zip");
  for (const std::string command : {"extract_docx", "apply_docx_fixes"}) {
    Response r = server.handle(make("POST", "/invoke/" + command,
                                    nlohmann::json{{"path", path}}.dump()));
    // The command itself now runs (and finds no Word document in the bytes),
    // or is not there at all in a build without it.
    EXPECT_EQ(body_text(r).find("refused"), std::string::npos) << command << ": " << r.body;
  }
}

TEST_F(DevServerTest, KeepsUploadsInAPrivateFolder) {
  DevServer server(kPort, root_);
  // Before the first upload there is no folder to name.
  EXPECT_EQ(server.upload_dir(), "");
  const std::string first = upload(server, "My%20Brief.docx", "first");
  // Decodes to "../../etc/passwd", of which only the last part, "passwd", is kept. The numbered
  // folder around each upload keeps files of the same name apart.
  const std::string second = upload(server, "..%2F..%2Fetc%2Fpasswd", "second");
  const std::string dir = server.upload_dir();
  ASSERT_TRUE(dir.starts_with(root_ + "/brevix-serve-")) << dir;
  EXPECT_EQ(first, dir + "/1/My Brief.docx");
  EXPECT_EQ(second, dir + "/2/passwd");
  EXPECT_EQ(*read_file(first), "first");
  EXPECT_EQ(*read_file(second), "second");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask leaves the permission bits alone; 0700 gives access to the owner and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700);

  struct Case {
    std::string target;
    std::string content_type;
    int status;
    std::string body;
  };
  // The first four rows leave no usable name: none given, an empty one, "..", and one with a line
  // feed in it (%0A). The last has a good name but the wrong content type.
  const Case refused[] = {
      {"/upload", "application/octet-stream", 400, "name the uploaded file: /upload?name=FILE"},
      {"/upload?name=", "application/octet-stream", 400, "name the uploaded file: /upload?name=FILE"},
      {"/upload?name=..", "application/octet-stream", 400, "name the uploaded file: /upload?name=FILE"},
      {"/upload?name=a%0Ab", "application/octet-stream", 400,
       "name the uploaded file: /upload?name=FILE"},
      {"/upload?name=a.docx", "application/json", 415,
       "send the file's bytes as application/octet-stream"},
  };
  for (const Case& c : refused) {
    Response r = server.handle(make("POST", c.target, "x", c.content_type));
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

// ---------------------------------------------------------------------------
// The socket loop, over real loopback connections. Every wait is bounded:
// reads give up after kPatience, which no correct answer comes near.

constexpr auto kPatience = std::chrono::seconds(10);

// A connection to 127.0.0.1:`port` whose reads give up after kPatience.
class Client {
 public:
  // A constructor cannot use ASSERT, so a failed connect is only recorded and the test asks
  // connected() itself.
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With this timeout a recv() that gets nothing fails with EAGAIN, which read_all() reports as
    // "<timed out>".
    timeval tv{std::chrono::seconds(kPatience).count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // The object owns its descriptor, and a copy would close it a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { ::close(fd_); }

  bool connected() const { return connected_; }

  // One ::send may take only part of the bytes, so the rest goes in further rounds. MSG_NOSIGNAL
  // makes a write to a closed connection return an error; the SIGPIPE it would otherwise raise
  // ends the whole test program by default.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything until the server closes, or what came before kPatience ran
  // out (then ending in "<timed out>").
  std::string read_all() {
    std::string out;
    char buf[4096];
    for (;;) {
      // The timeout applies to each recv() anew, so it limits a silence and not the length of the
      // whole answer.
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return out;
      if (n < 0) {
        if (errno == EINTR) continue;
        // What had arrived is kept in front of the marker, so a failed comparison shows how far
        // the answer got.
        return out + (errno == EAGAIN || errno == EWOULDBLOCK ? "<timed out>" : "<reset>");
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

  // True when there is something to read (or the server closed) now.
  bool readable() const {
    // A timeout of 0 makes poll() return at once. A close by the server also counts as readable,
    // so a test that expects false rules out both an answer and a hang-up.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The host has to name the port really bound, since DevServer refuses any other.
std::string get_root(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// One request on a fresh connection; the whole answer.
std::string round_trip(std::uint16_t port, std::string_view request) {
  // Reading lasts until the server closes, so this relies on one answer per connection. A
  // connection kept open would end in "<timed out>".
  Client client(port);
  if (!client.connected() || !client.send(request)) return "<cannot send>";
  return client.read_all();
}

// With no line end in the answer, find() gives npos and the whole text comes back, so markers such
// as "<cannot send>" show up in the failure message.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Skips the four characters of the blank line that ends the headers. An answer without one is
// returned whole, for the same reason as in status_line().
std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? answer : answer.substr(end + 4);
}

// serve_http on a thread of its own, stopped and joined when this goes. The
// handler is made once the port is known, before any request comes.
class RunningServer {
 public:
  using MakeHandler = std::function<RequestHandler(std::uint16_t port)>;

  // Returns only once the server is listening. The new thread runs serve_http, which reports its
  // port through the callback; that fulfils the promise port.get() waits on. If serve_http fails
  // first, its error travels through the same promise and is thrown here, so the test fails
  // instead of hanging.
  RunningServer(ServeOptions options, MakeHandler make) {
    auto port = listening_.get_future();
    // The options and the maker are copied into the thread's function, because the constructor's
    // parameters are gone once it returns.
    thread_ = std::jthread([this, options, make](std::stop_token stop) {
      auto served = serve_http(
          options, [this](const Request& r) { return handler_(r); },
          [&](std::uint16_t p) {
            // The handler must be in place before the promise is fulfilled: from then on the test
            // can send requests, and the wrapper above calls handler_ for each.
            handler_ = make(p);
            listening_.set_value(p);
          },
          stop);
      if (!served) listening_.set_exception(std::make_exception_ptr(std::runtime_error(served.error())));
    });
    port_ = port.get();
  }

  std::uint16_t port() const { return port_; }

 private:
  std::promise<std::uint16_t> listening_;
  RequestHandler handler_;
  std::uint16_t port_ = 0;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// Holds requests in the handler until opened; counts the ones that arrived.
class Gate {
 public:
  // Runs on a thread of the server. The wait gives up the mutex, so further requests can still be
  // counted and open() can get in.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    // Both sides wait on this one condition variable for different things, so all are woken; a
    // single wake-up could go to a waiter whose condition does not hold yet.
    changed_.notify_all();
    // Longer than a client waits, so that a request held up behind this one
    // times out rather than being let through.
    changed_.wait_for(lock, 3 * kPatience, [&] { return open_; });
  }
  // Reports a timeout as false instead of failing, so the test can open the gate first and assert
  // afterwards.
  bool wait_for_arrivals(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return arrived_ >= n; });
  }
  // The gate stays open, so a request that arrives later passes without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Answers "/slow" only once the gate opens, anything else at once.
RunningServer::MakeHandler gated(Gate& gate) {
  // The port is not needed here. The gate is held by reference and has to outlive the server.
  return [&gate](std::uint16_t) -> RequestHandler {
    return [&gate](const Request& request) {
      if (request.path() == "/slow") gate.arrive_and_wait();
      // Echoes the path, so a test can tell from the body which request was answered.
      return Response::text(200, std::string(request.path()));
    };
  };
}

// A DevServer in `app` answering on the port.
RunningServer::MakeHandler dev_server(std::optional<DevServer>& app, std::string upload_parent = "") {
  return [&app, upload_parent](std::uint16_t port) -> RequestHandler {
    // DevServer takes its port when it is built, so it can be made only now that the port is
    // known. It lives in the test's optional, where the test can also ask it for upload_dir().
    app.emplace(port, upload_parent);
    return [&app](const Request& r) { return app->handle(r); };
  };
}

TEST(ServeConcurrency, IdleConnectionsDoNotStarveARequest) {
  ServeOptions options;
  // A minute is far beyond the 10 seconds a client waits, so the head timeout cannot be what frees
  // a place.
  options.head_timeout = std::chrono::minutes(1);  // only making room can help
  std::optional<DevServer> app;
  RunningServer server(options, dev_server(app));

  // These clients connect and send nothing, and they stay connected because the vector keeps them
  // alive.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<Client>(server.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  const std::string answer = round_trip(server.port(), get_root(server.port()));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  // The oldest idle connection was closed to make room, without an answer.
  EXPECT_EQ(idle.front()->read_all(), "");
  // A request with bare LF line ends is answered too, not left to time out.
  EXPECT_EQ(status_line(round_trip(server.port(),
                                   "GET / HTTP/1.1\nHost: 127.0.0.1:" +
                                       std::to_string(server.port()) + "\n\n")),
            "HTTP/1.1 200 OK");
}

TEST(ServeConcurrency, ALongRequestDoesNotHoldUpAnother) {
  Gate gate;
  RunningServer server({}, gated(gate));
  Client slow(server.port());
  ASSERT_TRUE(slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Only when /slow is known to be inside the handler does a prompt answer to /fast prove
  // anything.
  const bool held = gate.wait_for_arrivals(1);
  const std::string fast = round_trip(server.port(), "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  // Opened before any assertion about the result, because an early return would leave the slow
  // request held while the server is being stopped.
  gate.open();
  ASSERT_TRUE(held);
  EXPECT_EQ(body_of(fast), "/fast");
  EXPECT_EQ(body_of(slow.read_all()), "/slow");
}

TEST(ServeConcurrency, SlowOrSilentClientsAreCutOffAndOthersServed) {
  ServeOptions options;
  // The limit covers the headers as a whole. A timer restarted by each byte would never fire
  // against a client that sends one every 20 ms.
  options.head_timeout = std::chrono::milliseconds(300);
  Gate unused;
  RunningServer server(options, gated(unused));
  Client silent(server.port());
  Client trickle(server.port());
  // This comes to 88 bytes, about 1.8 seconds at one byte per 20 ms. The 300 ms run out after some
  // 15 bytes, well before the blank line.
  const std::string head = "GET /trickled HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(40, 'a') + "\r\n\r\n";
  std::string fast;
  // One byte every 20 ms would take over a second; the answer comes first.
  for (std::size_t i = 0; i < head.size() && !trickle.readable(); ++i) {
    // The server may close just as the next byte goes out, so a failed send ends the loop without
    // failing the test.
    if (!trickle.send(head.substr(i, 1))) break;
    // Sent when one client is silent and the other has got three bytes into its request, to show
    // that neither holds up a third.
    if (i == 2) fast = round_trip(server.port(), "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A client that had begun a request is told why it was cut off; the silent one, checked last,
  // gets no answer at all.
  const std::string cut = trickle.read_all();
  EXPECT_EQ(status_line(cut), "HTTP/1.1 408 Request Timeout");
  EXPECT_EQ(body_of(cut),
            "the request's headers took longer than 300 ms; send the whole request at once");
  EXPECT_EQ(body_of(fast), "/fast");
  EXPECT_EQ(silent.read_all(), "");  // closed without a word
}

// Two requests held in the handler take up both places and both workers, so there is no idle
// connection that could be closed for the third.
TEST(ServeConcurrency, AConnectionWaitsWhileEveryOneIsBeingAnswered) {
  ServeOptions options;
  options.max_connections = 2;
  options.workers = 2;
  Gate gate;
  RunningServer server(options, gated(gate));
  Client first(server.port());
  Client second(server.port());
  first.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  second.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  const bool held = gate.wait_for_arrivals(2);
  // Connecting can succeed although both places are taken, since the kernel completes the
  // handshake for a listening socket before the server accepts it.
  Client third(server.port());
  ASSERT_TRUE(third.send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Gives the server time to do the wrong thing: a refusal or a close within these 200 ms would
  // make the third client readable.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool answered_early = third.readable();
  gate.open();
  ASSERT_TRUE(held);
  // Neither refused nor closed: answered once one of the two is done.
  EXPECT_FALSE(answered_early);
  EXPECT_EQ(body_of(third.read_all()), "/fast");
  EXPECT_EQ(body_of(first.read_all()), "/slow");
  EXPECT_EQ(body_of(second.read_all()), "/slow");
}

// A body of `pieces` pieces of 64 KB of "x", each made when it is asked for;
// `alive` counts the bodies not yet let go.
class MadeBody : public http::BodySource {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  // The count is atomic because a body may be made and let go on the server's threads while the
  // test reads it.
  MadeBody(std::size_t pieces, std::atomic<int>& alive) : pieces_(pieces), alive_(alive) { ++alive_; }
  ~MadeBody() override { --alive_; }
  // The size of the whole body, not of what is left, so it is the same before and after pieces are
  // taken.
  std::uint64_t size() const override { return pieces_ * kPiece; }
  bool next(std::string& out) override {
    // At the end `out` is left as it is. Nothing resets given_, so a body can be read through only
    // once.
    if (given_ == pieces_) return false;
    ++given_;
    out.append(kPiece, 'x');
    return true;
  }

 private:
  std::size_t pieces_;
  std::size_t given_ = 0;
  std::atomic<int>& alive_;
};

// Answers "/big" with 16 MB made as it is sent, anything else at once.
RunningServer::MakeHandler big_answers(std::atomic<int>& alive) {
  return [&alive](std::uint16_t) -> RequestHandler {
    return [&alive](const Request& request) {
      Response r = Response::text(200, std::string(request.path()));
      // The source takes the place of the text set above. 256 pieces of 64 KB make 16777216 bytes.
      if (request.path() == "/big") r.source = std::make_shared<MadeBody>(256, alive);
      return r;
    };
  };
}

// A client that asks for /big and reads nothing: the socket's buffers take a
// few megabytes of the answer at most.
std::unique_ptr<Client> stalled_client(std::uint16_t port) {
  // A Client can be neither copied nor moved, so it is handed out through a pointer.
  auto c = std::make_unique<Client>(port);
  c->send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  return c;
}

// True once `done` holds, checked every 10 ms for at most kPatience.
bool eventually(const std::function<bool()>& done) {
  // The steady clock keeps a change of the system's time from stretching or cutting the wait.
  for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

TEST(ServeConcurrency, ALargeAnswerGoesAsTheClientTakesItAndOneNotTakenIsDropped) {
  ServeOptions options;
  // Short enough for the stalled client to be dropped well within the time eventually() allows.
  options.send_timeout = std::chrono::milliseconds(300);
  std::atomic<int> alive = 0;
  RunningServer server(options, big_answers(alive));
  // Asks first and takes nothing, so the requests below are served while its answer is stuck.
  auto stalled = stalled_client(server.port());
  // A reader gets the whole answer, its length as announced; others are
  // served meanwhile.
  const std::string whole = round_trip(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(status_line(whole), "HTTP/1.1 200 OK");
  EXPECT_NE(whole.find("content-length: 16777216\r\n"), std::string::npos);
  const std::string body = body_of(whole);
  // Checked apart from the announced length, so a body that breaks off early is noticed.
  EXPECT_EQ(body.size(), 256 * MadeBody::kPiece);
  EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(body_of(round_trip(server.port(), "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n")), "/fast");
  // The client that takes nothing for the send timeout is closed, and what
  // was left of its answer is let go: it got part of it at most.
  EXPECT_TRUE(eventually([&] { return alive == 0; }));
  // Only now does this client read. It gets what the socket's buffers had taken before the drop,
  // which is less than the full 16 MB.
  EXPECT_LT(stalled->read_all().size(), 256 * MadeBody::kPiece);
}

TEST(ServeConcurrency, ClientsThatStopReadingMakeRoomForOthers) {
  ServeOptions options;
  // The two stalled clients fill both places, so the request for /fast needs one of them closed.
  options.max_connections = 2;
  options.send_timeout = std::chrono::minutes(1);  // only making room can help
  std::atomic<int> alive = 0;
  RunningServer server(options, big_answers(alive));
  auto older = stalled_client(server.port());
  // Bytes to read show that the older client's answer has begun before the newer one connects.
  ASSERT_TRUE(eventually([&] { return older->readable(); }));
  // Sets the two clients apart in time, so there is no doubt which has been stalled longest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto newer = stalled_client(server.port());
  ASSERT_TRUE(eventually([&] { return newer->readable(); }));
  // Both answers are under way and neither client takes more.
  EXPECT_EQ(body_of(round_trip(server.port(), "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n")), "/fast");
  // The one stalled longest was closed to make room.
  EXPECT_TRUE(eventually([&] { return alive == 1; }));
  // Closed partway through its answer, so it holds only the part already buffered.
  EXPECT_LT(older->read_all().size(), 256 * MadeBody::kPiece);
}

TEST(ServeConcurrency, ClientsThatConnectAndLeaveDoNotCloseAWaitingOne) {
  ServeOptions options;
  options.max_connections = 2;
  // A minute of grace outlasts the whole test, so the waiting client's silence alone should not
  // cost it its place.
  options.silent_grace = std::chrono::minutes(1);
  Gate unused;
  RunningServer server(options, gated(unused));
  Client waiting(server.port());
  ASSERT_TRUE(waiting.connected());
  // Each of these clients closes at the end of its round. With two places and one held by
  // `waiting`, all fifty have to pass through without pushing it out.
  for (int i = 0; i < 50; ++i) {
    Client gone(server.port());
    ASSERT_TRUE(gone.connected());
  }
  // The first bytes this client sends, after all the others have gone: an answer shows its
  // connection was kept.
  ASSERT_TRUE(waiting.send("GET /late HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(body_of(waiting.read_all()), "/late");
  EXPECT_EQ(body_of(round_trip(server.port(), "GET /fast HTTP/1.1\r\nHost: x\r\n\r\n")), "/fast");
}

TEST(ServeConcurrency, ServesUploadsAndCommandsFromManyClientsAtOnce) {
  char templ[] = "/tmp/brevix-dev-server-test-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string root = templ;
  std::optional<DevServer> app;
  RunningServer server({}, dev_server(app, root));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string lint_args = R"({"text":"It is important to note that the parties agree."})";
  // Worked out in-process before the threads start, and only read by them. The two stars unwrap
  // the optional and then the result inside it.
  const std::string expected_lint = **handle_text("lint", lint_args);

  constexpr int kClients = 4;
  constexpr int kRounds = 5;
  // One list per client, all made beforehand, so each thread writes to its own element and no lock
  // is needed.
  std::vector<std::vector<std::string>> failures(kClients);
  {
    // The end of this block joins the threads, so the failures are complete when they are read
    // below.
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      // `c` is copied because the loop changes it while the threads run; everything else outlives
      // the join and can be shared by reference.
      clients.emplace_back([&, c] {
        for (int round = 0; round < kRounds; ++round) {
          // The bytes differ for every client and round while the file name is always f.docx, so
          // mixed-up uploads would show in the comparison.
          const std::string bytes = "client " + std::to_string(c) + " round " + std::to_string(round);
          const std::string uploaded = round_trip(
              server.port(), "POST /upload?name=f.docx HTTP/1.1\r\n" + host +
                                 "Content-Type: application/octet-stream\r\nContent-Length: " +
                                 std::to_string(bytes.size()) + "\r\n\r\n" + bytes);
          // Parsed without exceptions, because one that left the thread's function would end the
          // whole program.
          const auto path = nlohmann::json::parse(body_of(uploaded), nullptr, false);
          if (!path.is_object() || !read_file(path.value("path", "")).has_value() ||
              *read_file(path.value("path", "")) != bytes) {
            failures[c].push_back("upload: " + uploaded);
            // Without a good path there is nothing to extract, so the rest of this round is
            // skipped.
            continue;
          }
          const std::string args = nlohmann::json{{"path", path["path"]}}.dump();
          const std::string extracted =
              round_trip(server.port(), "POST /invoke/extract_docx HTTP/1.1\r\n" + host +
                                            "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(args.size()) + "\r\n\r\n" + args);
          // The bytes are no Word document, so extraction may well fail. What counts is that the
          // guard knows the path just uploaded, even with other clients adding theirs.
          if (body_of(extracted).find("refused") != std::string::npos) {
            failures[c].push_back("extract: " + extracted);
          }
          const std::string linted =
              round_trip(server.port(), "POST /invoke/lint HTTP/1.1\r\n" + host +
                                            "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(lint_args.size()) + "\r\n\r\n" + lint_args);
          if (body_of(linted) != expected_lint) failures[c].push_back("lint: " + linted);
        }
      });
    }
  }
  for (const auto& f : failures) EXPECT_EQ(f, std::vector<std::string>());
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(app->upload_dir())) ++folders;
  // Four clients with five rounds each make 20 uploads, and each must have got a folder of its
  // own.
  EXPECT_EQ(folders, static_cast<std::size_t>(kClients * kRounds));
  fs::remove_all(root);
}

}  // namespace
}  // namespace brevix::desktop
