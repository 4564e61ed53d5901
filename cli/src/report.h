// Reports of a lint run in the formats CI systems and editors read: text,
// json, jsonl, sarif, github and checkstyle.
//
// Each writer takes the files in output order (sorted by path) and returns
// the whole report; text is the only format with colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/rule_set.h"
#include "brevix/core/types.h"

namespace brevix::cli {

struct FileReport {
  std::string path;  // as shown: the path given or found, "<stdin>" for "-"
  std::string text;  // the linted text (for .docx, the extracted text)
  core::LintResult result;
};

enum class Format { Text, Json, Jsonl, Sarif, Github, Checkstyle };

std::optional<Format> parse_format(std::string_view name);

struct TextStyle {
  bool color = false;
};

// Text for one file: compiler-style lines, the source line with a caret span,
// the suggestion, then the file's score.
std::string text_report(const FileReport& f, const TextStyle& style);

// {"path":...,"result":{LintResult}} for one file.
std::string json_object(const FileReport& f);

// A JSON array of json_object for every file.
std::string json_report(const std::vector<FileReport>& files);

// A SARIF 2.1.0 log with one run; rules come from `set` (those that fired
// and every rule of the set, so rule indices are stable).
std::string sarif_report(const std::vector<FileReport>& files, const core::RuleSet& set);

// GitHub Actions workflow commands, one per finding.
std::string github_report(const std::vector<FileReport>& files);

// Checkstyle XML.
std::string checkstyle_report(const std::vector<FileReport>& files);

// `s` escaped for XML text and attribute values.
std::string xml_escape(std::string_view s);

}  // namespace brevix::cli
