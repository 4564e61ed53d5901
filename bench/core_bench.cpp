// Throughput of the lint pipeline on the real corpora.
//
// The corpus folder defaults to ../shared/bench/corpus beside the checkout;
// set BREVIX_CORPUS to point elsewhere. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "brevix/core/document.h"
#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"

namespace {

// Times linting and its separate stages over corpus files held in memory, and reports throughput
// from the iteration count and the text size. Text comes from load, which caches each file by
// name, and a benchmark that gets an empty text skips with an error. Where linting is measured,
// the rule set is prepared before the timed loop, so compiling it stays out of the figure; loading
// the packages is measured separately. The rules namespace builds its own sets, chosen by a bit
// mask of engines. Per-rule benchmarks need the list of built-in rules, so main registers them at
// run time, before running anything.
std::string corpus_path(const char* name) {
  const char* dir = std::getenv("BREVIX_CORPUS");
  std::string base = dir ? dir : BREVIX_DEFAULT_CORPUS;
  return base + "/" + name;
}

// Each file is read once and kept for the life of the process. The returned reference stays valid
// because inserting into a std::map does not move its other elements. A file that cannot be opened
// is cached as an empty string, so callers test empty(), and later calls do not try the disk
// again.
const std::string& load(const char* name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::ifstream in(corpus_path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return cache[name] = ss.str();
}

// Peak resident memory of this process so far, in MB. Run one corpus per
// process (bench/corpus-bench.sh does) for a per-corpus figure.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in KB, hence the division: 204800 becomes 200 MB.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void lint_text(benchmark::State& state, const std::string& text, bool markdown,
               bool legal = false) {
  brevix::core::LintOptions options;
  options.markdown = markdown;
  // Without the legal flag the option keeps its default rather than being set to an empty list.
  if (legal) options.packages = std::vector<std::string>{"legal"};
  brevix::core::built_in_set_for(options);  // compiled once per process, outside the timing
  for (auto _ : state) {
    // The result is destroyed at the end of each pass, so freeing it is part of the measured time.
    // DoNotOptimize keeps the compiler from dropping work whose result is not read.
    auto r = brevix::core::lint(text, options);
    benchmark::DoNotOptimize(r);
  }
  // Total bytes over all passes, which the library divides by the elapsed time: 10 passes over
  // 1,000,000 bytes count as 10,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Read after the loop, so that the peak covers the linting as well as the loaded text.
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_Lint(benchmark::State& state, const char* name, bool markdown) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  lint_text(state, text, markdown);
}

// The same with the legal package's drafting checks added.
void BM_LintLegal(benchmark::State& state, const char* name, bool markdown) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  lint_text(state, text, markdown, true);
}

