#include <gtest/gtest.h>

#include "brevix/core/document.h"
#include "brevix/core/scoring.h"
#include "report.h"

namespace brevix::cli {
namespace {

FileReport sample() {
  FileReport f;
  f.path = "docs/a b.md";
  f.text = "Intro line.\nIt is arguably <b>clear</b>, 100%.\n";
  core::Diagnostic d;
  d.rule_id = "core/no-hedging";
  d.severity = core::Severity::Warning;
  d.span = {18, 26};  // "arguably"
  d.message = "Drop \"arguably\": say it.";
  d.suggestion = "state the point";
  // The edit runs one byte past the span to take the following space too; otherwise the deletion
  // would leave two spaces. This is why SARIF's deletedRegion ends at column 16 while the
  // finding's region ends at 15.
  d.fix = core::Fix{{core::Edit{{18, 27}, ""}}, core::Applicability::MachineApplicable};
  core::Document doc = core::parse(f.text, core::plain_blocks(f.text));
  f.result = core::finalize(f.text, {d}, doc);
  return f;
}

// The word count takes in everything but punctuation, markup included: Intro, line, It, is,
// arguably, b, clear, b and 100 make 9.
TEST(TextReport, LineCaretSuggestionAndScore) {
  EXPECT_EQ(text_report(sample(), {}),
            "docs/a b.md:2:7: warning [core/no-hedging] Drop \"arguably\": say it.\n"
            " 2 | It is arguably <b>clear</b>, 100%.\n"
            "   |       ^^^^^^^^\n"
            "   = suggestion: state the point\n"
            "docs/a b.md: score 4/100 · 9 words · 2 sentences · 0 errors, 1 warning, 0 suggestions\n");
}

// Context is cut to 40 columns on each side of the span, and the span itself to 120. In the first
// case the caret line has 41 blanks: one for the leading ellipsis, 39 for the letters and one for
// the space. In the last case only 6 columns precede the span, so no leading ellipsis appears.
TEST(TextReport, LongLinesAreWindowedAroundTheSpan) {
  struct Case {
    std::string name;
    std::string text;
    core::TextRange span;
    std::string shown;  // the source line as shown
    std::string marks;  // the caret line after "   | "
  };
  const std::string e = "\xc3\xa9";  // é: two bytes, one column
  // The std::string fill constructor repeats a single char, so a two-byte character needs this
  // helper.
  auto rep = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Spans count bytes while marks count columns: 50001 two-byte characters and a space put
  // "target" at byte 100003, yet its carets start after 41 columns as in the first case.
  const std::vector<Case> cases = {
      {"long line", std::string(200, 'a') + " target " + std::string(200, 'b'), {201, 207},
       "…" + std::string(39, 'a') + " target " + std::string(39, 'b') + "…", std::string(41, ' ') + "^^^^^^"},
      // Only a window of a huge line is measured; its edges fall inside
      // two-byte characters and must snap to whole ones.
      {"huge line", rep(e, 50001) + " target " + rep(e, 50000), {100003, 100009},
       "…" + rep(e, 39) + " target " + rep(e, 39) + "…", std::string(41, ' ') + "^^^^^^"},
      {"long span", "Intro " + std::string(300, 'x') + " end", {6, 306},
       "Intro " + std::string(120, 'x') + "…", "      " + std::string(120, '^')},
  };
  for (const Case& c : cases) {
    FileReport f;
    f.path = "long.txt";
    f.text = c.text;
    core::Diagnostic d;
    d.rule_id = "core/x";
    d.span = c.span;
    d.message = "m";
    core::Document doc = core::parse(f.text, core::plain_blocks(f.text));
    f.result = core::finalize(f.text, {d}, doc);
    const std::string out = text_report(f, {});
    // The newlines in the searched string pin the end of both lines, so text or carets beyond the
    // expected window fail the test. The failure message is capped because a broken window could
    // print a huge line.
    EXPECT_NE(out.find(" 1 | " + c.shown + "\n   | " + c.marks + "\n"), std::string::npos)
        << c.name << "\n" << out.substr(0, 2000);
  }
}

TEST(TextReport, CaretsCountTerminalColumnsAndControlsAreShownAsPictures) {
  FileReport f;
  f.path = "w.txt";
  // ESC [2J would clear the screen; CJK takes two columns; the combining
  // acute takes none; a tab stays a tab.
  f.text = "\x1b[2J \u65E5\u672C e\u0301\ttarget \u65E5\u672C.\n";
  core::Diagnostic d;
  d.rule_id = "core/x";
  // Offsets are searched for because the characters before them vary in byte length. The first
  // full stop is the one ending the text, so the span stops just before it.
  d.span = {f.text.find("target"), f.text.find(".")};  // "target 日本"
  d.message = "m";
  core::Document doc = core::parse(f.text, core::plain_blocks(f.text));
  f.result = core::finalize(f.text, {d}, doc);
  const std::string out = text_report(f, {});
  // Before the tab come 11 columns: 4 for the shown escape sequence, 1 space, 4 for two wide
  // characters, 1 space and 1 for the accented e. The tab is repeated in the caret line so both
  // lines reach the same tab stop. The span takes 7 columns for "target " and 4 for the wide pair,
  // hence 11 carets.
  EXPECT_NE(out.find(" 1 | \u241B[2J \u65E5\u672C e\u0301\ttarget \u65E5\u672C.\n"
                     "   |            \t^^^^^^^^^^^\n"),
            std::string::npos)
      << out;
}

// Comma and colon delimit properties, so they are escaped in the path but stay literal in the
// message, where percent and newline are escaped. The suggestion follows the message after a
// space, and nothing is added once it is reset.
TEST(Github, EscapesPropertiesAndMessages) {
  EXPECT_EQ(github_report({sample()}),
            "::warning file=docs/a b.md,line=2,col=7,endLine=2,endColumn=15,title=core/no-hedging::"
            "Drop \"arguably\": say it. state the point\n");
  FileReport f = sample();
  f.path = "a,b:c.md";
  f.result.diagnostics[0].message = "100% sure\nreally";
  f.result.diagnostics[0].suggestion.reset();
  EXPECT_EQ(github_report({f}),
            "::warning file=a%2Cb%3Ac.md,line=2,col=7,endLine=2,endColumn=15,title=core/no-hedging::"
            "100%25 sure%0Areally\n");
}

TEST(Checkstyle, EscapesXml) {
  EXPECT_EQ(checkstyle_report({sample()}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<checkstyle version=\"4.3\">\n"
            "<file name=\"docs/a b.md\">\n"
            "<error line=\"2\" column=\"7\" severity=\"warning\" message=\"Drop &quot;arguably&quot;: "
            "say it. state the point\" source=\"brevix.core/no-hedging\"/>\n"
            "</file>\n</checkstyle>\n");
}

// A relative path stays a relative URI with its space percent-encoded. Columns are declared as
// UTF-16 code units, which equal bytes here because the sample is ASCII.
TEST(Sarif, RegionsFixesAndEncodedUris) {
  std::string s = sarif_report({sample()}, {}, {});
  for (const char* part : {
           R"("version":"2.1.0")", R"("columnKind":"utf16CodeUnits")",
           R"("artifactLocation":{"uri":"docs/a%20b.md"})",
           R"("region":{"startLine":2,"startColumn":7,"endLine":2,"endColumn":15,"snippet":{"text":"arguably"}})",
           R"("deletedRegion":{"startLine":2,"startColumn":7,"endLine":2,"endColumn":16},"insertedContent":{"text":""})",
           R"("level":"warning")", R"("invocations":[{"executionSuccessful":true}])",
       }) {
    EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
  }
}

// The finding's rule is listed second so that ruleIndex must be 1, which a reporter always writing
// 0 would fail. An absolute path becomes a file URI, and one input error turns executionSuccessful
// to false.
TEST(Sarif, ListsTheRunsRulesAndReportsInputErrors) {
  core::RuleMeta other, hedging;
  other.id = "core/other";
  other.description = "Other";
  other.docs = "https://x/other";
  hedging.id = "core/no-hedging";
  hedging.description = "Hedges";
  hedging.docs = "https://x/h";
  hedging.severity = core::Severity::Error;  // as overridden for the run
  FileReport f = sample();
  f.path = "/abs/dir/a.md";
  std::string s = sarif_report({f}, {other, hedging}, {{"bad.txt", "bad.txt is not valid UTF-8 (byte 3)"}});
  // The last three literals join into one fragment. One of them uses the x delimiter because its
  // text contains a closing parenthesis followed by a quote, which would end a plain raw string
  // early.
  for (const char* part : {
           R"("rules":[{"id":"core/other","shortDescription":{"text":"Other"},"helpUri":"https://x/other",)",
           R"({"id":"core/no-hedging","shortDescription":{"text":"Hedges"},"helpUri":"https://x/h","defaultConfiguration":{"level":"error"})",
           R"("ruleId":"core/no-hedging","ruleIndex":1,)",
           R"("artifactLocation":{"uri":"file:///abs/dir/a.md"})",
           R"("invocations":[{"executionSuccessful":false,"toolExecutionNotifications":[{"level":"error",)"
           R"x("message":{"text":"bad.txt is not valid UTF-8 (byte 3)"},)x"
           R"("locations":[{"physicalLocation":{"artifactLocation":{"uri":"bad.txt"}}}]}]}])",
       }) {
    EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
  }
}

// The first check proves that the sample does yield fixes, so their absence in the second comes
// from the extracted flag alone.
TEST(Sarif, NoFixesForTextExtractedFromWordDocuments) {
  FileReport f = sample();
  EXPECT_NE(sarif_report({f}, {}, {}).find(R"("fixes")"), std::string::npos);
  f.extracted = true;
  EXPECT_EQ(sarif_report({f}, {}, {}).find(R"("fixes")"), std::string::npos);
}

// An input error has no position, so the annotation carries only the file property. The same path
// is escaped there and left as written in the message.
TEST(Github, InputErrorsAreAnnotatedOnTheirFile) {
  EXPECT_EQ(github_error({"a,b.txt", "a,b.txt is not valid UTF-8 (byte 3); save it as UTF-8"}),
            "::error file=a%2Cb.txt::a,b.txt is not valid UTF-8 (byte 3); save it as UTF-8\n");
}

}  // namespace
}  // namespace brevix::cli
