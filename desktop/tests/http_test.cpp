/*
 * Pins down the behaviour of a small HTTP/1.x layer: the incremental request parser, the response
 * writer, percent-decoding and query lookup. The parser tests push bytes through feed(), which
 * answers kIncomplete until the head and the declared body are there, and then read request()
 * after kComplete or error_response() after kInvalid. Messages and serialized heads are compared
 * as whole strings, so a change of wording or header order fails here. The tests share no state,
 * and each parser serves a single request.
 */
#include "brevix/desktop/http.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace brevix::desktop::http {
namespace {

ParseStatus parse_all(RequestParser& parser, std::string_view bytes) { return parser.feed(bytes); }

// Content-Type is sent with two spaces before its value and one after, and is looked up in lower
// case, so values must come back trimmed and names must match whatever their case. The body is 13
// bytes, 12 of JSON and a line feed, as Content-Length says.
TEST(RequestParser, ReadsRequestLineHeadersAndBody) {
  RequestParser parser;
  ASSERT_EQ(parse_all(parser,
                      "POST /invoke/lint?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1420\r\n"
                      "Content-Type:  application/json \r\nContent-Length: 13\r\n\r\n"
                      "{\"text\":\"a\"}\n"),
            ParseStatus::kComplete);
  const Request& r = parser.request();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/invoke/lint?x=1");
  // path() stops before the "?", while target keeps the query.
  EXPECT_EQ(r.path(), "/invoke/lint");
  ASSERT_NE(r.header("content-type"), nullptr);
  EXPECT_EQ(*r.header("content-type"), "application/json");
  EXPECT_EQ(*r.header("host"), "127.0.0.1:1420");
  // An absent header is a null pointer, not an empty string, so a caller has to test it before
  // reading the value.
  EXPECT_EQ(r.header("origin"), nullptr);
  EXPECT_EQ(r.body, "{\"text\":\"a\"}\n");
}

TEST(RequestParser, AcceptsBytesInAnyPieces) {
  const std::string wire =
      "POST /upload HTTP/1.1\r\nHost: localhost:1420\r\nContent-Length: 5\r\n\r\nhello";
  RequestParser parser;
  // Feeds every byte but the last on its own. With a Content-Length of 5 the request must still be
  // incomplete at "hell", one byte short.
  for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
    ASSERT_EQ(parser.feed(wire.substr(i, 1)), ParseStatus::kIncomplete) << "at byte " << i;
  }
  ASSERT_EQ(parser.feed(wire.substr(wire.size() - 1)), ParseStatus::kComplete);
  EXPECT_EQ(parser.request().body, "hello");
}

TEST(RequestParser, AcceptsBareLineFeedsAsLineEnds) {
  // Each is the same request; the head ends at the first empty line, however
  // its lines end, and is recognised as soon as it is there.
  const std::string wires[] = {
      "POST /invoke/lint HTTP/1.1\nHost: localhost:1420\nContent-Length: 5\n\nhello",
      "POST /invoke/lint HTTP/1.1\r\nHost: localhost:1420\nContent-Length: 5\r\n\nhello",
      "POST /invoke/lint HTTP/1.1\nHost: localhost:1420\r\nContent-Length: 5\n\r\nhello",
  };
  for (const std::string& wire : wires) {
    RequestParser parser;
    for (std::size_t i = 0; i + 1 < wire.size(); ++i) {
      ASSERT_EQ(parser.feed(wire.substr(i, 1)), ParseStatus::kIncomplete) << wire << " at " << i;
    }
    ASSERT_EQ(parser.feed(wire.substr(wire.size() - 1)), ParseStatus::kComplete) << wire;
    const Request& r = parser.request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/invoke/lint");
    // A carriage return or an empty line mistaken for a header would change this count.
    ASSERT_EQ(r.headers.size(), 2u) << wire;
    EXPECT_EQ(*r.header("host"), "localhost:1420");
    EXPECT_EQ(r.body, "hello");
  }
  // Without a body, the head alone completes the request.
  RequestParser get;
  // This line feed only ends the Host line; the next one makes the empty line that ends the head.
  EXPECT_EQ(get.feed("GET / HTTP/1.1\nHost: a\n"), ParseStatus::kIncomplete);
  EXPECT_EQ(get.feed("\n"), ParseStatus::kComplete);
}

// The request has to complete at the empty line, since waiting for a body would stall a plain GET.
// It also shows that HTTP/1.0 is accepted.
TEST(RequestParser, NoContentLengthMeansNoBody) {
  RequestParser parser;
  ASSERT_EQ(parser.feed("GET / HTTP/1.0\r\n\r\n"), ParseStatus::kComplete);
  EXPECT_EQ(parser.request().body, "");
}

