// Reports of a lint run in the formats CI systems and editors read: text,
// json, jsonl, sarif, github and checkstyle, each written in its own file
// (report_FORMAT.cpp).
//
// Each writer takes the files in output order (sorted by path) and returns
// the whole report; text is the only format with colour.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/rule.h"
#include "brevix/core/types.h"

namespace brevix::cli {

struct FileReport {
  std::string path;  // as shown: the path given or found, "<stdin>" for "-"
  std::string text;  // the linted text (for .docx, the extracted text)
  core::LintResult result;
  // The text was extracted from a Word document: positions refer to that
  // text, and fixes cannot be applied to the file's bytes.
  bool extracted = false;
};

// A file that could not be linted, with its one-line error.
struct InputError {
  std::string path;     // as shown, like FileReport::path
  std::string message;  // the whole one-line error
};

enum class Format { Text, Json, Jsonl, Sarif, Github, Checkstyle };

std::optional<Format> parse_format(std::string_view name);

struct TextStyle {
  bool color = false;
};

// Text for one file: compiler-style lines, the source line with a caret span,
// the suggestion, then the file's score. The caret line lines up on a
// terminal: wide characters take two columns, combining marks none, tabs
// are kept, and control characters in the source line are shown as their
// visible pictures (so a linted file cannot send escape sequences to the
// terminal).
std::string text_report(const FileReport& f, const TextStyle& style);

// {"path":...,"result":{LintResult}} for one file.
std::string json_object(const FileReport& f);

// Writes json_object(f) to `out` without building it whole.
void write_json_object(std::FILE* out, const FileReport& f);

// A JSON array of json_object for every file.
std::string json_report(const std::vector<FileReport>& files);

// A SARIF 2.1.0 log with one run. `rules` are the rules the run used, with
// their configured severities; disabled rules are not listed. Each input
// error becomes a tool execution notification, and the invocation is then
// marked unsuccessful. Fixes are left out for text extracted from a Word
// document, where a tool applying them would corrupt the file.
std::string sarif_report(const std::vector<FileReport>& files, const std::vector<core::RuleMeta>& rules,
                         const std::vector<InputError>& errors);

// GitHub Actions workflow commands, one per finding.
std::string github_report(const std::vector<FileReport>& files);

// The workflow command that shows an input error on its file.
std::string github_error(const InputError& error);

// Checkstyle XML.
std::string checkstyle_report(const std::vector<FileReport>& files);

}  // namespace brevix::cli
