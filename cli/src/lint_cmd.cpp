#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brevix/app/autofix.h"
#include "brevix/core/document.h"
#include "brevix/core/lint.h"
#include "brevix/core/text.h"
#include "brevix/app/files.h"
#include "brevix/app/settings.h"
#include "commands.h"
#include "brevix/app/docx_text.h"
#include "inputs.h"
#include "lint_config.h"
#include "report.h"

namespace brevix::cli {

namespace {

constexpr const char* kLintHelp = R"(Usage: brevix lint [OPTIONS] [PATH...]

Lints files and folders (standard input when no PATH is given, or for -).
Folders are searched recursively for .md, .markdown, .txt and .docx files;
hidden folders and paths ignored by .gitignore are skipped. Word files are
linted through their extracted text. Files are linted in parallel; the
output order is always sorted by path.

Input:
  --glob PATTERN         Choose files in folders by glob (repeatable), e.g. '**/*.md'
  --markdown / --plain   Read every input as Markdown / as plain text
                         (default: .md and .markdown are Markdown, others plain)
  -j, --jobs N           Lint N files at once (default: the number of cores)

Rules:
  --rules DIR            Add a rule package folder (repeatable)
  --package NAME         Also run a built-in package: legal (drafting checks)
  --profile NAME         Lint as a kind of document: contract (legal checks on, drafting
                         conventions kept, no fix that could change what a contract says;
                         'brevix explain contract' says what it changes)
  --enable RULE          Run only the named rules (repeatable, or comma-separated)
  --disable RULE         Turn a rule off (repeatable, or comma-separated)
  --severity RULE=LEVEL  Change a rule's severity: error, warning, suggestion
  --threshold RULE=N     Change a density or statistical rule's threshold
  --config FILE          Read project settings from FILE instead of the nearest .brevix.yaml
  --no-config            Ignore .brevix.yaml files

Folders:
  --follow-symlinks      Also read files that symbolic links in a scanned folder lead to
                         outside it (skipped with a notice by default; never fixed)
  --skip-unreadable      Skip folders and files a scan cannot read, with a notice
                         (by default each is an error and the run exits 2)

Output:
  --format FORMAT        text (default), json, jsonl, sarif, github, checkstyle
  --color WHEN           auto (default), always, never; NO_COLOR turns colour off

Gates (exit code 1 when one trips):
  --fail-on LEVEL        error (default), warning, suggestion or never
  --min-score N          Fail when a file scores below N (0-100)
  --max-findings N       List at most N findings of one rule per file (default 10,000, or 10
                         per KB of the file where more; 0 lists all); the rest are counted,
                         still weigh in the score, and the report says how many were left out

Fixes:
  --fix                  Apply machine-applicable fixes to text and Markdown files
                         (rewritten atomically; code blocks are never touched)
  --dry-run              With --fix: print a unified diff instead of writing
                         (.docx files are revised with 'brevix fix' instead)

Exit codes: 0 clean, 1 a gate tripped, 2 usage, configuration, rule or input error.

Examples:
  brevix lint contract.txt
  brevix lint docs/ --format sarif > brevix.sarif
  brevix lint . --glob '**/*.md' --fail-on warning --min-score 70
  brevix lint --fix --dry-run brief.md
  brevix lint --package legal contract.md
  brevix lint --profile contract agreement.md
  git diff -z --name-only -- '*.md' '*.txt' | xargs -0 -r brevix lint --format github
)";

bool is_markdown_path(std::string_view path) {
  return path.ends_with(".md") || path.ends_with(".markdown");
}

bool is_docx_path(std::string_view path) { return path.ends_with(".docx"); }

// One linted input, or the one-line error that stopped it.
struct Job {
  std::string path;  // as given or found; "-" for standard input
  std::string root;  // the real path of the scanned folder that holds it; empty when named
  FileReport report;
  bool markdown = false;
  bool docx = false;
  std::optional<std::string> error;
  bool done = false;
  std::vector<core::ListLabel> labels;  // a Word document's list numbers
  // With --fix: why this file is left as it is (linted and reported, never
  // written), as a notice; empty when it may be fixed.
  std::string not_fixed;
};

core::LintOptions options_for(const Job& job, const RunConfig& config) {
  core::LintOptions options = config.options;
  options.markdown = job.markdown;
  const std::uint64_t cap =
      config.max_findings.value_or(app::findings_cap(job.report.text.size()));
  if (cap > 0) options.max_findings_per_rule = cap;
  options.list_labels = job.labels;
  // The reports that show excerpts make them from the text as they write.
  options.excerpts = false;
  return options;
}

void lint_one(Job& job, const RunConfig& config, const core::RuleSet& set) {
  const bool from_stdin = job.path == "-";
  job.report.path = from_stdin ? "<stdin>" : job.path;
  job.docx = !from_stdin && is_docx_path(job.path);
  const app::ReadLimit& limit = job.docx ? app::kWordLimit : app::kTextLimit;
  auto bytes = from_stdin                                  ? app::read_stdin(limit)
               : job.root.empty() || config.follow_symlinks ? app::read_file(job.path, limit)
                                                            : app::read_file_within(job.path, job.root, limit);
  if (!bytes) {
    job.error = bytes.error();
    return;
  }
  if (job.docx) {
    auto text = app::docx_text(*bytes);
    if (!text) {
      job.error = core::printable(job.path) + ": " + text.error();
      return;
    }
    // The document is read: only its text is linted.
    bytes->clear();
    bytes->shrink_to_fit();
    job.report.text = std::move(text->text);
    job.report.extracted = true;
    // Word's automatic list numbers, for the cross-reference check.
    if (!text->labels) {
      job.error = job.path + ": " + text->labels.error();
      return;
    }
    job.labels = std::move(*text->labels);
  } else {
    if (std::size_t bad = core::first_invalid_utf8(*bytes); bad != std::string::npos) {
      job.error = core::printable(job.report.path) + " is not valid UTF-8 (byte " + std::to_string(bad) +
                  "); save it as UTF-8 and try again";
      return;
    }
    job.report.text = std::move(*bytes);
  }
  // A Word document's text is never Markdown, whatever the run forces.
  job.markdown = !job.docx && config.markdown.value_or(!from_stdin && is_markdown_path(job.path));
  job.report.result = core::lint_with(job.report.text, options_for(job, config), set);
}

bool stdout_is_terminal() { return ::isatty(1) == 1; }

// Lints `jobs` on `threads` workers and hands each to `ready` on the calling
// thread, in order, as soon as it and those before it are done. However
// this is left (running out of memory while writing a report included), the
// workers take no new file and are joined first: a thread left joinable
// would abort the process.
template <typename Ready>
void lint_in_parallel(std::vector<Job>& jobs, std::size_t threads, const RunConfig& config, const core::RuleSet& set,
                      Ready ready) {
  std::mutex mu;
  std::condition_variable done;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      Job local;
      local.path = jobs[i].path;
      local.root = jobs[i].root;
      local.not_fixed = jobs[i].not_fixed;
      // An exception must not leave a worker thread (that would abort).
      try {
        lint_one(local, config, set);
      } catch (const std::bad_alloc&) {
        local.report = FileReport{};
        local.report.path = local.path == "-" ? "<stdin>" : local.path;
        local.error = "out of memory while linting " + local.report.path +
                      "; split it or raise the memory limit";
      }
      std::lock_guard lock(mu);
      local.done = true;
      jobs[i] = std::move(local);
      done.notify_all();
    }
  };
  std::vector<std::thread> pool;
  struct JoinAll {
    std::vector<std::thread>& pool;
    std::atomic<std::size_t>& next;
    std::size_t end;
    ~JoinAll() {
      next.store(end);
      for (auto& t : pool) {
        if (t.joinable()) t.join();
      }
    }
  } join_all{pool, next, jobs.size()};
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    {
      std::unique_lock lock(mu);
      done.wait(lock, [&] { return jobs[i].done; });
    }
    ready(jobs[i]);
  }
}