TEST(RequestParser, RefusesMalformedOrOversizedRequests) {
  struct Case {
    std::string wire;
    int status;
    std::string message;
  };
  // Well formed, but its 17000-byte value alone passes the head limit of 16 * 1024 = 16384 bytes
  // set below.
  const std::string big_header = "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a') + "\r\n\r\n";
  // Several rows sit on an edge. A repeated Content-Length is refused even when both values agree;
  // a length too large for 64 bits counts as too large, not malformed; 1025 is one byte over the
  // body limit; and the row of 17000 "G" has no line end, so the head limit must act before any
  // line is complete.
  const Case cases[] = {
      {"GET /\r\n\r\n", 400, "malformed request line"},
      {"GET  / HTTP/1.1\r\n\r\n", 400, "malformed request line"},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400, "malformed request line"},
      {"G(T / HTTP/1.1\r\n\r\n", 400, "malformed request method"},
      {"GET http://evil.example/ HTTP/1.1\r\n\r\n", 400, "malformed request target"},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", 400, "malformed request target"},
      {"GET / FTP/1.1\r\n\r\n", 400, "malformed HTTP version"},
      {"GET / HTTP/2.0\r\n\r\n", 505, "only HTTP/1.0 and HTTP/1.1 are served"},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400, "malformed header line"},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400, "malformed header line"},
      {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400, "malformed header value"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501,
       "chunked request bodies are not accepted; send a Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400, "malformed Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "malformed Content-Length"},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400,
       "duplicate Content-Length header"},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx", 400,
       "duplicate Content-Length header"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1420\r\nHost: evil.example\r\n\r\n", 400,
       "duplicate Host header"},
      {"GET / HTTP/1.1\r\nhost: 127.0.0.1:1420\r\nX: 1\r\nHOST: 127.0.0.1:1420\r\n\r\n", 400,
       "duplicate Host header"},
      {"GET / HTTP/1.1\nHost: a\nHost: b\n\n", 400, "duplicate Host header"},
      {"POST / HTTP/1.1\r\nOrigin: http://127.0.0.1:1420\r\nOrigin: http://evil.example\r\n\r\n",
       400, "duplicate Origin header"},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400, "malformed header value"},
      {"GET / HTTP/1.1\r\r\n\r\n", 400, "malformed HTTP version"},
      {"GET / HTTP/1.1\r\n Host: a\r\n\r\n", 400, "malformed header line"},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413,
       "request body too large"},
      {"POST / HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", 413, "request body too large"},
      {big_header, 431, "request headers too large"},
      {std::string(17000, 'G'), 431, "request headers too large"},
  };
  for (const Case& c : cases) {
    RequestParser parser(Limits{16 * 1024, 1024});
    // For the oversized bodies no body byte is sent, so the refusal must come from the declared
    // length alone.
    ASSERT_EQ(parser.feed(c.wire), ParseStatus::kInvalid) << c.wire.substr(0, 60);
    EXPECT_EQ(parser.error_response().status, c.status) << c.wire.substr(0, 60);
    EXPECT_EQ(parser.error_response().body, c.message) << c.wire.substr(0, 60);
    // Once refused, more bytes change nothing.
    EXPECT_EQ(parser.feed("more"), ParseStatus::kInvalid);
  }
}

TEST(Serialize, WritesStatusHeadersLengthAndBody) {
  Response r = Response::text(404, "not found: /x");
  EXPECT_EQ(serialize(r),
            "HTTP/1.1 404 Not Found\r\ncontent-type: text/plain; charset=utf-8\r\n"
            "content-length: 13\r\nconnection: close\r\n\r\nnot found: /x");
  // The head stays the same without the body, content-length 13 included, as the answer to a HEAD
  // request needs.
  EXPECT_EQ(serialize(r, /*head_only=*/true),
            "HTTP/1.1 404 Not Found\r\ncontent-type: text/plain; charset=utf-8\r\n"
            "content-length: 13\r\nconnection: close\r\n\r\n");

  // A body from a source follows the head: its size is the length.
  struct Sized : BodySource {
    std::uint64_t size() const override { return 123456789; }
    bool next(std::string&) override { return false; }
  };
  // The 7 bytes of "ignored" must show up neither in the output nor in the length, because a
  // source takes precedence over the body string.
  Response streamed = Response::json("ignored");
  streamed.source = std::make_shared<Sized>();
  EXPECT_EQ(serialize(streamed),
            "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n"
            "content-length: 123456789\r\nconnection: close\r\n\r\n");
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  struct Case {
    std::string in;
    bool plus_is_space;
    bool ok;
    std::string out;
  };
  // Hex digits count in either case, "+" becomes a space only on request, and an escape cut short
  // by the end of the input fails.
  const Case cases[] = {
      {"a%20b", false, true, "a b"},
      {"a+b", true, true, "a b"},
      {"a+b", false, true, "a+b"},
      {"%E2%80%9C%e2%80%9d", false, true, "\xE2\x80\x9C\xE2\x80\x9D"},
      {"%", false, false, ""},
      {"%4", false, false, ""},
      {"%zz", false, false, ""},
      {"end%2", false, false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(percent_decode(c.in, out, c.plus_is_space), c.ok) << c.in;
    // After a failure the content of `out` is left unchecked, so callers can't count on it.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST(Request, QueryParameters) {
  Request r;
  // Covers an escaped value, a name without "=", which reads as empty, and a broken escape, which
  // gives the same nullopt as a missing name.
  r.target = "/upload?x=1&name=My%20Brief.docx&empty&bad=%zz";
  EXPECT_EQ(r.query("name"), "My Brief.docx");
  EXPECT_EQ(r.query("x"), "1");
  EXPECT_EQ(r.query("empty"), "");
  EXPECT_EQ(r.query("bad"), std::nullopt);
  EXPECT_EQ(r.query("missing"), std::nullopt);
  // The lookup follows the current target, so nothing from the earlier one may linger.
  r.target = "/upload";
  EXPECT_EQ(r.query("name"), std::nullopt);
}

}  // namespace
}  // namespace brevix::desktop::http
