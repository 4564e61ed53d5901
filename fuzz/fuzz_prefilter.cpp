// The literal prefilter never rules out a text its pattern matches.
//
// Input: a pattern of the rule-file dialect, a line feed, then the text.
// Whenever the pattern compiles, has required literals and finds a match in
// the text, the prefilter must let the text through.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "brevix/core/regex.h"
#include "brevix/core/text.h"
#include "engines/prefilter.h"

using namespace brevix::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  if (nl == std::string_view::npos || nl > 300 || size - nl > 4000) return 0;
  const std::string_view pattern = in.substr(0, nl);
  const std::string_view text = in.substr(nl + 1);
  if (!is_valid_utf8(pattern) || !is_valid_utf8(text)) return 0;
  auto literals = engines::required_literals(pattern);
  if (!literals) return 0;
  auto re = Regex::compile(pattern);
  if (!re) return 0;
  const engines::Prefilter filter({literals});
  std::vector<std::uint8_t> may_run;
  filter.scan(text, may_run);
  if (!may_run[0] && re->find(text)) {
    std::fprintf(stderr, "prefilter ruled out a text the pattern matches\n");
    std::abort();
  }
  return 0;
}
