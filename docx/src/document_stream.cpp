/*
 * Runs the main document part through a UTF-8 check and the XML reader while the package is being
 * read. Each inflated piece goes to both, and their verdicts are looked at only once the package
 * has been read. By then the handler may already have received events, so a caller must drop what
 * it gathered when an error comes back.
 */
#include "document_stream.h"

#include "brevix/core/text.h"

namespace brevix::docx::detail {

namespace {

// Where a piece can be cut without cutting a character: before the lead
// byte of a sequence that the piece does not hold to its end.
std::size_t whole_prefix(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // A piece ending in E2 82 stops at back = 2 with need = 3, so the cut falls before E2 and two
    // bytes wait for the next piece.
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

void Utf8Stream::feed(std::string_view piece) {
  if (!valid_) return;
  std::string_view s = piece;
  if (!carry_.empty()) {
    // Joined in a separate buffer because s is still read when carry_ is overwritten below.
    joined_.assign(carry_);
    joined_.append(piece);
    s = joined_;
  }
  const std::size_t cut = whole_prefix(s);
  if (core::first_invalid_utf8(s.substr(0, cut)) != std::string_view::npos) {
    valid_ = false;
    return;
  }
  carry_.assign(s.substr(cut));
}

bool Utf8Stream::finish() {
  // Bytes still carried here start a character whose remaining bytes never came, so they fail the
  // check.
  if (valid_ && !carry_.empty()) valid_ = core::is_valid_utf8(carry_);
  carry_.clear();
  return valid_;
}

std::expected<Package, DocxError> read_with_document(std::string_view docx_bytes, XmlHandler& handler,
                                                     std::optional<DocxError>& document_error,
                                                     std::string* main_part) {
  Utf8Stream utf8;
  XmlStream xml(handler);
  bool present = false;
  Package::StreamChoice choice;
  choice.heads = {std::string(kPackageRels), std::string(kContentTypes)};
  choice.choose = main_part_name;
  std::string name;
  auto pkg = Package::read(
      docx_bytes, choice,
      [&](std::string_view piece, bool last) {
        present = true;
        utf8.feed(piece);
        xml.feed(piece, last);
      },
      name);
  if (!pkg) return pkg;
  if (main_part != nullptr) *main_part = name;
  if (!present) {
    document_error = DocxError::missing_part(shown(name));
  } else if (!utf8.finish()) {
    document_error = DocxError::malformed(printable(name) + " is not valid UTF-8");
  } else if (xml.error()) {
    document_error = DocxError::malformed(*xml.error());
  }
  return pkg;
}

}  // namespace brevix::docx::detail
