/*
 * Turns diagnostics into pieces attached to the text elements they touch. The select_edits
 * overloads all lead to the last one, which gathers candidates in projected-text offsets, sorts
 * fixes and comments separately and places the fixes first. Placing looks up the elements at both
 * ends of a range by binary search, takes a comment id from the shared counters and adds one or
 * two pieces to the map.
 */
#include "select.h"

#include <algorithm>

namespace brevix::docx {

namespace {

// Entries are in increasing, non-overlapping order, so their ends never
// decrease and each lookup is a binary search for the first candidate entry.

// The first entry with start <= s <= end (an insertion point: at the boundary
// of two abutting elements the earlier one wins).
const RunText* find_at(std::span<const RunText> runs, std::uint64_t s) {
  // With entries 0..5 and 5..9, s = 5 stops at the first. For an offset in a gap the search lands
  // on the next entry, which the start test then rejects.
  auto it = std::partition_point(runs.begin(), runs.end(), [&](const RunText& r) { return r.end < s; });
  return it != runs.end() && it->start <= s ? &*it : nullptr;
}

// The first entry with start <= s < end.
const RunText* find_first(std::span<const RunText> runs, std::uint64_t s) {
  // With entries 0..5 and 5..9, s = 5 gives the second, since a range starting there has no
  // character in the first.
  auto it = std::partition_point(runs.begin(), runs.end(), [&](const RunText& r) { return r.end <= s; });
  return it != runs.end() && it->start <= s ? &*it : nullptr;
}

// The first entry with start < e <= end.
const RunText* find_last(std::span<const RunText> runs, std::uint64_t e) {
  auto it = std::partition_point(runs.begin(), runs.end(), [&](const RunText& r) { return r.end < e; });
  return it != runs.end() && it->start < e ? &*it : nullptr;
}

// At equal starts the shorter range comes first, so an insertion at 5..5 precedes a replacement of
// 5..8 and both can be applied; the other way round the insertion would count as overlapping.
bool by_range(const Candidate& a, const Candidate& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

}  // namespace

std::string comment_text(const core::Diagnostic& d) {
  if (!d.suggestion || *d.suggestion == d.message) return d.message;
  return d.message + " \u2014 " + *d.suggestion;
}

Selection select_edits(const Projection& projection, std::span<const core::Diagnostic> diagnostics,
                       bool allow_maybe_incorrect, bool comment_unfixed, IdCounters& ids) {
  return select_edits(projection.runs, projection.text.size(), diagnostics, allow_maybe_incorrect,
                      comment_unfixed, ids);
}

Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::span<const core::Diagnostic> diagnostics, bool allow_maybe_incorrect,
                       bool comment_unfixed, IdCounters& ids) {
  return select_edits(runs, text_size, diagnostics, nullptr, allow_maybe_incorrect, comment_unfixed, ids);
}

Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::vector<core::Diagnostic>&& diagnostics, bool allow_maybe_incorrect,
                       bool comment_unfixed, IdCounters& ids) {
  return select_edits(runs, text_size, diagnostics, &diagnostics, allow_maybe_incorrect, comment_unfixed, ids);
}

Selection select_edits(std::span<const RunText> runs, std::uint64_t text_size,
                       std::span<const core::Diagnostic> diagnostics, std::vector<core::Diagnostic>* owned,
                       bool allow_maybe_incorrect, bool comment_unfixed, IdCounters& ids) {
  const std::uint64_t len = text_size;
  const auto eligible = [&](const core::Diagnostic& d) {
    return d.fix && (d.fix->applicability == core::Applicability::MachineApplicable || allow_maybe_incorrect);
  };
  // Sized at once, so that a long list is never copied as it grows.
  std::size_t fix_count = 0;
  std::size_t comment_count = 0;
  for (const core::Diagnostic& d : diagnostics) {
    if (eligible(d)) {
      fix_count += d.fix->edits.size();
    } else {
      ++comment_count;
    }
  }
  std::vector<Candidate> fixes;
  std::vector<Candidate> comments;
  fixes.reserve(fix_count);
  if (comment_unfixed) comments.reserve(comment_count);
  for (const core::Diagnostic& d : diagnostics) {
    if (eligible(d)) {
      const std::string text = comment_text(d);
      for (const core::Edit& e : d.fix->edits) {
        // An empty range is valid here, as an insertion. Each edit of a fix is its own candidate
        // and so gets its own comment id.
        if (e.range.start <= e.range.end && e.range.end <= len) {
          fixes.push_back(Candidate{text, e.replacement, e.range.start, e.range.end, d.fix->applicability});
        }
      }
    } else if (comment_unfixed && d.span.start < d.span.end && d.span.end <= len) {
      comments.push_back(Candidate{comment_text(d), std::nullopt, d.span.start, d.span.end,
                                   core::Applicability::MachineApplicable});
    }
  }
  // The findings are no longer needed.
  if (owned != nullptr) std::vector<core::Diagnostic>().swap(*owned);
  // The diagnostics may have been released by now and must not be read from here on. Stable
  // sorting keeps the given order among equal ranges, so the earlier diagnostic's replacement is
  // tried first.
  std::stable_sort(fixes.begin(), fixes.end(), by_range);
  std::stable_sort(comments.begin(), comments.end(), by_range);

  Selection sel;
  std::uint64_t last_replacement_end = 0;
  // Each candidate's comment is moved into its (last) piece.
  auto place = [&](Candidate& c) {
    const RunText* first;
    const RunText* last;
    if (c.start == c.end) {
      first = last = find_at(runs, c.start);
    } else {
      first = find_first(runs, c.start);
      last = find_last(runs, c.end);
    }
    if (first == nullptr || last == nullptr) {
      ++sel.skipped;
      return;
    }
    // Taken only once both ends are found, so a skipped candidate uses up no id.
    const std::uint64_t id = ids.next_comment_id++;
    // A range across elements keeps its comment but loses its replacement. With elements 0..5 and
    // 5..9, the range 3..7 becomes 3..5 in the first and 0..2 in the second.
    if (first != last) {
      sel.edits[first->wt].push_back(
          RunEdit{c.comment, std::nullopt, c.start - first->start, first->end - first->start, id, true, false});
      sel.edits[last->wt].push_back(
          RunEdit{std::move(c.comment), std::nullopt, 0, c.end - last->start, id, false, true});
      return;
    }
    RunEdit piece{std::move(c.comment), std::nullopt, c.start - first->start, c.end - first->start, id, true, true};
    // Because fixes come sorted, one end offset is enough to detect overlap: after a replacement
    // of 2..6, a fix for 4..8 stays a comment only, while one starting at 6 is applied.
    if (c.replacement && c.start >= last_replacement_end) {
      piece.replacement = c.replacement;
      last_replacement_end = c.end;
      if (c.applicability == core::Applicability::MaybeIncorrect) ++sel.maybe_incorrect;
    }
    sel.edits[first->wt].push_back(std::move(piece));
  };
  for (Candidate& c : fixes) place(c);
  std::vector<Candidate>().swap(fixes);
  for (Candidate& c : comments) place(c);
  return sel;
}

}  // namespace brevix::docx
