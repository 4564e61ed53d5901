/*
 * Checks a command's JSON arguments, runs the command and gives its result as JSON text or a
 * one-line error. All four entry points lead to handle_streamed, which picks the command by name;
 * the text forms parse first, and the unstreamed forms join the pieces into one string afterwards.
 * Lint and the DOCX revision share run_lint, which loads the rule set anew for each call. Only a
 * lint answer is written piece by piece, from findings and text that its Answer owns; the other
 * answers are complete strings from the start.
 */
#include "brevix/app/commands.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "brevix/core/json_writer.h"
#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"
#include "brevix/core/text.h"
#include "brevix/app/files.h"
#include "brevix/app/rule_info.h"
#include "brevix/app/settings.h"
#include "brevix/docx/tracked_changes.h"
#include "brevix/docx/numbering.h"
#include "brevix/docx/extract.h"

namespace brevix::app {

namespace {

using json = nlohmann::json;

// A missing text for lint reads: invalid args `text` for command `lint`: command lint missing
// required key text.
std::string arg_error(std::string_view command, std::string_view key, std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(what);
}

// Reads a required string argument.
std::expected<std::string, std::string> required_string(std::string_view command,
                                                        const json& args, const char* key) {
  auto it = args.find(key);
  // A null value counts as missing, here and in the optional readers, where it means the argument
  // was not given.
  if (it == args.end() || it->is_null()) {
    return std::unexpected(arg_error(command, key, std::string("command ") + std::string(command) +
                                                       " missing required key " + key));
  }
  if (!it->is_string()) {
    return std::unexpected(
        arg_error(command, key, "invalid type: " + std::string(it->type_name()) + ", expected a string"));
  }
  // A copy, so the text can be moved into an Answer that outlives the arguments.
  return it->get<std::string>();
}

// Two layers: the outer one holds the error of a malformed options value, the inner one is empty
// when no options were given. Callers need the difference, because only the first stops the
// command.
std::expected<std::optional<core::LintOptions>, std::string> optional_options(
    std::string_view command, const json& args) {
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return std::optional<core::LintOptions>();
  auto o = core::options_from_json(*it);
  if (!o) return std::unexpected(arg_error(command, "options", o.error()));
  return std::optional<core::LintOptions>(std::move(*o));
}

// lint: the findings are kept without excerpts, which the answer makes from
// the text as it writes each finding.
AnswerResult cmd_lint(const json& args, CommandPolicy policy) {
  auto text = required_string("lint", args, "text");
  if (!text) return std::unexpected(text.error());
  auto options = optional_options("lint", args);
  if (!options) return std::unexpected(options.error());
  core::LintOptions opts = options->value_or(core::LintOptions{});
  // Set after the caller's options are read, so it overrides whatever they say. The cap on the
  // next line does the same to a limit given in the options.
  opts.excerpts = false;
  if (policy.cap_findings) opts.max_findings_per_rule = findings_cap(text->size());
  auto result = run_lint(*text, opts);
  if (!result) return std::unexpected(result.error());
  // The text is moved only now, after the lint has read it. The form asks for the "omitted" list
  // exactly when the policy set the cap.
  return Answer(std::move(*result), std::move(*text), core::JsonForm{.omitted = policy.cap_findings});
}

// Reads an optional string argument (absent or null gives nothing).
std::expected<std::optional<std::string>, std::string> optional_string(std::string_view command,
                                                                       const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return std::unexpected(
        arg_error(command, key, "invalid type: " + std::string(it->type_name()) + ", expected a string"));
  }
  return std::optional<std::string>(it->get<std::string>());
}

// `s` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    const std::size_t bad = core::first_invalid_utf8(s);
    if (bad == std::string_view::npos) {
      out.append(s);
      break;
    }
    out.append(s.substr(0, bad));
    out += "\xEF\xBF\xBD";
    // Drops a single byte and checks again from the next one, so "a\xFF\xFFb" becomes "a", two
    // replacement characters and "b". Each round removes at least one byte, so the loop ends.
    s.remove_prefix(bad + 1);
  }
  return out;
}

