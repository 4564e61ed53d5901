// Cost of the rule-file regex dialect: translating and compiling
// representative phrase patterns, and finding all their matches paragraph by
// paragraph (as the phrase engine searches block by block) in a 1 MB legal
// corpus. Reports bytes per second for matching.
//
// The corpus folder defaults to ../shared/bench/corpus beside the checkout;
// set BREVIX_CORPUS to point elsewhere.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/regex.h"

namespace {

using brevix::core::Regex;
using brevix::core::Span;

// Patterns in the style of the built-in phrase, density and leading rules.
const std::vector<std::string>& patterns() {
  static const std::vector<std::string> list = {
      R"((?i)\bdelve\b)",
      R"((?i)\b(?:in order to|due to the fact that|at this point in time|in the event that)\b)",
      R"((?i)\b(?:hereby|herein|hereinafter|heretofore|whereas|aforesaid|notwithstanding)\b)",
      R"((?is)\bnot only\b[\s\S]{0,120}\bbut also\b)",
      R"(\b\w+, \w+,? (?:and|or) \w+\b)",
      R"((?i)\b(?:very|really|extremely|highly)\s+(\w+))",
      R"(–)",
      R"((?i)^(?:however|moreover|furthermore|additionally),)",
      R"((?i)\b[[:alpha:]&&[^aeiou]]{6,}\b)",
  };
  return list;
}

const std::string& corpus() {
  static const std::string text = [] {
    const char* dir = std::getenv("BREVIX_CORPUS");
    std::string path = std::string(dir ? dir : BREVIX_DEFAULT_CORPUS) + "/legal-1mb.txt";
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return text;
}

// Paragraph ranges: text between blank lines.
const std::vector<std::string_view>& paragraphs() {
  static const std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    std::string_view t = corpus();
    std::size_t start = 0;
    while (start < t.size()) {
      std::size_t end = t.find("\n\n", start);
      if (end == std::string_view::npos) end = t.size();
      if (end > start) out.push_back(t.substr(start, end - start));
      start = end + 2;
    }
    return out;
  }();
  return list;
}

void BM_Compile(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : patterns()) {
      auto re = Regex::compile(p);
      benchmark::DoNotOptimize(re);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * patterns().size()));
}

void BM_FindAll(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  const std::string& p = patterns()[static_cast<std::size_t>(state.range(0))];
  const Regex re = Regex::compile_or_die(p, "benchmark pattern");
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::string_view para : paragraphs()) {
      re.for_each_span(para, 0, [&](Span) {
        ++found;
        return true;
      });
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetLabel(p);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_FindAllWithGroups(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  const Regex re = Regex::compile_or_die(patterns()[5], "benchmark pattern");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view para : paragraphs()) {
      re.for_each_match(para, 0, [&](const brevix::core::Match& m) {
        bytes += re.expand("$1", m, para).size();
        return true;
      });
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(BM_Compile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindAll)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllWithGroups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
