// Finishing a lint run: word counts, line and column numbers for display,
// excerpts, the stable order of diagnostics and the human-likeness score.
//
// The score is 100 for a text with no counted findings and falls towards 0 as
// weighted findings per thousand words grow: 100 * exp(-B / n * 1000 / 100),
// B the severity-weighted total of detection findings, n the word count.
#pragma once

#include <cstdint>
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

// Sorts diagnostics by span (stable), fills line, column, end line, end column
// and excerpt, and computes the statistics and score.
LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc);
// The same with the word count already known.
LintResult finalize(std::string_view text, std::vector<Diagnostic> diagnostics,
                    const Document& doc, std::uint64_t words);

}  // namespace brevix::core
