// Edit selection: what each diagnostic becomes in the revised document (a
// tracked replacement, a comment, or nothing), cut into pieces that each lie
// inside one text element, with offsets relative to that element's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "brevix/core/types.h"
#include "brevix/docx/extract.h"

namespace brevix::docx {

// Ids handed out during one revision; shared by selection (comment ids) and
// the tracked-change writer (revision ids).
struct IdCounters {
  std::uint64_t next_revision_id = 0;
  std::uint64_t next_comment_id = 0;
};

// One item considered for placement, in projected-text offsets.
struct Candidate {
  std::string comment;
  std::optional<std::string> replacement;  // absent: a comment only
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  core::Applicability applicability = core::Applicability::MachineApplicable;
};

// One piece placed in one text element, in offsets of that element's text.
// A replacement piece always both opens and closes its comment; a comment
// spanning elements is two pieces with the same id, one opening, one closing.
struct RunEdit {
  std::string comment;
  std::optional<std::string> replacement;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t comment_id = 0;
  bool opens = false;
  bool closes = false;
  friend bool operator==(const RunEdit&, const RunEdit&) = default;
};

using EditMap = std::unordered_map<std::uint64_t, std::vector<RunEdit>>;

struct Selection {
  EditMap edits;                     // by text-element ordinal, in the order made
  std::uint64_t skipped = 0;         // candidates that fell outside every text element
  std::uint64_t maybe_incorrect = 0; // placed single-element maybe-incorrect replacements
};

// The comment text of a diagnostic: its message, or message + " — " +
// suggestion when it has a suggestion that differs from the message.
std::string comment_text(const core::Diagnostic& d);

// Chooses and places the pieces for `diagnostics` (offsets into
// projection.text). `allow_maybe_incorrect`: maybe-incorrect fixes may be
// applied. `comment_unfixed`: a diagnostic without an applied fix becomes a
// comment over its span. Takes comment ids from `ids.next_comment_id`.
// Never fails.
Selection select_edits(const Projection& projection, std::span<const core::Diagnostic> diagnostics,
                       bool allow_maybe_incorrect, bool comment_unfixed, IdCounters& ids);

// The same from the projection's text elements and the length of its text,
// the text itself not needed.
Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::span<const core::Diagnostic> diagnostics, bool allow_maybe_incorrect,
                       bool comment_unfixed, IdCounters& ids);

// The same, taking the diagnostics over: they are released as soon as they
// are read, before the pieces are placed.
Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::vector<core::Diagnostic>&& diagnostics, bool allow_maybe_incorrect,
                       bool comment_unfixed, IdCounters& ids);

// Both of the above: `owned`, when given, holds `diagnostics` and is
// emptied once they are read.
Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::span<const core::Diagnostic> diagnostics, std::vector<core::Diagnostic>* owned,
                       bool allow_maybe_incorrect, bool comment_unfixed, IdCounters& ids);

}  // namespace brevix::docx