// The system's reason from a files.h error "VERB PATH: REASON".
std::string reason(const std::string& error, std::string_view verb, const std::string& path) {
  // With verb "cannot read" and path "a.docx", "cannot read a.docx: REASON" becomes "REASON". An
  // error of another shape is passed on whole rather than cut at a guess.
  const std::string prefix = std::string(verb) + " " + path + ": ";
  return error.starts_with(prefix) ? error.substr(prefix.size()) : error;
}

// Reads under the Word file limit and rewords the error from "cannot read" to the "failed to read"
// that the commands promise.
std::expected<std::string, std::string> read_input(const std::string& path) {
  auto bytes = read_file(path, kWordLimit);
  if (!bytes) return std::unexpected("failed to read " + path + ": " + reason(bytes.error(), "cannot read", path));
  return bytes;
}

// The answer is a single JSON string, not an object.
CommandResult cmd_extract_docx(const json& args) {
  auto path = required_string("extract_docx", args, "path");
  if (!path) return std::unexpected(path.error());
  auto text = extract_docx(*path);
  if (!text) return std::unexpected(text.error());
  std::string out;
  core::append_json_string(out, *text);
  return out;
}

// Every argument is checked before the document is opened, so a bad one leaves the disk untouched.
CommandResult cmd_apply_docx_fixes(const json& args) {
  auto path = required_string("apply_docx_fixes", args, "path");
  if (!path) return std::unexpected(path.error());
  auto options = optional_options("apply_docx_fixes", args);
  if (!options) return std::unexpected(options.error());
  auto author = optional_string("apply_docx_fixes", args, "author");
  if (!author) return std::unexpected(author.error());
  auto outcome = apply_docx_fixes(*path, *options, *author);
  if (!outcome) return std::unexpected(outcome.error());
  return to_json(*outcome);
}

// explain_rule: what `brevix explain RULE` prints, as JSON. Rule folders
// named in the options' "ruleDirs" are merged in first, as for lint.
CommandResult cmd_explain_rule(const json& args) {
  auto rule = required_string("explain_rule", args, "rule");
  if (!rule) return std::unexpected(rule.error());
  auto options = optional_options("explain_rule", args);
  if (!options) return std::unexpected(options.error());
  // Only the rule folders are taken from the options, though a malformed value elsewhere in them
  // is still an error. The conditional makes a temporary optional, which the const reference keeps
  // alive to the end of the function.
  const auto& dirs = *options ? (*options)->rule_dirs : std::nullopt;
  // Every built-in package is there to explain, as for `brevix explain`.
  const std::vector<std::string> every_package(std::begin(core::kOptionalPackages),
                                               std::end(core::kOptionalPackages));
  auto set = load_rules(every_package, dirs.value_or(std::vector<std::string>{}));
  if (!set) return std::unexpected(set.error());
  std::expected<RuleExplanation, std::string> explained = explain_rule(**set, *rule);
  if (!explained) return std::unexpected(explained.error());
  return to_json(*explained);
}

}  // namespace

std::string to_json(const DocxFixSummary& summary) {
  core::JsonWriter w;
  w.begin_object();
  w.key("applied");
  w.value(summary.applied);
  w.key("skipped");
  w.value(summary.skipped);
  w.key("outputPath");
  w.value(summary.output_path);
  w.key("commented");
  w.value(summary.commented);
  w.end_object();
  return std::move(w).take();
}

// "in/report.docx" gives "in/report.tracked.docx", and "a.b.docx" gives "a.b.tracked.docx", since
// only the last extension goes. A path ending in a slash has no file name, and a stem that is not
// valid UTF-8 is not reused; both fall back to "document".
std::string docx_output_path(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path input(path);
  std::string stem = input.filename().stem().string();
  if (stem.empty() || !core::is_valid_utf8(stem)) stem = "document";
  const fs::path name = stem + ".tracked.docx";
  const fs::path parent = input.parent_path();
  return (parent.empty() ? name : parent / name).string();
}