// A document of about 60 KB: the start of a corpus file, cut at a line end.
void BM_Lint60k(benchmark::State& state, const char* name, bool markdown) {
  const std::string& whole = load(name);
  if (whole.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  // rfind looks backwards from offset 60000, so the cut is the last newline at or before it. A
  // newline at 59990 gives a text of 59991 bytes, newline included. With no newline in that range
  // the whole file is used.
  const std::size_t cut = whole.rfind('\n', 60000);
  const std::string text = whole.substr(0, cut == std::string::npos ? whole.size() : cut + 1);
  lint_text(state, text, markdown);
}

void BM_Segment(benchmark::State& state, const char* name) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  for (auto _ : state) {
    // Splitting the text into plain blocks happens inside the loop, so the figure covers both that
    // step and the parse built on it.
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
    // Only the block pass over the Markdown is timed here; the blocks are not handed on to parse.
    auto blocks = brevix::core::markdown_blocks(text);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Rules of every engine, built in code from the patterns of the built-in
// package, so the engines can be measured before the package is embedded.
namespace rules {

using brevix::core::DetailedPattern;
using brevix::core::PatternDef;
using brevix::core::RuleDef;

// Base for the other builders: it fills in what the rules here have in common and wraps each
// pattern as a plain string. Called without patterns it leaves the list empty, which with_fixes
// then fills and statistical leaves as it is.
RuleDef make(std::string id, std::string engine, std::vector<std::string> patterns = {}) {
  RuleDef d;
  d.id = std::move(id);
  d.engine = std::move(engine);
  d.message = "message";
  for (auto& p : patterns) d.patterns.push_back(PatternDef{std::move(p)});
  return d;
}

// Uses the detailed form of a pattern, since each entry needs a replacement of its own, which a
// plain pattern string has no place for.
RuleDef with_fixes(std::string id, std::vector<std::pair<std::string, std::string>> entries) {
  RuleDef d = make(std::move(id), "phrase");
  for (auto& [p, fix] : entries) {
    d.patterns.push_back(PatternDef{DetailedPattern{p, "m", "s", fix, std::nullopt}});
  }
  return d;
}

RuleDef density(std::string id, std::string pattern, double threshold) {
  RuleDef d = make(std::move(id), "density", {std::move(pattern)});
  d.threshold = threshold;
  return d;
}

// These rules name a metric instead of holding patterns. An omitted threshold or direction stays
// unset, which is different from a threshold of 0.
RuleDef statistical(std::string id, std::string metric, std::optional<double> threshold = {},
                    std::optional<std::string> direction = {}) {
  RuleDef d = make(std::move(id), "statistical");
  d.metric = std::move(metric);
  d.threshold = threshold;
  d.direction = std::move(direction);
  return d;
}

// One bit for each engine, so that masks combine with |: kPhrase | kDensity is 5, and kAll is 1 +
// 2 + 4 + 8 = 15.
enum Engines : unsigned { kPhrase = 1, kLeading = 2, kDensity = 4, kStatistical = 8, kAll = 15 };

// Builds the set for a mask on first request and keeps it, so later benchmarks with the same mask
// do not compile it again. Callers may hold the reference, as map elements stay in place when
// other masks are added.
const brevix::core::RuleSet& representative(unsigned engines) {
  static std::map<unsigned, brevix::core::RuleSet> sets;
  auto it = sets.find(engines);
  if (it != sets.end()) return it->second;
  std::vector<RuleDef> defs;
  if (engines & kPhrase) {
    defs.push_back(with_fixes(
        "prefer-short-words",
        {{R"((?i)\butili[sz]e\b)", "use"}, {R"((?i)\butili[sz]ation\b)", "use"},
         {R"((?i)\bfacilitate\b)", "help"}, {R"((?i)\bcommence\b)", "start"},
         {R"((?i)\bterminate\b)", "end"}, {R"((?i)\bendeavou?r\b)", "try"},
         {R"((?i)\bascertain\b)", "find out"}, {R"((?i)\bdemonstrate\b)", "show"},
         {R"((?i)\bsufficient\b)", "enough"}, {R"((?i)\bnumerous\b)", "many"},
         {R"((?i)\bapproximately\b)", "about"}, {R"((?i)\binitiate\b)", "start"},
         {R"((?i)\bpurchase\b)", "buy"}, {R"((?i)\bmethodology\b)", "method"},
         {R"((?i)\bexpedite\b)", "speed up"}, {R"((?i)\bremainder\b)", "rest"},
         {R"((?i)\bassist\b)", "help"}}));
    defs.push_back(make("no-legalese", "phrase",
                        {R"((?i)\bhereinafter\b)", R"((?i)\baforementioned\b)",
                         R"((?i)\bpursuant to\b)", R"((?i)\bnotwithstanding the foregoing\b)",
                         R"((?i)\bherein\b|\bthereto\b)"}));
    RuleDef en_dash = make("no-en-dash", "phrase", {"\u2013"});
    en_dash.allow_context = brevix::core::AllowContextDef{"\\d\u2013\\d", 1};
    defs.push_back(en_dash);
    // The gap is capped at 120 characters, which bounds how far a match can run on after "not
    // only". [\s\S] lets it cross line ends.
    defs.push_back(make("no-not-only", "phrase", {R"((?is)\bnot only\b[\s\S]{0,120}\bbut also\b)"}));
    // Matches a list without a comma before the conjunction. "red, white and blue" matches; "red,
    // white, and blue" does not, because only white space may stand between the last word and
    // "and".
    defs.push_back(make("oxford-comma", "phrase",
                        {R"((?i)\w+,\s+\w+(?:\s+\w+){0,3}\s+(?:and|or)\s+\w+)"}));
    defs.push_back(make("no-semicolons", "phrase", {";"}));
  }
  if (engines & kLeading) {
    // Unlike the phrase patterns, these carry no case flag and no word boundary. The bracketed
    // pair accepts both the straight and the curly apostrophe.
    defs.push_back(make("no-throat-clearing", "leading",
                        {"let me think(?: about this)?", "here['\u2019]s my take",
                         "here['\u2019]s what i think", "i think it['\u2019]s worth",
                         "before (?:i|we) (?:begin|start|dive in)"}));
    defs.push_back(make("no-colon-reveal", "leading",
                        {"the best part\\s*:", "the kicker\\s*:", "the catch\\s*:",
                         "the result\\s*:"}));
  }
  if (engines & kDensity) {
    defs.push_back(density("no-hedging",
                           R"((?i)\b(?:arguably|it could be said|generally speaking|perhaps|likely)\b)", 10));
    // The parenthesised text is a capture group, so the white space before it, needed for the
    // match, stays outside the group.
    defs.push_back(density("no-parenthetical-asides", R"((?:^|\s)(\([^)]*\)))", 15));
    defs.push_back(density("no-passive-overuse",
                           R"((?i)\b(?:is|are|was|were|be|been|being)\s+\w+(?:ed|en)\b)", 25));
    // The reverse of the oxford-comma pattern: here the comma before "and" is required, so "red,
    // white, and blue" matches. Each of the first two items may be one to four words long.
    defs.push_back(density("no-rule-of-three",
                           R"((?i)\b\w+(?:\s+\w+){0,3},\s+\w+(?:\s+\w+){0,3},\s+and\s+\w+)", 12));
    defs.push_back(density("no-em-dash-overuse", "\u2014", 8));
  }
  if (engines & kStatistical) {
    RuleDef openers = statistical("no-repetitive-openers", "repetitive-openers");
    openers.params = std::map<std::string, double>{{"run_length", 3}};
    defs.push_back(openers);
    defs.push_back(statistical("sentence-length", "sentence-length"));
    defs.push_back(statistical("triad-overuse", "triad-density", 2, "above"));
    // The one rule here with direction "below": even sentence lengths show up as a low variance,
    // while the other directed rules name "above".
    defs.push_back(statistical("uniform-sentence-rhythm", "sentence-length-variance", 105, "below"));
    defs.push_back(statistical("cadence", "cadence-autocorrelation", 0.5, "above"));
    defs.push_back(statistical("openers", "repeated-opener-density", 0.5, "above"));
    defs.push_back(statistical("pairs", "paired-adjective-rate", 5, "above"));
  }
  std::vector<std::pair<std::string, RuleDef>> parts;
  // std::move only casts, and the path is built as a separate argument before the pair takes over
  // the rule, so reading d.id in the same call is sound. The path for "cadence" is
  // bench/cadence.md.
  for (RuleDef& d : defs) parts.emplace_back("bench/" + d.id + ".md", std::move(d));
  return sets.emplace(engines, *brevix::core::RuleSet::from_parts("core", std::move(parts)))
      .first->second;
}

}  // namespace rules

void BM_LintEngines(benchmark::State& state, const char* name, unsigned engines) {
  const std::string& text = load(name);
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  // Fetched before the loop, so that building the set on its first use is not timed.
  const brevix::core::RuleSet& set = rules::representative(engines);
  for (auto _ : state) {
    // The set is passed in explicitly and the options stay at their defaults, so the mask alone
    // decides which of the rules above take part.
    auto r = brevix::core::lint_with(text, {}, set);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Loading a built-in package from its embedded files: parsing, checking
// and compiling every rule, as each process does once on first use.
void BM_LoadBuiltIn(benchmark::State& state, bool legal) {
  for (auto _ : state) {
    // A new set is built and destroyed on every pass, unlike the linting benchmarks, which prepare
    // theirs once.
    auto set = legal ? brevix::core::RuleSet::built_in_legal() : brevix::core::RuleSet::built_in();
    benchmark::DoNotOptimize(set);
  }
}

// The second argument becomes part of the reported name, as in BM_LoadBuiltIn/core, and can be
// used in a filter; the arguments after it go to the function.
BENCHMARK_CAPTURE(BM_LoadBuiltIn, core, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadBuiltIn, legal, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_MarkdownBlocks, md_1mb, "md-1mb.md")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Segment, legal_1mb, "legal-1mb.txt")->Unit(benchmark::kMillisecond);
// The last argument must suit the corpus: true for the Markdown file, false for plain text.
BENCHMARK_CAPTURE(BM_Lint, legal_1mb, "legal-1mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint, legal_10mb, "legal-10mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint, md_1mb, "md-1mb.md", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintLegal, legal_10mb, "legal-10mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintLegal, md_1mb, "md-1mb.md", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint60k, legal_60kb, "legal-1mb.txt", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lint60k, md_60kb, "md-1mb.md", true)->Unit(benchmark::kMillisecond);

// All five run on the same corpus, so they can be compared. Each single-engine figure also carries
// the shared work on the document, so the four need not add up to this one.
BENCHMARK_CAPTURE(BM_LintEngines, all_legal_1mb, "legal-1mb.txt", rules::kAll)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintEngines, phrase_legal_1mb, "legal-1mb.txt", rules::kPhrase)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintEngines, leading_legal_1mb, "legal-1mb.txt", rules::kLeading)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintEngines, density_legal_1mb, "legal-1mb.txt", rules::kDensity)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LintEngines, statistical_legal_1mb, "legal-1mb.txt", rules::kStatistical)
    ->Unit(benchmark::kMillisecond);

