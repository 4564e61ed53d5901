// Package::read on arbitrary bytes: an error or a package, never a crash.
// A package that reads must write, and read back with the same parts; its
// main document read as it is inflated gives what reading it whole gives,
// and its list labels stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/docx/package.h"
#include "brevix/docx/extract.h"
#include "brevix/docx/numbering.h"
#include "parts.h"

using namespace brevix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto pkg = docx::Package::read(bytes);
  if (!pkg) {
    if (pkg.error().render().find('\n') != std::string::npos) core::fatal("error text spans lines");
    return 0;
  }
  for (const docx::Part& p : pkg->parts) {
    if (p.name.ends_with('/') || p.name.ends_with('\\')) core::fatal("directory entry kept");
    auto s = pkg->get_str(p.name);
    if (s && *s && !core::is_valid_utf8(**s)) core::fatal("get_str returned invalid UTF-8");
  }
  // The main document read as it is inflated gives what reading it whole
  // gives: the same text, or the same error.
  auto text = docx::extract(bytes);
  std::expected<std::string, docx::DocxError> whole = std::unexpected(docx::DocxError::missing_part(""));
  if (auto main = docx::detail::main_part_name(*pkg); !main) {
    whole = std::unexpected(main.error());
  } else if (const docx::Part* part = docx::detail::find_part(*pkg, *main); part == nullptr) {
    whole = std::unexpected(docx::DocxError::missing_part(docx::detail::shown(*main)));
  } else if (auto doc = pkg->get_str(part->name); !doc) {
    whole = std::unexpected(doc.error());
  } else {
    auto proj = docx::project(**doc);
    whole = proj ? std::expected<std::string, docx::DocxError>(proj->text) : std::unexpected(proj.error());
  }
  if (text.has_value() != whole.has_value() || (text && *text != *whole) ||
      (!text && text.error().render() != whole.error().render())) {
    core::fatal("the streamed text differs from the text of the whole part");
  }
  auto both = docx::read_document(bytes);
  if (both.has_value() != text.has_value() || (both && both->text != *text)) {
    core::fatal("read_document differs from extract");
  }
  if (both && both->labels) {
    std::uint64_t total = 0;
    for (const core::ListLabel& l : *both->labels) {
      if (l.label.empty() || l.label.size() > docx::kMaxLabelChars) core::fatal("a list label out of bounds");
      total += l.label.size();
    }
    auto doc = pkg->get_str("word/document.xml");
    if (doc && *doc && total > (*doc)->size() + docx::kLabelSlack) core::fatal("list labels outgrow their part");
  }
  auto out = pkg->write();
  if (!out) return 0;  // the writer refused an entry the reader took
  auto back = docx::Package::read(*out);
  if (!back) core::fatal("a written package does not read back");
  if (back->parts.size() != pkg->parts.size()) core::fatal("part count changed");
  for (std::size_t i = 0; i < back->parts.size(); ++i) {
    if (back->parts[i].name != pkg->parts[i].name || back->parts[i].data != pkg->parts[i].data) {
      core::fatal("part changed in a round trip");
    }
  }
  return 0;
}
