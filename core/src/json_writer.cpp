/*
 * Builds JSON text by appending straight to one string, with no tree in between. A stack of flags,
 * one for each open object or array, records whether that container already has a member, and a
 * separate flag records that a key was just written. Both are read before each key, value or
 * opening bracket to decide whether a comma is due. Callers must pair every begin with its end and
 * follow each key with one value.
 */
#include "brevix/core/json_writer.h"

#include <charconv>
#include <cmath>

namespace brevix::core {

JsonWriter::JsonWriter() { out_.reserve(128); }

// For {"a":1,"b":2} the first key finds the flag false and writes no comma, the value 1 only
// clears after_key_, and the second key finds the flag true and writes the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  has_member_.push_back(false);
}

void JsonWriter::end_object() {
  out_ += '}';
  // Needs a matching begin call, since popping an empty vector is undefined.
  has_member_.pop_back();
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_member_.push_back(false);
}

void JsonWriter::end_array() {
  out_ += ']';
  has_member_.pop_back();
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(std::uint64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::value(std::int64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::value(float f) {
  before_value();
  if (!std::isfinite(f)) {
    out_ += "null";  // JSON has no NaN or infinity
    return;
  }
  char buf[32];
  // Kept as a float because the shortest digits depend on the type: 0.1f gives 0.1, but widened to
  // double it would give 0.10000000149011612.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  out_.append(buf, r.ptr);
}

void JsonWriter::value(double d) {
  before_value();
  if (!std::isfinite(d)) {
    out_ += "null";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out_.append(buf, r.ptr);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up stay in the run, so UTF-8 text is copied unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace brevix::core
