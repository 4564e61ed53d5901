#include "brevix/lsp/message_reader.h"

#include <algorithm>
#include <charconv>

namespace brevix::lsp {

namespace {

constexpr std::string_view kLengthName = "content-length";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Offset of the first "content-length" (any ASCII case) in `s` at or after
// `from`, or npos.
std::size_t find_length_header(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i + kLengthName.size() <= s.size(); ++i) {
    if (lower(s[i]) == 'c' && iequals(s.substr(i, kLengthName.size()), kLengthName)) return i;
  }
  return std::string_view::npos;
}

// Shown in one-line errors: printable ASCII only, cut to 60 characters.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 60)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (s.size() > 60) out += "...";
  return out;
}

struct HeaderBlock {
  std::size_t length = 0;
  bool too_large = false;  // a count past the limit; `length` unused
  std::string digits;      // the count as written, for the too-large message
  std::string error;       // empty when the block is good
  // The error leaves no trust in any header of the block: reading resumes
  // after it, not inside it.
  bool skip_block = false;
};

// Reads a complete header block (without its closing empty line).
HeaderBlock parse_headers(std::string_view block) {
  HeaderBlock out;
  bool have_length = false;
  while (!block.empty()) {
    std::size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    block.remove_prefix(nl == std::string_view::npos ? block.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      out.error = "malformed header line '" + shown(line) + "' (expected 'Name: value')";
      return out;
    }
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (!iequals(name, kLengthName)) continue;  // Content-Type and others are ignored
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
      out.error = "malformed Content-Length '" + shown(value) + "' (expected a decimal byte count)";
      return out;
    }
    // Two counts that differ leave the body's end in doubt.
    std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size() - 1));
    if (have_length && digits != out.digits) {
      out.error = "two different Content-Length headers ('" + shown(out.digits) + "' and '" + shown(digits) + "')";
      out.skip_block = true;
      return out;
    }
    out.digits = std::string(digits);
    // Past 18 digits a count is far past the limit (and past std::size_t).
    std::size_t n = 0;
    out.too_large = digits.size() > 18;
    if (!out.too_large) std::from_chars(digits.data(), digits.data() + digits.size(), n);
    out.too_large = out.too_large || n > kMaxMessageBytes;
    out.length = n;
    have_length = true;
  }
  if (!have_length) out.error = "header block without Content-Length";
  return out;
}

}  // namespace

void MessageReader::feed(std::string_view bytes) { buf_.append(bytes); }

bool MessageReader::partial() const {
  return state_ == State::Body || buf_.find_first_not_of("\r\n", pos_) != std::string::npos;
}

void MessageReader::compact() {
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

std::optional<Frame> MessageReader::next() {
  for (;;) {
    std::string_view rest = std::string_view(buf_).substr(pos_);
    switch (state_) {
      case State::Resync: {
        // After a bad header block, the next message starts at the next
        // Content-Length header; a piece of one at the very end is kept.
        std::size_t at = find_length_header(rest, 0);
        if (at == std::string_view::npos) {
          std::size_t keep = std::min(rest.size(), kLengthName.size() - 1);
          pos_ += rest.size() - keep;
          compact();
          return std::nullopt;
        }
        pos_ += at;
        state_ = State::Header;
        continue;
      }
      case State::Body: {
        if (rest.size() < body_size_) return std::nullopt;
        Frame f{Frame::Kind::Message, std::string(rest.substr(0, body_size_))};
        pos_ += body_size_;
        state_ = State::Header;
        compact();
        return f;
      }
      case State::Header: {
        // Blank lines between messages are tolerated.
        while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) {
          rest.remove_prefix(1);
          ++pos_;
        }
        // The block ends at an empty line: CRLF CRLF, or bare LF LF.
        std::size_t end = std::string_view::npos;
        std::size_t sep = 0;
        for (std::size_t i = 0; i < rest.size() && i <= kMaxHeaderBytes; ++i) {
          if (rest[i] != '\n') continue;
          if (i + 1 < rest.size() && rest[i + 1] == '\n') {
            end = i;
            sep = 2;
            break;
          }
          if (i + 2 < rest.size() && rest[i + 1] == '\r' && rest[i + 2] == '\n') {
            end = i;
            sep = 3;
            break;
          }
        }
        if (end == std::string_view::npos) {
          if (rest.size() <= kMaxHeaderBytes) {
            compact();
            return std::nullopt;
          }
          pos_ += 1;
          state_ = State::Resync;
          return Frame{Frame::Kind::Malformed, "header block longer than 8 KiB without an empty line"};
        }
        HeaderBlock h = parse_headers(rest.substr(0, end));
        if (!h.error.empty()) {
          pos_ += h.skip_block ? end + sep : 1;  // resume past the bad block, or its start
          state_ = State::Resync;
          return Frame{Frame::Kind::Malformed, h.error};
        }
        if (h.too_large) {
          // The body is never held, nor waited for (its count may never
          // arrive): reading resumes at the next message's header.
          pos_ += end + sep;
          state_ = State::Resync;
          return Frame{Frame::Kind::TooLarge,
                       "message of " + shown(h.digits) + " bytes is larger than the 64 MiB limit"};
        }
        pos_ += end + sep;
        body_size_ = h.length;
        state_ = State::Body;
        continue;
      }
    }
  }
}

std::string frame_message(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

}  // namespace brevix::lsp
