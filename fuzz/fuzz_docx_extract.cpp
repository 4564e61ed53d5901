// project on arbitrary XML: an error or a projection whose text is valid
// UTF-8 and whose entries are numbered, ordered, inside the text and apart.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/docx/extract.h"

using namespace brevix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  auto p = docx::project(xml);
  if (!p) return 0;
  if (!core::is_valid_utf8(p->text)) core::fatal("projected text is not UTF-8");
  std::uint64_t last_end = 0;
  for (std::size_t i = 0; i < p->runs.size(); ++i) {
    const docx::RunText& r = p->runs[i];
    if (r.wt != i) core::fatal("ordinals have a gap");
    if (r.start > r.end || r.end > p->text.size()) core::fatal("entry outside the text");
    if (r.start < last_end) core::fatal("entries overlap or go backwards");
    if (!core::is_char_boundary(p->text, r.start) || !core::is_char_boundary(p->text, r.end)) {
      core::fatal("entry off a character boundary");
    }
    last_end = r.end;
  }
  return 0;
}
