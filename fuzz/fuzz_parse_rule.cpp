// Arbitrary file text through the rule loader and the manifest reader. The
// answer is a validated RuleDef or a one-line LoadError, never a crash; a
// rule that loads must also build: its patterns compile as the engines
// compile them and its fix templates name only groups that exist.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brevix/core/loader.h"
#include "brevix/core/text.h"

using namespace brevix::core;

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) fatal(what);
}

void check_error(const LoadError& e) {
  const std::string text = e.render();
  check(!text.empty() && text.find('\n') == std::string::npos, "error is not one line: " + text);
}

void check_builds(const RuleDef& def) {
  for (const PatternDef& p : def.patterns) {
    if (def.engine == "leading") {
      Regex::compile_or_die("(?i)^(?:" + p.pattern() + ")", "validated leading pattern");
      continue;
    }
    Regex re = Regex::compile_or_die(p.pattern(), "validated pattern");
    if (const DetailedPattern* d = p.detailed(); d && d->fix_template) {
      check(!d->fix, "fix and fixTemplate both set");
      check(validate_fix_capture_refs("f", "t", *d->fix_template, re).has_value(),
            "validated template refers to a missing group");
    }
  }
  if (def.allow_context) Regex::compile_or_die(def.allow_context->pattern, "validated context");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rule = parse_rule("fuzz.md", text);
  if (rule) {
    check_builds(*rule);
  } else {
    check_error(rule.error());
  }
  auto manifest = parse_manifest("style.yaml", text);
  if (!manifest) check_error(manifest.error());
  return 0;
}
