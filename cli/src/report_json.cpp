// The json and jsonl reports: each file's lint result as core writes it.
#include "report.h"

#include "brevix/core/json_writer.h"

namespace brevix::cli {

using core::JsonWriter;

std::string json_object(const FileReport& f) {
  JsonWriter w;
  w.begin_object();
  w.key("path");
  w.value(f.path);
  w.key("result");
  w.raw(core::to_json(f.result));
  w.end_object();
  return std::move(w).take();
}

void write_json_object(std::FILE* out, const FileReport& f) {
  // The same bytes as json_object, written in pieces: the result's JSON,
  // which can be large, is not copied into a second string.
  JsonWriter w;
  w.begin_object();
  w.key("path");
  w.value(f.path);
  w.key("result");
  const std::string head = std::move(w).take();
  const std::string result = core::to_json(f.result);
  std::fwrite(head.data(), 1, head.size(), out);
  std::fwrite(result.data(), 1, result.size(), out);
  std::fputc('}', out);
}

std::string json_report(const std::vector<FileReport>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    out += json_object(files[i]);
  }
  out += "]\n";
  return out;
}

}  // namespace brevix::cli