std::expected<std::string, std::string> extract_docx(const std::string& path) {
  auto bytes = read_input(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto text = docx::extract(*bytes);
  if (!text) return std::unexpected(text.error().render());
  return std::move(*text);
}

std::expected<DocxFixSummary, std::string> apply_docx_fixes(const std::string& path,
                                                            const std::optional<core::LintOptions>& options,
                                                            const std::optional<std::string>& author) {
  // These bytes serve both the lint and the rewriting below, so the findings' offsets fit the
  // document even if the file changes meanwhile.
  auto bytes = read_input(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The text and Word's automatic list numbers (for the cross-reference
  // check), read in one pass.
  auto read = docx::read_document(*bytes);
  if (!read) return std::unexpected(read.error().render());
  // The text alone is not enough here: a failure to read the list numbers stops the command, where
  // extract_docx would still answer.
  if (!read->labels) return std::unexpected(read->labels.error().render());
  core::LintOptions with_labels = options.value_or(core::LintOptions{});
  // Replaces any labels the caller's options carried, as these belong to this document.
  with_labels.list_labels = std::move(*read->labels);
  with_labels.excerpts = false;  // a revision shows no excerpts
  auto lint = run_lint(read->text, with_labels);
  if (!lint) return std::unexpected(lint.error());
  // The revision places the findings by their offsets alone.
  std::string().swap(read->text);

  docx::ReviseOptions revise;
  // Without an author the default of ReviseOptions stands.
  if (author) revise.author = *author;
  // Under a profile only fixes that cannot change what the document says
  // become tracked changes; the others become comments for review.
  if (with_labels.profile) revise.allow_maybe_incorrect = false;
  // The findings are handed over: released before the document is rewritten.
  auto report = docx::apply_tracked_changes(*bytes, std::move(lint->diagnostics), revise);
  if (!report) return std::unexpected(report.error().render());

  const std::string output = docx_output_path(path);
  DocxFixSummary summary;
  summary.applied = report->applied;
  summary.skipped = report->skipped;
  // The path goes into JSON and error text, which must be UTF-8. The file itself is written under
  // the unchanged bytes of output.
  summary.output_path = lossy_utf8(output);
  summary.commented = report->commented;
  // The revision goes beside the input and never over it: a link at the
  // output name is replaced, not written through, and an output name that
  // is the input itself (through a link or a second name) is refused.
  struct stat in_st {}, out_st {};
  // stat follows a link at the input, lstat does not follow one at the output. An output that is a
  // symbolic link to the input therefore has its own inode and passes, to be replaced, while a
  // hard link to the input, or an input that links to the output, matches and is refused. When no
  // output exists yet, lstat fails and the write goes ahead.
  if (::stat(path.c_str(), &in_st) == 0 && ::lstat(output.c_str(), &out_st) == 0 &&
      in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    return std::unexpected("failed to write " + summary.output_path +
                           ": it is the input document itself; rename the input and try again");
  }
  WritePolicy policy;
  policy.replace_link = true;
  auto written = write_file_atomic(output, report->bytes, policy);
  if (!written) {
    // The prefix is matched with output, the path given to write_file_atomic, not with its UTF-8
    // form, which may differ.
    return std::unexpected("failed to write " + summary.output_path + ": " +
                           reason(written.error(), "cannot write", output));
  }
  return summary;
}

// Absent packages and folders become empty lists, which leaves the built-in rules and whatever the
// profile adds. A rule folder that fails to load ends the run before any text is checked.
std::expected<core::LintResult, std::string> run_lint(std::string_view text,
                                                      const std::optional<core::LintOptions>& options) {
  const core::LintOptions opts = options.value_or(core::LintOptions{});
  // Rule names in the options are not checked here: the commands' options
  // ignore a name no rule has, as their contract says.
  auto set = load_rules(opts.packages.value_or(std::vector<std::string>{}),
                        opts.rule_dirs.value_or(std::vector<std::string>{}), opts.profile);
  if (!set) return std::unexpected(set.error());
  return core::lint_with(text, opts, **set);
}

namespace {

std::string out_of_memory(std::string_view name) {
  return "out of memory running `" + std::string(name) + "`; try a smaller document";
}

// A command's whole answer as one string.
std::optional<CommandResult> joined(std::string_view name, std::optional<AnswerResult> answer) {
  if (!answer) return std::nullopt;
  if (!*answer) return CommandResult(std::unexpected(std::move(answer->error())));
  // A lint answer is written out here, after the try block in handle_streamed has ended, so
  // running out of memory needs its own catch.
  try {
    return CommandResult(std::move(**answer).str());
  } catch (const std::bad_alloc&) {
    return CommandResult(std::unexpected(out_of_memory(name)));
  }
}

}  // namespace

// Held through a pointer, so moving an Answer leaves result and text at the same address for the
// pieces made from them. pieces is declared last and so destroyed first, before the data it was
// made from.
struct Answer::Lint {
  core::LintResult result;
  std::string text;
  core::JsonForm form;
  std::optional<core::JsonPieces> pieces;  // made at the first piece asked for
};

// lint_ stays null, which is how size, next and str tell a string answer from a lint answer.
Answer::Answer(std::string json) : json_(std::move(json)) {}

Answer::Answer(core::LintResult result, std::string text, core::JsonForm form)
    : lint_(std::make_unique<Lint>(std::move(result), std::move(text), form)) {}

// The move operations and the destructor are defined here because unique_ptr needs the complete
// Lint to delete it, and the header only declares that type.
Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;
Answer::~Answer() = default;

// Counts with a JsonPieces of its own, so a lint answer's progress in next is not disturbed. For a
// string answer it measures the string still held, so ask before next hands that over.
std::uint64_t Answer::size() const {
  if (!lint_) return json_.size();
  core::JsonPieces pieces(lint_->result, lint_->text, lint_->form);
  std::uint64_t total = 0;
  std::string piece;
  while (pieces.next(piece)) {
    total += piece.size();
    // next appends, so without this the earlier pieces would be counted again.
    piece.clear();
  }
  return total;
}

bool Answer::next(std::string& out) {
  if (!lint_) {
    if (given_) return false;
    // The flag, not an empty json_, marks the end, so even an empty answer is given once.
    given_ = true;
    out.append(json_);
    // Frees the string at once, so that only the caller's copy remains.
    std::string().swap(json_);
    return true;
  }
  // Made on the first call and kept, so each later call goes on where the last one stopped.
  if (!lint_->pieces) lint_->pieces.emplace(lint_->result, lint_->text, lint_->form);
  return lint_->pieces->next(out);
}

std::string Answer::str() && {
  // Moved out, not copied. A lint answer instead continues from the pieces already taken, so
  // earlier calls of next shorten the result.
  if (!lint_) return given_ ? std::string() : std::move(json_);
  std::string out;
  while (next(out)) {
  }
  return out;
}

std::optional<AnswerResult> handle_streamed(std::string_view name, const json& args,
                                            CommandPolicy policy) {
  // Comes before the name is looked at, so an unknown command with arguments that are not an
  // object gets this error rather than nullopt.
  if (!args.is_object()) {
    return AnswerResult(std::unexpected("invalid args for command `" + std::string(name) +
                                        "`: expected a JSON object"));
  }
  auto whole = [](CommandResult r) -> AnswerResult {
    if (!r) return std::unexpected(std::move(r.error()));
    return Answer(std::move(*r));
  };
  // Running out of memory is the command's error, never an abort of the
  // window or the server that asked.
  try {
    if (name == "lint") return cmd_lint(args, policy);
    if (name == "extract_docx") return whole(cmd_extract_docx(args));
    if (name == "apply_docx_fixes") return whole(cmd_apply_docx_fixes(args));
    if (name == "explain_rule") return whole(cmd_explain_rule(args));
  } catch (const std::bad_alloc&) {
    return AnswerResult(std::unexpected(out_of_memory(name)));
  }
  // Reached only when no name matched; a command that fails has already returned its error.
  return std::nullopt;
}

std::optional<AnswerResult> handle_text_streamed(std::string_view name, std::string_view args_json,
                                                 CommandPolicy policy) {
  json args;
  try {
    // With exceptions off, bad syntax gives a discarded value, tested below. Memory can still run
    // out while parsing, hence the catch.
    args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  } catch (const std::bad_alloc&) {
    return AnswerResult(std::unexpected("out of memory reading the arguments of `" + std::string(name) +
                                        "`; try a smaller document"));
  }
  if (args.is_discarded()) {
    return AnswerResult(std::unexpected("invalid args for command `" + std::string(name) +
                                        "`: not valid JSON"));
  }
  return handle_streamed(name, args, policy);
}

// Runs under the default policy, so findings are not capped and no "omitted" list is asked for.
std::optional<CommandResult> handle(std::string_view name, const json& args) {
  return joined(name, handle_streamed(name, args));
}

std::optional<CommandResult> handle_text(std::string_view name, std::string_view args_json) {
  return joined(name, handle_text_streamed(name, args_json));
}

}  // namespace brevix::app