// The report of a run on standard output. Every format but SARIF and
// checkstyle is written file by file as the files are ready (a JSON array
// opened first and closed at the end); those two are written whole at the
// end. Input errors also go to standard error, one line each.
class ReportWriter {
 public:
  explicit ReportWriter(const RunConfig& config) : config_(config) {
    style_.color = config.color == ColorMode::Always ||
                   (config.color == ColorMode::Auto && stdout_is_terminal() && std::getenv("NO_COLOR") == nullptr);
    if (json_array_) std::fputc('[', stdout);
  }

  void input_error(std::string path, const std::string& message) {
    errors_.push_back({std::move(path), message});
    if (config_.format == Format::Github) {
      std::string line = github_error(errors_.back());
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "brevix lint: %s\n", message.c_str());
  }

  bool had_input_errors() const { return !errors_.empty(); }

  void add(FileReport report) {
    // Findings past the cap are said, in the text report or on standard error.
    if (config_.format != Format::Text) {
      for (const auto& [rule, count] : report.result.omitted) {
        std::fflush(stdout);
        std::fprintf(stderr, "brevix lint: %s: %llu more findings of %s left out (--max-findings 0 lists them all)\n",
                     core::printable(report.path).c_str(), static_cast<unsigned long long>(count), rule.c_str());
      }
    }
    if (config_.format == Format::Json) {
      if (!json_first_) std::fputc(',', stdout);
      json_first_ = false;
      write_json_object(stdout, report);
    } else if (streaming_) {
      std::string out = config_.format == Format::Text    ? text_report(report, style_)
                        : config_.format == Format::Jsonl ? json_object(report) + "\n"
                                                          : github_report({report});
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
    } else {
      collected_.push_back(std::move(report));
    }
  }

