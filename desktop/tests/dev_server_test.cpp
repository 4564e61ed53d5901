#include "brevix/desktop/dev_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "brevix/desktop/app_config.h"
#include "brevix/desktop/commands.h"
#include "brevix/desktop/files.h"
#include "brevix/desktop/ui_assets.h"

namespace brevix::desktop {
namespace {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

constexpr std::uint16_t kPort = 4321;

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

void set_header(Request& r, const std::string& name, const std::string& value) {
  std::erase_if(r.headers, [&](const http::Header& h) { return h.name == name; });
  r.headers.push_back({name, value});
}

std::string header(const Response& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.name == name) return h.value;
  }
  return "<absent>";
}

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/brevix-dev-server-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Uploads `bytes` as `name` and returns the path the server answered with.
  std::string upload(DevServer& server, const std::string& encoded_name, const std::string& bytes) {
    Response r = server.handle(make("POST", "/upload?name=" + encoded_name, bytes,
                                    "application/octet-stream"));
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body).at("path").get<std::string>();
  }

  std::string root_;
};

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
    ASSERT_NE(find_ui_asset(c.asset), nullptr);
    EXPECT_EQ(r.body, find_ui_asset(c.asset)->bytes) << c.target;
  }
  EXPECT_NE(find_ui_asset("index.html")->bytes.find("<title>brevix — Desktop</title>"),
            std::string_view::npos);
}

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
    EXPECT_EQ(header(r, "content-security-policy"), kContentSecurityPolicy);
  }
}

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
    Request r = c.method == "GET" ? make("GET", "/", "", "")
                                  : make("POST", "/invoke/lint", R"({"text":""})");
    if (c.value.empty()) {
      std::erase_if(r.headers, [&](const http::Header& h) { return h.name == c.header; });
    } else {
      set_header(r, c.header, c.value);
    }
    Response response = server.handle(r);
    EXPECT_EQ(response.status, c.status) << c.header << ": " << c.value;
    if (c.status != 200) {
      EXPECT_EQ(response.body, c.body) << c.header << ": " << c.value;
    }
  }
}

TEST_F(DevServerTest, InvokesCommandsLikeTheCommandHandler) {
  DevServer server(kPort, root_);
  const std::string args = R"({"text":"The parties agree.","options":{"markdown":true}})";
  Response r = server.handle(make("POST", "/invoke/lint", args));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), "application/json");
  auto expected = handle_text("lint", args);
  ASSERT_TRUE(expected && *expected);
  EXPECT_EQ(r.body, **expected);

  Response bad = server.handle(make("POST", "/invoke/lint", R"({"text":"x","options":{"markdown":"yes"}})"));
  auto expected_error = handle_text("lint", R"({"text":"x","options":{"markdown":"yes"}})");
  ASSERT_TRUE(expected_error && !*expected_error);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, expected_error->error());

  Response not_json = server.handle(make("POST", "/invoke/lint", "{"));
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body, "invalid args for command `lint`: not valid JSON");

  Response wrong_type = server.handle(make("POST", "/invoke/lint", "{}", "text/plain"));
  EXPECT_EQ(wrong_type.status, 415);
  EXPECT_EQ(wrong_type.body, "send the command's arguments as application/json");
  Response with_charset =
      server.handle(make("POST", "/invoke/lint", R"({"text":""})", "Application/JSON; charset=utf-8"));
  EXPECT_EQ(with_charset.status, 200);
}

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
    EXPECT_EQ(r.body.find("refused"), std::string::npos) << command << ": " << r.body;
  }
}

TEST_F(DevServerTest, KeepsUploadsInAPrivateFolder) {
  DevServer server(kPort, root_);
  EXPECT_EQ(server.upload_dir(), "");
  const std::string first = upload(server, "My%20Brief.docx", "first");
  const std::string second = upload(server, "..%2F..%2Fetc%2Fpasswd", "second");
  const std::string dir = server.upload_dir();
  ASSERT_TRUE(dir.starts_with(root_ + "/brevix-serve-")) << dir;
  EXPECT_EQ(first, dir + "/1/My Brief.docx");
  EXPECT_EQ(second, dir + "/2/passwd");
  EXPECT_EQ(*read_file(first), "first");
  EXPECT_EQ(*read_file(second), "second");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);

  struct Case {
    std::string target;
    std::string content_type;
    int status;
    std::string body;
  };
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

}  // namespace
}  // namespace brevix::desktop
