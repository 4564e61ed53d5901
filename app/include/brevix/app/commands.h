// The application's command handler: the four commands the page calls
// (lint, extract_docx, apply_docx_fixes, explain_rule), each taking a JSON
// argument object and answering with JSON text or a one-line error string.
//
// This is the only layer that renders library errors as text. Commands run
// synchronously on the caller's thread; several may run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "brevix/core/options.h"
#include "brevix/core/types.h"

namespace brevix::app {

// What a command answers: the result as JSON text, or an error string.
using CommandResult = std::expected<std::string, std::string>;

// Runs command `name` with argument object `args`. Returns nullopt when no
// command has that name (the shell then answers as for an unknown command).
std::optional<CommandResult> handle(std::string_view name, const nlohmann::json& args);

// The same with the arguments as JSON text.
std::optional<CommandResult> handle_text(std::string_view name, std::string_view args_json);

// A command's answer, JSON text given a piece at a time so that a front end
// can pass on a large one without holding it whole. A lint answer keeps the
// findings (without their excerpts) and the text, and writes each finding
// only when it comes to it; every other answer is one string.
//
// Moves, does not copy; one thread at a time.
class Answer {
 public:
  explicit Answer(std::string json);
  // The answer for `result`, linted from `text` (with or without excerpts:
  // each is made from the text as its finding is written).
  Answer(core::LintResult result, std::string text, core::JsonForm form);
  Answer(Answer&&) noexcept;
  Answer& operator=(Answer&&) noexcept;
  ~Answer();

  // The whole answer's length in bytes. A lint answer is written once to
  // count it, without keeping it.
  std::uint64_t size() const;
  // Appends the next piece (some tens of kilobytes) to `out`. Returns false,
  // appending nothing, once all of it has been given.
  bool next(std::string& out);
  // What is left of it, as one string.
  std::string str() &&;

 private:
  struct Lint;
  std::string json_;
  bool given_ = false;
  std::unique_ptr<Lint> lint_;
};

using AnswerResult = std::expected<Answer, std::string>;

// How a front end has the commands answer.
struct CommandPolicy {
  // lint lists at most findings_cap(the text's size) findings of each rule,
  // as `brevix lint` does, and its answer ends with how many more there
  // are ("omitted": [{"ruleId", "count"}], only when there are any); the
  // stats and the score count them all. For the window and the served page,
  // which show every finding they are sent.
  bool cap_findings = false;
};

// handle and handle_text with the answer given in pieces, under `policy`.
std::optional<AnswerResult> handle_streamed(std::string_view name, const nlohmann::json& args,
                                            CommandPolicy policy = {});
std::optional<AnswerResult> handle_text_streamed(std::string_view name, std::string_view args_json,
                                                 CommandPolicy policy = {});

// What apply_docx_fixes answers, as JSON
// {"applied","skipped","outputPath","commented"}.
struct DocxFixSummary {
  std::uint64_t applied = 0;    // tracked changes written
  std::uint64_t skipped = 0;    // fixes and comments for which no place was found
  std::string output_path;      // the file written, as UTF-8 text
  std::uint64_t commented = 0;  // comments written without a tracked change
};

std::string to_json(const DocxFixSummary& summary);

// The command extract_docx: the projected text of the DOCX file at `path`.
// Errors: "failed to read PATH: REASON", or the DOCX error's one line.
std::expected<std::string, std::string> extract_docx(const std::string& path);

// The command apply_docx_fixes: reads the file once, lints its text with
// `options`, writes the revision (author `author`, "brevix" when absent)
// beside it as STEM.tracked.docx, replacing any earlier one. The input is
// never modified. Errors: "failed to read PATH: REASON", the DOCX error's
// one line, a rule loading error, "failed to write OUTPUT: REASON".
std::expected<DocxFixSummary, std::string> apply_docx_fixes(const std::string& path,
                                                            const std::optional<core::LintOptions>& options,
                                                            const std::optional<std::string>& author);

// Where apply_docx_fixes writes for input `path`: the file name without its
// last extension ("document" when there is none usable) + ".tracked.docx",
// in the input's folder, or bare when the input is a bare file name.
std::string docx_output_path(const std::string& path);

// Lints with default options when `options` is empty; with rule directories,
// on a private copy of the built-in set with each directory merged in order.
std::expected<core::LintResult, std::string> run_lint(std::string_view text,
                                                      const std::optional<core::LintOptions>& options);

}  // namespace brevix::app
