// The whole lint entry with the built-in rules, on arbitrary text and options.
//
// Input: one line of options JSON, then the text. Options that do not read
// fall back to the defaults (the Markdown switch taken from the first byte),
// so every input lints. The run must not crash, every span must sit on the
// text's character boundaries with a line and column, the score must stay in
// 0..100, and the result must not depend on whether all-ASCII subjects are
// searched with the patterns' ASCII twins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brevix/core/lint.h"
#include "brevix/core/options.h"
#include "brevix/core/text.h"
#include "brevix/core/types.h"
#include "fuzz_util.h"
#include "regex_dialect.h"

using namespace brevix::core;

using brevix::fuzz::check;
using brevix::fuzz::check_result;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 32768) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string_view head = nl == std::string_view::npos ? in : in.substr(0, nl);
  const std::string_view text = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
  if (!is_valid_utf8(text)) return 0;
  auto parsed = parse_options(head);
  LintOptions options = parsed ? std::move(*parsed) : LintOptions{};
  if (!parsed) options.markdown = !head.empty() && (head[0] & 1);
  options.rule_dirs.reset();  // nothing from disk

  const LintResult result = lint(text, options);
  check(result.stats.score >= 0 && result.stats.score <= 100, "score out of range");
  check_result(text, result);

  detail::use_ascii_twins(false);
  const LintResult unicode = lint(text, options);
  detail::use_ascii_twins(true);
  // The two programs take different numbers of steps, so only runs that
  // stayed within the search limits must agree.
  auto hit_limit = [](const LintResult& r) {
    for (const Diagnostic& d : r.diagnostics) {
      if (d.message.find("could not be fully checked") != std::string::npos) return true;
    }
    return false;
  };
  if (!hit_limit(result) && !hit_limit(unicode)) {
    check(to_json(unicode) == to_json(result), "ASCII twins changed the result");
  }
  return 0;
}
