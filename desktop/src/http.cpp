/*
 * Parses an HTTP/1.x request from bytes that arrive in pieces and turns a response into bytes to
 * send. RequestParser::feed gathers input in buffer_, looks for the end of the head, parses the
 * head once, then waits until the declared body length has arrived. A failure at any step is
 * final: it leaves a ready plain-text reply in error_, and later calls to feed return kInvalid at
 * once. The Request accessors read the stored target and headers, decoding query fields on demand.
 * serialize adds the length and closes the connection after each response.
 */
#include "brevix/desktop/http.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace brevix::desktop::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";

// Handles ASCII letters alone, so the result does not depend on the locale and bytes above 127
// pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Strips spaces and tabs but not CR, so a stray CR at the end of a header value stays in place for
// has_control to refuse.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A header name is a token: visible ASCII without separators.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// Tab is let through since header values may contain it; bytes of 128 and above pass too.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && c != '\t') || u == 127;
  });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The comparison is exact, and parse_head stores names in lower case, so `name` must be lower case
// to match. Returns the first match as a pointer into `headers`, which holds until that vector
// changes, or null if there is none.
const std::string* Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

// Without a '?' find gives npos and the whole target is returned. Percent escapes are left
// undecoded, and the view points into `target`.
std::string_view Request::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

// Returns the first field whose decoded name equals `key`: for "/a?x=1&y=a+b%21", key "y" gives "a
// b!". A field without '=' yields an empty string, which differs from the nullopt of an absent
// one.
std::optional<std::string> Request::query(std::string_view key) const {
  std::string_view t = target;
  const std::size_t q = t.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = t.substr(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    std::string name;
    // A name that does not decode is passed over, while a bad value under the wanted name ends the
    // search with nullopt.
    if (!percent_decode(pair.substr(0, eq), name, true) || name != key) continue;
    std::string value;
    if (eq != std::string_view::npos && !percent_decode(pair.substr(eq + 1), value, true)) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

Response Response::text(int status, std::string body) {
  Response r;
  r.status = status;
  r.headers.push_back({"content-type", "text/plain; charset=utf-8"});
  r.body = std::move(body);
  return r;
}

// Leaves the status at the default that Response gives it.
Response Response::json(std::string body) {
  Response r;
  r.headers.push_back({"content-type", "application/json"});
  r.body = std::move(body);
  return r;
}

ParseStatus RequestParser::fail(int status, std::string message) {
  failed_ = true;
  error_ = Response::text(status, std::move(message));
  return ParseStatus::kInvalid;
}

namespace {

// Splits off the next line of the head. Lines end in LF; a CR just before
// the LF belongs to the line ending, so CRLF and bare LF both end a line.
std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Fields a request may carry at most once: a second Host or Origin could be
// read differently by the check and by whatever acts on it, and a second
// Content-Length leaves the body's end in doubt.
constexpr std::pair<std::string_view, std::string_view> kSingleFields[] = {
    {"host", "Host"}, {"origin", "Origin"}, {"content-length", "Content-Length"}};

}  // namespace

// Takes the head without its last LF; next_line drops a CR left at the end. Returns kIncomplete
// when the head is good, meaning that feed must still check for the body, and kInvalid after a
// failure.
ParseStatus RequestParser::parse_head(std::string_view head) {
  // Request line: METHOD SP TARGET SP VERSION
  std::string_view rest = head;
  const std::string_view line = next_line(rest);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces are accepted. In "GET / HTTP/1.1" they stand at 3 and 5, so the target is
  // the one character from 4.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return fail(400, "malformed request line");
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method)) return fail(400, "malformed request method");
  if (target.empty() || target.front() != '/' || has_control(target) ||
      target.find(' ') != std::string_view::npos) {
    return fail(400, "malformed request target");
  }
  if (!version.starts_with("HTTP/") || has_control(version)) {
    return fail(400, "malformed HTTP version");
  }
  // A version such as "HTTP/2.0" is well formed but not served, hence 505 rather than 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return fail(505, "only HTTP/1.0 and HTTP/1.1 are served");
  }
  // Copied because the views point into buffer_, which may reallocate when feed appends more of
  // the body.
  request_.method = std::string(method);
  request_.target = std::string(target);

  while (!rest.empty()) {
    const std::string_view field = next_line(rest);
    const std::size_t colon = field.find(':');
    // The name must be a token right up to the colon, so "Host : a" and continuation lines that
    // begin with a space are refused.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) {
      return fail(400, "malformed header line");
    }
    std::string_view value = trim(field.substr(colon + 1));
    if (has_control(value)) return fail(400, "malformed header value");
    std::string name = to_lower(field.substr(0, colon));
    for (const auto& [single, spelled] : kSingleFields) {
      if (name == single && request_.header(single) != nullptr) {
        return fail(400, "duplicate " + std::string(spelled) + " header");
      }
    }
    request_.headers.push_back({std::move(name), std::string(value)});
  }

  // Tested before Content-Length, so a request that carries both gets 501 and its body length is
  // never taken from either.
  if (request_.header("transfer-encoding") != nullptr) {
    return fail(501, "chunked request bodies are not accepted; send a Content-Length");
  }
  content_length_ = 0;
  if (const std::string* length = request_.header("content-length")) {
    const char* first = length->data();
    const char* last = first + length->size();
    auto [ptr, ec] = std::from_chars(first, last, content_length_);
    // The whole value must be digits: "12a" stops at ptr != last and gives 400. A number too big
    // for the type gives 413, like one above max_body.
    if (length->empty() || ec != std::errc() || ptr != last) {
      if (ec == std::errc::result_out_of_range) return fail(413, "request body too large");
      return fail(400, "malformed Content-Length");
    }
  }
  // Refuses on the declared length, before waiting for the body.
  if (content_length_ > limits_.max_body) return fail(413, "request body too large");
  return ParseStatus::kIncomplete;
}