  // Ends the report: the rules of `set` that `options` runs are SARIF's rules.
  void finish(const core::RuleSet& set, const core::LintOptions& options) {
    if (json_array_) std::fputs("]\n", stdout);
    if (streaming_ || (config_.fix && config_.dry_run)) return;
    std::string out;
    if (config_.format == Format::Sarif) {
      std::vector<core::RuleMeta> rules;
      for (const auto& rule : set.instantiate(options)) rules.push_back(rule->meta());
      out = sarif_report(collected_, rules, errors_);
    } else {
      out = checkstyle_report(collected_);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }

 private:
  const RunConfig& config_;
  TextStyle style_;
  const bool streaming_ = config_.format == Format::Text || config_.format == Format::Jsonl ||
                          config_.format == Format::Github || config_.format == Format::Json;
  const bool json_array_ = config_.format == Format::Json && !(config_.fix && config_.dry_run);
  bool json_first_ = true;
  std::vector<InputError> errors_;
  std::vector<FileReport> collected_;
};

// --fix on one linted file: a text file is rewritten (or, with --dry-run,
// its diff printed) and linted again; a Word file gets a note. False when
// the file could not be written (an input error, reported).
bool fix_file(Job& job, const RunConfig& config, const core::RuleSet& set, ReportWriter& report) {
  if (!job.not_fixed.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "brevix lint: %s: left as it is: %s\n", core::printable(job.path).c_str(), job.not_fixed.c_str());
    return true;
  }
  if (job.docx) {
    std::fflush(stdout);
    const std::string shown = core::printable(job.path);
    std::fprintf(stderr, "note: %s is not rewritten; 'brevix fix %s' writes a copy with the fixes as tracked changes\n",
                 shown.c_str(), shown.c_str());
    return true;
  }
  app::FixOutcome fixed = app::apply_fixes(job.report.text, job.report.result.diagnostics, app::code_blocks(job.report.text, job.markdown));
  if (config.dry_run) {
    std::string diff = app::unified_diff(job.path, job.report.text, fixed.text);
    std::fwrite(diff.data(), 1, diff.size(), stdout);
  } else if (fixed.applied > 0) {
    // A file found by a scan is fixed only inside the scanned folder, and
    // never through a link.
    app::WritePolicy policy;
    if (!job.root.empty()) {
      policy.within = job.root;
      policy.refuse_link = true;
    }
    if (auto w = app::write_file_atomic(job.path, fixed.text, policy); !w) {
      report.input_error(job.report.path, core::printable(w.error()));
      return false;
    }
    std::fprintf(stderr, "%s: applied %zu fix%s\n", core::printable(job.path).c_str(), fixed.applied,
                 fixed.applied == 1 ? "" : "es");
    // Report what is left, at its place in the rewritten file.
    job.report.text = std::move(fixed.text);
    job.report.result = core::lint_with(job.report.text, options_for(job, config), set);
  }
  return true;
}

