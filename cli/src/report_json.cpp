// The json and jsonl reports: each file's lint result as core writes it,
// the findings' excerpts made from the file's text as they are written.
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
  w.raw(core::to_json(f.result, f.text));
  w.end_object();
  return std::move(w).take();
}

void write_json_object(std::FILE* out, const FileReport& f) {
  // The same bytes as json_object, written in pieces as they are made: the
  // result's JSON, which can be large, is never held whole.
  JsonWriter w;
  w.begin_object();
  w.key("path");
  w.value(f.path);
  w.key("result");
  const std::string head = std::move(w).take();
  std::fwrite(head.data(), 1, head.size(), out);
  core::write_json(f.result, f.text, [out](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), out);
  });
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
