// A small compact JSON writer that keeps keys in the order they are written.
//
// The caller drives it: begin/end objects and arrays, write keys and values.
// Commas are placed automatically. Strings are written as UTF-8 with the
// escapes JSON requires (quote, backslash, control characters); other
// characters, non-ASCII included, are copied as they are. A 32-bit float is
// written as the shortest decimal that reads back as the same float.
//
//   JsonWriter w;
//   w.begin_object(); w.key("score"); w.value(std::int64_t{74}); w.end_object();
//   std::string out = std::move(w).take();   // {"score":74}
//
// Not thread-safe; one writer per output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevix::core {

class JsonWriter {
 public:
  JsonWriter();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void value(std::string_view s);
  void value(const char* s) { value(std::string_view(s)); }
  void value(bool b);
  void value(std::uint64_t n);
  void value(std::int64_t n);
  void value(std::int32_t n) { value(static_cast<std::int64_t>(n)); }
  void value(std::uint32_t n) { value(static_cast<std::uint64_t>(n)); }
  void value(float f);
  void value(double d);
  void null();

  // Appends already-serialised JSON as one value.
  void raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() && { return std::move(out_); }
  // Hands the text written since the last drain to `sink` and forgets it,
  // keeping the open containers: for writing a large document in pieces.
  template <typename Sink>
  void drain(Sink&& sink) {
    if (out_.empty()) return;
    sink(std::string_view(out_));
    out_.clear();
  }

 private:
  void before_value();

  std::string out_;
  // One entry per open container: true once it holds a member.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// Appends the JSON string literal for `s` (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view s);

}  // namespace brevix::core