// Which files --fix leaves as they are, each file being written at most
// once and under its own name's kind (Markdown or plain text):
// - a symbolic link found by a folder scan (unless it leads outside the
//   folder, where the write is refused as before): a link named by the user
//   is written through, as named;
// - a second name of a file another job fixes: the file's own name wins over
//   a link to it, and otherwise the first name in the run.
void choose_fixed(std::vector<Job>& jobs) {
  namespace fs = std::filesystem;
  struct Named {
    std::size_t job;
    dev_t dev;
    ino_t ino;
    bool link;
  };
  std::vector<Named> names;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    struct stat st {}, lst {};
    if (job.path == "-" || ::stat(job.path.c_str(), &st) != 0 || ::lstat(job.path.c_str(), &lst) != 0) continue;
    const bool link = S_ISLNK(lst.st_mode);
    if (link && !job.root.empty()) {
      std::error_code ec;
      const fs::path real = fs::canonical(job.path, ec);
      // One leading outside the folder is refused when written, as it was.
      if (!ec && app::path_within(real.string(), job.root)) {
        job.not_fixed = "a symbolic link found in a folder, which --fix never writes through (name the file it leads to)";
      }
      continue;
    }
    names.push_back({i, st.st_dev, st.st_ino, link});
  }
  // Per file: its own name first, then the order of the run.
  std::stable_sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    if (a.dev != b.dev) return a.dev < b.dev;
    if (a.ino != b.ino) return a.ino < b.ino;
    return !a.link && b.link;
  });
  for (std::size_t first = 0, next = 0; first < names.size(); first = next) {
    next = first + 1;
    while (next < names.size() && names[next].dev == names[first].dev && names[next].ino == names[first].ino) {
      jobs[names[next].job].not_fixed =
          "the same file as " + core::printable(jobs[names[first].job].path) + ", which --fix writes once";
      ++next;
    }
  }
}

// True when the file trips a gate: a finding at or above --fail-on, or a
// score under --min-score.
bool trips_gate(const core::LintResult& result, const RunConfig& config) {
  for (const auto& d : result.diagnostics) {
    if (config.fail_on && d.severity <= *config.fail_on) return true;
  }
  return config.min_score && result.stats.score < *config.min_score;
}

}  // namespace

int cmd_lint(const std::vector<std::string>& args) {
  auto parsed = parse_lint_args(args);
  if (!parsed) {
    std::fprintf(stderr, "brevix lint: %s\n", parsed.error().c_str());
    return 2;
  }
  if (parsed->help) {
    std::fputs(kLintHelp, stdout);
    return 0;
  }
  auto config = resolve_config(*parsed);
  if (!config) {
    std::fprintf(stderr, "brevix lint: %s\n", config.error().c_str());
    return 2;
  }

  // The rule set: the shared built-in one, or a private copy with the
  // configured rule folders merged in; every rule name checked against it.
  auto resolved = app::resolve_rules(config->layers);
  if (!resolved) {
    std::fprintf(stderr, "brevix lint: %s\n", resolved.error().c_str());
    return 2;
  }
  config->options = std::move(resolved->options);
  const core::RuleSet& set = *resolved->set;

  // The files.
  std::vector<std::string> paths = parsed->paths;
  if (paths.empty()) paths.push_back("-");
  auto inputs = collect_inputs(paths, InputOptions{config->globs, config->follow_symlinks, config->skip_unreadable});
  if (!inputs) {
    std::fprintf(stderr, "brevix lint: %s\n", inputs.error().c_str());
    return 2;
  }
  for (const std::string& notice : inputs->notices) std::fprintf(stderr, "brevix lint: %s\n", notice.c_str());
  const std::vector<InputFile>& files = inputs->files;
  if (files.empty() && inputs->errors.empty()) {
    std::fprintf(stderr, "brevix lint: no files to lint in %s (looked for .md, .markdown, .txt and .docx; use --glob to choose others)\n",
                 core::printable(paths.front()).c_str());
    return 2;
  }
  if (config->fix && std::any_of(files.begin(), files.end(), [](const InputFile& f) { return f.path == "-"; })) {
    std::fputs("brevix lint: --fix cannot rewrite standard input; name the files to fix\n", stderr);
    return 2;
  }
  std::vector<Job> jobs(files.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].path = files[i].path;
    jobs[i].root = files[i].root;
  }
  if (config->fix) choose_fixed(jobs);

  // Lint in parallel and report in path order as each next file is ready;
  // what the scan could not read comes first.
  ReportWriter report(*config);
  for (const auto& [path, message] : inputs->errors) report.input_error(path, message);
  bool gate = false;
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(config->jobs, jobs.size()));
  lint_in_parallel(jobs, threads, *config, set, [&](Job& job) {
    if (job.error) {
      report.input_error(job.report.path, core::printable(*job.error));
      return;
    }
    if (config->fix && !fix_file(job, *config, set, report)) return;
    gate = gate || trips_gate(job.report.result, *config);
    if (!(config->fix && config->dry_run)) report.add(std::move(job.report));
    job.report = FileReport{};  // reported: its memory goes back now
  });
  report.finish(set, config->options);
  if (report.had_input_errors()) return 2;
  return gate ? 1 : 0;
}

}  // namespace brevix::cli
