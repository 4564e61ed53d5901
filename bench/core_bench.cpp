// Throughput of the lint pipeline on the real corpora.
//
// The corpus folder defaults to ../shared/bench/corpus beside the checkout;
// set BREVIX_CORPUS to point elsewhere. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "brevix/core/document.h"
#include "brevix/core/lint.h"

namespace {

std::string corpus_path(const char* name) {
  const char* dir = std::getenv("BREVIX_CORPUS");
  std::string base = dir ? dir : BREVIX_DEFAULT_CORPUS;
  return base + "/" + name;
}

const std::string& load(const char* name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::ifstream in(corpus_path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return cache[name] = ss.str();
}

void BM_Lint(benchmark::State& state, const char* name, bool markdown) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  brevix::core::LintOptions options;
  options.markdown = markdown;
  for (auto _ : state) {
    auto r = brevix::core::lint(text, options);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Segment(benchmark::State& state, const char* name) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  for (auto _ : state) {
    auto doc = brevix::core::parse(text, brevix::core::plain_blocks(text));
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MarkdownBlocks(benchmark::State& state, const char* name) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  for (auto _ : state) {
    auto blocks = brevix::core::markdown_blocks(text);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_MarkdownBlocks, md_1mb, "md-1mb.md")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Segment, legal_1mb, "legal-1mb.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint, legal_1mb, "legal-1mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint, legal_10mb, "legal-10mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint, md_1mb, "md-1mb.md", true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
