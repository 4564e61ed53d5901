// The single entry point of DOCX revision: the bytes of a DOCX file and the
// diagnostics of a lint run over its extracted text in, the bytes of a new
// DOCX file with tracked changes and comments out.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/types.h"
#include "brevix/docx/error.h"

namespace brevix::docx {

// `t` as "YYYY-MM-DDTHH:MM:SSZ" in UTC (proleptic Gregorian, at least four
// year digits, seconds truncated); a time before 1970 gives the epoch.
std::string format_utc(std::chrono::system_clock::time_point t);

struct ReviseOptions {
  std::string author = "brevix";
  // The date on every mark of one revision: the current UTC time, taken once
  // when the options are built. Absent leaves w:date out.
  std::optional<std::string> date = format_utc(std::chrono::system_clock::now());
  bool allow_maybe_incorrect = true;  // maybe-incorrect fixes may be applied
  bool comment_unfixed = true;        // diagnostics without an applied fix become comments
};

struct TrackedChangesReport {
  std::string bytes;                  // the complete new DOCX file
  std::uint64_t applied = 0;          // tracked changes written
  std::uint64_t commented = 0;        // comments written without a tracked change
  std::uint64_t maybe_incorrect = 0;  // applied changes whose fix was maybe-incorrect (at most)
  std::uint64_t skipped = 0;          // fixes and comments for which no place was found
};

// Revises `docx_bytes` with `diagnostics` (byte offsets into its extracted
// text), in the main document part the package relationships name (as
// extract() reads it; every other part is kept byte for byte but for the
// comments, the content types and the main part's relationships). When
// nothing can be placed the bytes come back unchanged. Revision ids start at
// 900000, or after the largest w:id already at or above it. Errors: those of
// reading, projecting and writing the package; MissingPart for the main part
// ("word/document.xml" in most), "[Content_Types].xml" or the main part's
// relationships ("word/_rels/document.xml.rels"); Malformed when the comments
// part, the relationships or the content types do not read as XML; Xml when
// the main part's relationship or content type is wrong, or the comments
// part cannot be extended or registered. The comments go into the part the
// comments relationship names (see comments_part_name), with ids after the
// largest one it holds.
std::expected<TrackedChangesReport, DocxError> apply_tracked_changes(
    std::string_view docx_bytes, std::span<const core::Diagnostic> diagnostics,
    const ReviseOptions& options);

// The same, taking the diagnostics over: they are released as soon as the
// changes and comments are chosen, before the document is rewritten, so that
// a long list of findings and the rewrite are never in memory together.
std::expected<TrackedChangesReport, DocxError> apply_tracked_changes(
    std::string_view docx_bytes, std::vector<core::Diagnostic>&& diagnostics, const ReviseOptions& options);

}  // namespace brevix::docx