// Finds the empty line that ends the head, from where the last call stopped.
// Sets head_end_ (the head without its last line ending) and body_start_.
bool RequestParser::find_head_end() {
  for (std::size_t i = scan_from_; i < buffer_.size(); ++i) {
    if (buffer_[i] != '\n') continue;
    // The head ends at an LF followed by an empty line: LF or CRLF.
    if (i + 1 >= buffer_.size() || (buffer_[i + 1] == '\r' && i + 2 >= buffer_.size())) {
      // Stays on this LF, not past it, so that the next call tests it again with the bytes that
      // follow.
      scan_from_ = i;  // decided by bytes still to come
      return false;
    }
    if (buffer_[i + 1] == '\n' || (buffer_[i + 1] == '\r' && buffer_[i + 2] == '\n')) {
      head_end_ = i;
      body_start_ = buffer_[i + 1] == '\n' ? i + 2 : i + 3;
      return true;
    }
  }
  scan_from_ = buffer_.size();
  return false;
}

ParseStatus RequestParser::feed(std::string_view bytes) {
  if (failed_) return ParseStatus::kInvalid;
  buffer_.append(bytes);
  if (!head_done_) {
    if (!find_head_end()) {
      if (buffer_.size() > limits_.max_head) return fail(431, "request headers too large");
      return ParseStatus::kIncomplete;
    }
    // Measures the head alone, as body bytes may have arrived in the same call.
    if (head_end_ > limits_.max_head) return fail(431, "request headers too large");
    head_done_ = true;
    if (parse_head(std::string_view(buffer_).substr(0, head_end_)) == ParseStatus::kInvalid) {
      return ParseStatus::kInvalid;
    }
  }
  // The subtraction cannot wrap: find_head_end sets body_start_ after seeing the whole empty line,
  // so it is at most buffer_.size().
  if (buffer_.size() - body_start_ < content_length_) return ParseStatus::kIncomplete;
  // Bytes past the declared body (a pipelined request) are ignored: the
  // connection closes after this response.
  request_.body = buffer_.substr(body_start_, content_length_);
  return ParseStatus::kComplete;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string serialize(const Response& response, bool head_only) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reason_phrase(response.status)) + "\r\n";
  for (const Header& h : response.headers) {
    out += h.name;
    out += ": ";
    out += h.value;
    out += kCrlf;
  }
  const std::uint64_t length = response.source ? response.source->size() : response.body.size();
  out += "content-length: " + std::to_string(length) + "\r\n";
  out += "connection: close\r\n\r\n";
  if (!head_only && !response.source) out += response.body;
  return out;
}

// Clears `out` first, so `in` must not view the same string. On false, `out` holds what was
// decoded before the bad escape.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // Both digits must be present: "%41" has size 3 and passes at i = 0, while "%4" fails.
      if (i + 2 >= in.size()) return false;
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace brevix::desktop::http
