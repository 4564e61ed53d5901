// brevix findings as the protocol shows them: diagnostics, quick-fix edits,
// the directive that silences a rule on a line, and the score's title.
//
// Everything here is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brevix/core/types.h"
#include "brevix/lsp/positions.h"

namespace brevix::lsp {

// The protocol's DiagnosticSeverity: 1 error, 2 warning, 3 information
// (brevix's suggestion).
int lsp_severity(core::Severity severity);

// The message shown in the editor: brevix's message, then its suggestion;
// a finding about the whole document says so.
std::string diagnostic_message(const core::Diagnostic& d, bool whole_document);

// The range of each finding's span, in the order of `diagnostics`.
std::vector<Range> diagnostic_ranges(const std::vector<core::Diagnostic>& diagnostics, const LineIndex& index,
                                     PositionEncoding enc);

nlohmann::json to_json(Range range);

// A protocol Diagnostic: range, severity, code (the rule id), source
// "brevix" and the message.
nlohmann::json to_lsp_diagnostic(const core::Diagnostic& d, Range range, bool whole_document);

// One replacement of bytes [start, end) of a text.
struct ByteEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};

// The directive that silences `rule_id` for the finding starting at byte
// `at`: for a finding about the whole document, "brevix-disable-file" above
// the first line; otherwise "brevix-disable-next-line" on a line of its own
// above the finding's line, with that line's indentation. In Markdown the
// directive is an HTML comment; before a paragraph it stands apart by a
// blank line so that it does not join the paragraph's first sentence.
ByteEdit silence_edit(std::string_view text, std::string_view rule_id, std::uint64_t at, bool markdown,
                      bool whole_document);

// The one edit that turns `before` into `after`: what lies between their
// common beginning and common end.
ByteEdit difference(std::string_view before, std::string_view after);

// The code lens title: "Human-likeness 74/100 · 3 findings".
std::string score_title(const core::LintResult& result);

}  // namespace brevix::lsp
