// Finishing a lint run: word counts, line and column numbers for display,
// excerpts, the stable order of diagnostics and the human-likeness score.
//
// The score is 100 for a text with no counted findings and falls towards 0 as
// weighted findings per thousand words grow: 100 * exp(-B / n * 1000 / 100),
// B the severity-weighted total of detection findings, n the word count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/types.h"

namespace brevix::core {

// Words of the text outside code blocks: matches of \b[\w'’-]+\b.
std::uint64_t word_count(std::string_view text, const Document& doc);

// Offset 0, then the offset after every "\n". Only "\n" ends a line.
std::vector<std::uint64_t> line_starts(std::string_view text);

// 1-based (line, column) of a byte offset on a character boundary; the column
// counts UTF-16 code units from the line start.
std::pair<std::uint64_t, std::uint64_t> location(std::string_view text,
                                                 const std::vector<std::uint64_t>& starts,
                                                 std::uint64_t offset);

// What one finding adds to the weighted total: its severity weight times its
// own weight (and confidence); 0 for findings that do not count.
double finding_weight(const Diagnostic& d);

// The score for a weighted finding total and a word count.
std::int32_t score(double weighted_total, std::uint64_t words);

// The excerpts finalize gives findings, made one at a time from the text
// they were found in: for a caller that linted without them
// (LintOptions::excerpts) and makes each only as it writes it. Asked in text
// order, each line is searched for once, so a flood of findings on one long
// line costs time in proportion to the line, not to the findings times the
// line; asked out of order, each answer is still right.
class Excerpts {
 public:
  explicit Excerpts(std::string_view text) : text_(text) {}
  // The excerpt of a finding that starts at `offset` (at most the text's
  // size): its line without the white space at either end, or a window of
  // about 1 KB around the finding on a line longer than 4 KB.
  std::string at(std::uint64_t offset);

 private:
  std::string_view text_;
  bool have_line_ = false;
  std::uint64_t line_start_ = 0;
  std::uint64_t line_end_ = 0;  // the line's "\n", or the text's end
};

// Sorts diagnostics by span (stable), fills line, column, end line, end column
// and excerpt, and computes the statistics and score.
LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc);
// The same with the word count already known.
LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc, std::uint64_t words);

}  // namespace brevix::core
