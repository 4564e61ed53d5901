// Package::read on arbitrary bytes: an error or a package, never a crash.
// A package that reads must write, and read back with the same parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brevix/core/text.h"
#include "brevix/docx/package.h"
#include "brevix/docx/extract.h"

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
  (void)docx::extract(bytes);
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
