// The open documents of a session, kept in step with the editor through
// full and incremental changes.
//
// Not safe across threads: the server guards its store with its own lock.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/lsp/positions.h"

namespace brevix::lsp {

struct Document {
  std::string uri;
  std::string language_id;
  std::int64_t version = 0;
  std::string text;  // valid UTF-8

  bool markdown() const { return language_id == "markdown"; }
};

// One entry of a didChange: a range and its new text, or (without a range)
// the whole new text.
struct TextChange {
  std::optional<Range> range;
  std::string text;
};

// Applies `changes` in order to `text`, each range read against the text as
// the changes before it left it. Error (the text unchanged): a range whose
// end lies before its start.
std::expected<std::string, std::string> apply_changes(std::string_view text, const std::vector<TextChange>& changes,
                                                      PositionEncoding enc);

class DocumentStore {
 public:
  // Opens (or reopens, replacing) a document.
  void open(Document doc);
  void close(std::string_view uri);
  Document* find(std::string_view uri);
  const std::map<std::string, Document, std::less<>>& all() const { return docs_; }

 private:
  std::map<std::string, Document, std::less<>> docs_;
};

}  // namespace brevix::lsp
