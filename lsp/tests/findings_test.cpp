/*
 * Checks how lint findings become editor output: edits that insert a silencing directive, the
 * smallest edit between two texts, and the JSON and titles shown to the user. The silencing tests
 * work as a round trip: lint, build the edit, apply it with with_edit, then lint the result again.
 * Offsets in a ByteEdit count bytes of the text before the edit, with the end excluded.
 */
#include "brevix/lsp/findings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "brevix/core/lint.h"

namespace brevix::lsp {
namespace {

// Equal start and end make this a pure insertion. The edit must lie inside `text`, as
// std::string::replace throws when the start is past the end.
std::string with_edit(std::string_view text, const ByteEdit& e) {
  std::string out(text);
  out.replace(e.start, e.end - e.start, e.text);
  return out;
}

// Whether `rule` reports anything on the line holding `needle`.
bool reported_at(std::string_view text, bool markdown, std::string_view rule, std::string_view needle) {
  core::LintOptions o;
  o.markdown = markdown;
  const core::LintResult r = core::lint(text, o);
  const std::size_t at = text.find(needle);
  return std::any_of(r.diagnostics.begin(), r.diagnostics.end(), [&](const core::Diagnostic& d) {
    // The finding's span has to overlap or touch the needle's own bytes. In the plain text case
    // the needle covers 29..45 and the other "utilize" ends at 10, so 29 <= 10 fails and that
    // finding is not counted.
    return d.rule_id == rule && d.span.start <= at + needle.size() && at <= d.span.end;
  });
}

// The inserted directive silences the finding when the edited text is
// linted again, and leaves findings of other lines alone.
TEST(SilenceEdit, DirectiveSilencesTheFindingOnRelint) {
  const struct {
    const char* name;
    std::string text;
    bool markdown;
    std::string directive;  // the inserted text
  } cases[] = {
      {"Markdown, a paragraph's first line",
       "Intro line.\n\nWe utilize the data.\nWe utilize it again.\n", true,
       "<!-- brevix-disable-next-line core/prefer-short-words -->\n\n"},
      {"Markdown, inside a paragraph",
       "We utilize it again.\nThen we utilize the data.\n", true,
       "<!-- brevix-disable-next-line core/prefer-short-words -->\n"},
      {"Markdown, a list item's continuation keeps its indent",
       "- We utilize it again.\n  Then we utilize the data.\n", true,
       "  <!-- brevix-disable-next-line core/prefer-short-words -->\n"},
      {"plain text", "We utilize it again.\nThen we utilize the data.\n", false,
       "brevix-disable-next-line core/prefer-short-words\n"},
      {"plain text with CRLF", "We utilize it again.\r\nThen we utilize the data.\r\n", false,
       "brevix-disable-next-line core/prefer-short-words\r\n"},
  };
  for (const auto& c : cases) {
    const std::string needle = "utilize the data";
    // The rule must fire before the edit; otherwise its absence afterwards would prove nothing.
    ASSERT_TRUE(reported_at(c.text, c.markdown, "core/prefer-short-words", needle)) << c.name;
    const ByteEdit e = silence_edit(c.text, "core/prefer-short-words", c.text.find(needle), c.markdown, false);
    EXPECT_EQ(e.text, c.directive) << c.name;
    const std::string edited = with_edit(c.text, e);
    EXPECT_FALSE(reported_at(edited, c.markdown, "core/prefer-short-words", needle)) << c.name << "\n" << edited;
    // The second "utilize" guards against a directive that reaches further than its next line.
    EXPECT_TRUE(reported_at(edited, c.markdown, "core/prefer-short-words", "utilize it again")) << c.name;
  }
}

// With the last argument true the offset 2 no longer matters: the directive goes to byte 0,
// followed by an empty line.
TEST(SilenceEdit, WholeDocumentFindingIsSilencedForTheFile) {
  const ByteEdit md = silence_edit("text", "core/triad-overuse", 2, true, true);
  EXPECT_EQ(md.start, 0u);
  EXPECT_EQ(md.text, "<!-- brevix-disable-file core/triad-overuse -->\n\n");
  EXPECT_EQ(silence_edit("text", "core/triad-overuse", 2, false, true).text,
            "brevix-disable-file core/triad-overuse\n\n");
}

TEST(Difference, OneEditBetweenCommonEnds) {
  // Common bytes are taken from the front first, and the common end may not overlap them. For
  // "abab" to "ab" the front uses up both bytes of the result, leaving {2, 4, ""}; for the cat and
  // dog, 2 bytes match in front and 4 behind, so the end is 9 - 4 = 5.
  const struct {
    std::string before, after;
    ByteEdit edit;
  } cases[] = {
      {"same", "same", {4, 4, ""}},
      {"a cat sat", "a dog sat", {2, 5, "dog"}},
      {"abab", "ab", {2, 4, ""}},
      {"", "new", {0, 0, "new"}},
      // Differing only in the last byte of é/è: the edit takes the whole letter.
      {"caf\u00e9!", "caf\u00e8!", {3, 5, "\u00e8"}},
  };
  for (const auto& c : cases) {
    const ByteEdit e = difference(c.before, c.after);
    EXPECT_EQ(e.start, c.edit.start) << c.before;
    EXPECT_EQ(e.end, c.edit.end) << c.before;
    EXPECT_EQ(e.text, c.edit.text) << c.before;
    EXPECT_EQ(with_edit(c.before, e), c.after);
  }
}

TEST(Findings, DiagnosticFields) {
  core::Diagnostic d;
  d.rule_id = "core/prefer-short-words";
  d.severity = core::Severity::Suggestion;
  d.message = "\"utilize\" has a shorter form.";
  d.suggestion = "Use \"use\".";
  const nlohmann::json j = to_lsp_diagnostic(d, Range{{1, 2}, {1, 9}}, false);
  // The exact string can be compared because nlohmann::json keeps object keys sorted. Severity 3
  // is Information in the protocol.
  EXPECT_EQ(j.dump(),
            R"({"code":"core/prefer-short-words","message":"\"utilize\" has a shorter form. Use \"use\".",)"
            R"("range":{"end":{"character":9,"line":1},"start":{"character":2,"line":1}},"severity":3,"source":"brevix"})");
  EXPECT_EQ(diagnostic_message(d, true), "\"utilize\" has a shorter form. Use \"use\". (about the whole document)");
  // The title counts omitted findings too: 2 kept plus 1 omitted gives 3.
  core::LintResult r;
  r.stats.score = 74;
  r.diagnostics.resize(2);
  r.omitted = {{"core/no-semicolons", 1}};
  EXPECT_EQ(score_title(r), "Human-likeness 74/100 \u00b7 3 findings");
}

}  // namespace
}  // namespace brevix::lsp
