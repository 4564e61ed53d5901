// A rule file and a text through the loader, the engines and a lint run.
//
// Input: the rule file, a line "=====", then the text. A rule that loads
// must build, and linting any valid UTF-8 text with it must neither crash nor
// report a span or an edit that is off the text or off a character boundary,
// nor a replacement that is not valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brevix/core/lint.h"
#include "brevix/core/loader.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"
#include "fuzz_util.h"

using namespace brevix::core;

using brevix::fuzz::check;
using brevix::fuzz::check_result;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t sep = in.find("\n=====\n");
  if (sep == std::string_view::npos) return 0;
  const std::string_view text = in.substr(sep + 7);
  if (!is_valid_utf8(text)) return 0;
  auto def = parse_rule("fuzz.md", in.substr(0, sep + 1));
  if (!def) return 0;
  auto set = RuleSet::from_parts("fuzz", {{"fuzz.md", std::move(*def)}});
  check(set.has_value(), "one rule cannot be a duplicate");
  check(set->rules()[0].compiled != nullptr, "a rule that loads does not build");
  for (bool markdown : {false, true}) {
    LintOptions options;
    options.markdown = markdown;
    const LintResult result = lint_with(text, options, *set);
    check_result(text, result);
  }
  return 0;
}
