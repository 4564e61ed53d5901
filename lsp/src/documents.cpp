/*
 * Applies an editor's changes to a text and keeps the open documents in a map keyed by URI.
 * Changes build on one another, so each range is resolved against the text left by those before
 * it, and a reversed range gives an error instead of a text.
 */
#include "brevix/lsp/documents.h"

namespace brevix::lsp {

std::expected<std::string, std::string> apply_changes(std::string_view text, const std::vector<TextChange>& changes,
                                                      PositionEncoding enc) {
  std::string out(text);
  for (const TextChange& c : changes) {
    if (!c.range) {
      out = c.text;
      continue;
    }
    // A fresh index for each ranged change: it borrows `out`, which the replacement below alters,
    // so line starts found earlier would be stale.
    LineIndex index(out);
    const std::uint64_t start = index.offset(c.range->start, enc);
    const std::uint64_t end = index.offset(c.range->end, enc);
    if (end < start) {
      return std::unexpected("change range ends (line " + std::to_string(c.range->end.line) + ", character " +
                             std::to_string(c.range->end.character) + ") before it starts (line " +
                             std::to_string(c.range->start.line) + ", character " +
                             std::to_string(c.range->start.character) + ")");
    }
    out.replace(start, end - start, c.text);
  }
  return out;
}

void DocumentStore::open(Document doc) {
  std::string key = doc.uri;
  docs_.insert_or_assign(std::move(key), std::move(doc));
}

void DocumentStore::close(std::string_view uri) {
  if (auto it = docs_.find(uri); it != docs_.end()) docs_.erase(it);
}

Document* DocumentStore::find(std::string_view uri) {
  auto it = docs_.find(uri);
  return it == docs_.end() ? nullptr : &it->second;
}

}  // namespace brevix::lsp
