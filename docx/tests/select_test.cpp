/*
 * Checks how select_edits turns diagnostics, whose spans are offsets into the whole projected
 * text, into RunEdit pieces grouped by text element with offsets local to that element. Fixes are
 * placed first, and what cannot be a replacement may become a comment, depending on two switches.
 * The tests share one small projection, so the numbers in the diagnostics can be checked against
 * its text by hand. They also fix which diagnostics count as skipped and in which order comment
 * ids are given out.
 */
#include <gtest/gtest.h>

#include "select.h"

namespace brevix::docx {
namespace {

using core::Applicability;
using core::Diagnostic;

// "The very best\n\nSecond one\n\n": elements "The " (0), "very " (1),
// "best" (2) abut; "Second one" (3) is the next paragraph.
Projection sample() {
  // Each run lists its element number, start and end. The two newlines at 13 and 14 belong to no
  // element, so a range that starts or ends among them has no place in the document.
  return Projection{"The very best\n\nSecond one\n\n", {{0, 0, 4}, {1, 4, 9}, {2, 9, 13}, {3, 15, 25}}};
}

Diagnostic diag(std::uint64_t start, std::uint64_t end, std::string message,
                std::optional<std::string> suggestion = std::nullopt) {
  Diagnostic d;
  d.rule_id = "core/test";
  d.span = {start, end};
  d.message = std::move(message);
  d.suggestion = std::move(suggestion);
  return d;
}

Diagnostic with_fix(Diagnostic d, std::vector<core::Edit> edits,
                    Applicability a = Applicability::MachineApplicable) {
  d.fix = core::Fix{std::move(edits), a};
  return d;
}

RunEdit piece(std::string comment, std::optional<std::string> replacement, std::uint64_t start,
              std::uint64_t end, std::uint64_t id, bool opens = true, bool closes = true) {
  return RunEdit{std::move(comment), std::move(replacement), start, end, id, opens, closes};
}

// The counters are new on each call, so ids start at first_id and do not carry over between calls
// in one test.
Selection run(const std::vector<Diagnostic>& ds, bool allow_maybe = true, bool comment_unfixed = true,
              std::uint64_t first_id = 1) {
  IdCounters ids{900000, first_id};
  return select_edits(sample(), ds, allow_maybe, comment_unfixed, ids);
}

// The suggestion follows the message after an em dash, but is left out when it only repeats the
// message.
TEST(SelectEdits, CommentTextJoinsADifferentSuggestion) {
  EXPECT_EQ(comment_text(diag(0, 1, "Avoid it.")), "Avoid it.");
  EXPECT_EQ(comment_text(diag(0, 1, "Avoid it.", "Avoid it.")), "Avoid it.");
  EXPECT_EQ(comment_text(diag(0, 1, "Avoid it.", "Cut it.")), "Avoid it. \u2014 Cut it.");
}

TEST(SelectEdits, AFixInsideOneElementIsAReplacement) {
  auto s = run({with_fix(diag(4, 9, "Hype.", "Cut it."), {{{4, 9}, ""}})});
  ASSERT_EQ(s.edits.size(), 1u);
  // Element 1 begins at 4, so the global range 4 to 9 becomes 0 to 5 inside it.
  EXPECT_EQ(s.edits.at(1), std::vector<RunEdit>{piece("Hype. \u2014 Cut it.", "", 0, 5, 1)});
  EXPECT_EQ(s.skipped, 0u);
  EXPECT_EQ(s.maybe_incorrect, 0u);
}

TEST(SelectEdits, MaybeIncorrectFixesFollowTheTwoSwitches) {
  const Diagnostic d = with_fix(diag(4, 8, "Hype."), {{{4, 8}, "quite"}}, Applicability::MaybeIncorrect);
  auto allowed = run({d}, true, true);
  EXPECT_EQ(allowed.edits.at(1), std::vector<RunEdit>{piece("Hype.", "quite", 0, 4, 1)});
  EXPECT_EQ(allowed.maybe_incorrect, 1u);

  auto commented = run({d}, false, true);
  // With uncertain fixes switched off, the finding survives as a comment without replacement text
  // and is no longer counted as maybe incorrect.
  EXPECT_EQ(commented.edits.at(1), std::vector<RunEdit>{piece("Hype.", std::nullopt, 0, 4, 1)});
  EXPECT_EQ(commented.maybe_incorrect, 0u);

  auto nothing = run({d, diag(15, 21, "No fix.")}, false, false);
  EXPECT_TRUE(nothing.edits.empty());
  // With both switches off nothing is attempted, and diagnostics left out by choice do not count
  // as skipped.
  EXPECT_EQ(nothing.skipped, 0u);
}

TEST(SelectEdits, AnEditAcrossElementsBecomesACommentInBoth) {
  // The range 2 to 6 crosses the boundary at 4, giving 2 to 4 in element 0 and 0 to 2 in element
  // 1. A replacement has to fit in one element, so "X" is dropped and both pieces share one
  // comment id.
  auto s = run({with_fix(diag(2, 6, "Across."), {{{2, 6}, "X"}})});
  EXPECT_EQ(s.edits.at(0), std::vector<RunEdit>{piece("Across.", std::nullopt, 2, 4, 1, true, false)});
  EXPECT_EQ(s.edits.at(1), std::vector<RunEdit>{piece("Across.", std::nullopt, 0, 2, 1, false, true)});
  EXPECT_EQ(s.skipped, 0u);
}

TEST(SelectEdits, OverlappingFixesKeepTheFirstAndTouchingFixesKeepBoth) {
  auto overlap = run({with_fix(diag(6, 8, "Second."), {{{6, 8}, "y"}}),
                      with_fix(diag(4, 7, "First."), {{{4, 7}, "x"}})});
  // The fix at 4 to 7 wins because it starts earlier, although it was given second. The other one
  // overlaps it at 6 and falls back to a comment, numbered after the fix.
  EXPECT_EQ(overlap.edits.at(1), (std::vector<RunEdit>{piece("First.", "x", 0, 3, 1),
                                                       piece("Second.", std::nullopt, 2, 4, 2)}));

  auto touching = run({with_fix(diag(4, 6, "A."), {{{4, 6}, "x"}}), with_fix(diag(6, 8, "B."), {{{6, 8}, "y"}})});
  EXPECT_EQ(touching.edits.at(1),
            (std::vector<RunEdit>{piece("A.", "x", 0, 2, 1), piece("B.", "y", 2, 4, 2)}));
}

TEST(SelectEdits, InsertionsGoToTheEarlierElementAtABoundary) {
  auto s = run({with_fix(diag(0, 0, "Start."), {{{0, 0}, "So, "}}),
                with_fix(diag(4, 4, "Boundary."), {{{4, 4}, "really "}}),
                with_fix(diag(15, 15, "Paragraph."), {{{15, 15}, ">"}})});
  // Offset 4 is both the end of element 0 and the start of element 1, and the insertion goes to
  // the end of the earlier one. Offset 15 has no such choice, since the previous element ends at
  // 13.
  EXPECT_EQ(s.edits.at(0), (std::vector<RunEdit>{piece("Start.", "So, ", 0, 0, 1),
                                                 piece("Boundary.", "really ", 4, 4, 2)}));
  EXPECT_EQ(s.edits.at(3), std::vector<RunEdit>{piece("Paragraph.", ">", 0, 0, 3)});
  EXPECT_FALSE(s.edits.contains(1));
}

TEST(SelectEdits, RangesInSeparatorsAreSkippedWithoutAnId) {
  auto s = run({diag(13, 17, "Starts in the break."), diag(10, 14, "Ends in the break."),
                with_fix(diag(14, 14, "Insert in the break."), {{{14, 14}, "x"}}),
                diag(15, 21, "Placed.")});
  EXPECT_EQ(s.skipped, 3u);
  ASSERT_EQ(s.edits.size(), 1u);
  // The placed comment gets id 1 although three diagnostics came before it: skipped ones must not
  // leave gaps in the numbering.
  EXPECT_EQ(s.edits.at(3), std::vector<RunEdit>{piece("Placed.", std::nullopt, 0, 6, 1)});
}

TEST(SelectEdits, EditsOutsideTheTextAreDroppedSilently) {
  // The text is 27 bytes long, so 20 to 99 runs past it, and 5 to 4 is reversed. The one valid
  // edit is still applied as if it stood alone.
  auto s = run({with_fix(diag(0, 3, "Two edits."), {{{20, 99}, "x"}, {{0, 3}, "A"}, {{5, 4}, "y"}})});
  EXPECT_EQ(s.skipped, 0u);
  EXPECT_EQ(s.edits.at(0), std::vector<RunEdit>{piece("Two edits.", "A", 0, 3, 1)});
  // Empty or out-of-range spans never become comments.
  auto none = run({diag(3, 3, "Empty."), diag(20, 99, "Outside.")});
  EXPECT_TRUE(none.edits.empty());
  EXPECT_EQ(none.skipped, 0u);
}

TEST(SelectEdits, IdsGoToFixesByPositionThenComments) {
  auto s = run({diag(15, 21, "Comment A."), with_fix(diag(9, 13, "Fix B."), {{{9, 13}, "top"}}),
                diag(0, 3, "Comment C."), with_fix(diag(0, 3, "Fix D."), {{{0, 3}, "A"}})},
               true, true, 5);
  // Fixes take ids first, by position: D at 0 gets 5 and B at 9 gets 6. Comments follow, also by
  // position, so C gets 7 and A gets 8 although A was given first.
  EXPECT_EQ(s.edits.at(0), (std::vector<RunEdit>{piece("Fix D.", "A", 0, 3, 5),
                                                 piece("Comment C.", std::nullopt, 0, 3, 7)}));
  EXPECT_EQ(s.edits.at(2), std::vector<RunEdit>{piece("Fix B.", "top", 0, 4, 6)});
  EXPECT_EQ(s.edits.at(3), std::vector<RunEdit>{piece("Comment A.", std::nullopt, 0, 6, 8)});
}

}  // namespace
}  // namespace brevix::docx