// One built-in rule alone on a corpus ("none": no rule, the cost of parsing
// the document that every figure includes), to find which rules own the time:
// BM_LintRule/legal_1mb/<rule id>.
void BM_LintRule(benchmark::State& state, const std::string& id) {
  const std::string& text = load("legal-1mb.txt");
  if (text.empty()) {
    state.SkipWithError("corpus file not found; set BREVIX_CORPUS");
    return;
  }
  brevix::core::LintOptions options;
  // An empty list is not the same as an unset option: it is what makes "none" run without rules.
  // For other ids the list holds exactly one entry.
  options.enable = std::vector<std::string>{};
  if (id != "none") options.enable->push_back(id);
  // Prepares the set for this one rule ahead of the loop, so that the first pass does not pay for
  // compiling it.
  brevix::core::built_in_set_for(options);
  for (auto _ : state) {
    auto r = brevix::core::lint(text, options);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Registered by name only: the corpus is read when such a benchmark runs, so
// that the other benchmarks' peak memory stays their own.
void register_rule_benchmarks() {
  std::vector<std::string> ids{"none"};
  // Ids come from the built-in set itself, so a rule added there gets its benchmark without a
  // change here.
  for (const auto& e : brevix::core::built_in_set().rules()) ids.push_back(e.meta.id);
  for (const std::string& id : ids) {
    // The lambda must copy id: the vector is gone by the time the benchmark runs, and a captured
    // reference would dangle.
    benchmark::RegisterBenchmark(("BM_LintRule/legal_1mb/" + id).c_str(),
                                 [id](benchmark::State& s) { BM_LintRule(s, id); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize must come first, as it removes the flags it knows from argv; whatever is left is
  // then reported as unrecognised and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Has to precede the run, since only benchmarks registered by then are matched against the
  // filter.
  register_rule_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
