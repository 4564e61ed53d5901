// A small HTTP/1.1 request reader and response writer for the development
// server. One request per connection: every response closes the connection.
//
//   RequestParser parser(limits);
//   auto step = parser.feed(bytes_from_socket);   // again while kIncomplete
//   if (step == ParseStatus::kComplete) use(parser.request());
//
// Bodies must carry a Content-Length; chunked bodies are refused. Lines may
// end in CRLF or a bare LF (HTTP/1.1 lets a recipient accept either). A
// second Host, Origin or Content-Length header is refused. Header names are
// kept in lower case. Nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevix::desktop::http {

struct Header {
  std::string name;  // lower case
  std::string value;
};

struct Request {
  std::string method;
  std::string target;  // as sent, e.g. "/invoke/lint" or "/upload?name=a.docx"
  std::vector<Header> headers;
  std::string body;

  // The value of the first header named `name` (lower case), or nullptr.
  const std::string* header(std::string_view name) const;
  // The target without its query string.
  std::string_view path() const;
  // The percent-decoded value of query parameter `key`; nullopt when it is
  // missing or badly escaped.
  std::optional<std::string> query(std::string_view key) const;
};

// A response body given a piece at a time as the connection takes it, so a
// large one is never held whole. Used by one thread at a time.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The whole body's length in bytes.
  virtual std::uint64_t size() const = 0;
  // Appends the next piece to `out`; false, appending nothing, once all of
  // the body has been given.
  virtual bool next(std::string& out) = 0;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;  // Content-Length and Connection are added when written
  std::string body;
  // When set, the body comes from here and `body` is not sent.
  std::shared_ptr<BodySource> source;

  static Response text(int status, std::string body);
  static Response json(std::string body);
};

struct Limits {
  std::size_t max_head = 16 * 1024;          // request line and headers
  std::size_t max_body = 64 * 1024 * 1024;  // bytes after the headers
};

enum class ParseStatus { kIncomplete, kComplete, kInvalid };

class RequestParser {
 public:
  explicit RequestParser(Limits limits = {}) : limits_(limits) {}

  // Adds bytes read from the connection and says how far the request got.
  // After kInvalid, error_response() is what to answer (400, 411, 413, 431,
  // 501 or 505 with a one-line reason).
  ParseStatus feed(std::string_view bytes);

  const Request& request() const { return request_; }
  // Moves the complete request out (the parser is done with it).
  Request take_request() { return std::move(request_); }
  // True once the request line and headers have all arrived.
  bool head_complete() const { return head_done_; }
  const Response& error_response() const { return error_; }

 private:
  ParseStatus fail(int status, std::string message);
  ParseStatus parse_head(std::string_view head);
  bool find_head_end();

  Limits limits_;
  std::string buffer_;
  bool failed_ = false;
  bool head_done_ = false;
  std::size_t scan_from_ = 0;  // where the search for the head's end resumes
  std::size_t head_end_ = 0;
  std::size_t body_start_ = 0;
  std::size_t content_length_ = 0;
  Request request_;
  Response error_;
};

// The standard reason phrase of a status code ("Not Found" for 404).
std::string_view reason_phrase(int status);

// The response as bytes on the wire, with Content-Length and
// "Connection: close". `head_only` leaves the body out (for HEAD requests).
// A body from a source is left out too, with its size as the Content-Length:
// the caller sends it after the head, as the source gives it.
std::string serialize(const Response& response, bool head_only = false);

// Decodes %XX escapes (and '+' as space when `plus_is_space`). Returns false
// on a malformed escape.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);

}  // namespace brevix::desktop::http
