#include <gtest/gtest.h>

#include "brevix/core/document.h"
#include "brevix/core/lint.h"
#include "brevix/core/regex.h"
#include "brevix/core/scoring.h"
#include "brevix/core/text.h"

namespace brevix::core {
namespace {

TEST(Score, WeightedFindingsPerThousandWords) {
  struct Case {
    double weighted;
    std::uint64_t words;
    std::int32_t score;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, 100}, {0, 5000, 100},  // nothing counted
           {3, 100, 74},                 // one warning in 100 words
           {5, 100, 61},                 // one error in 100 words
           {5, 10, 1},                   // one error in 10 words
           {15, 1000, 86},               // three errors in 1000 words
           {1, 1000, 99},                // one suggestion in 1000 words
           {5, 0, 0},                    // no words: scored against one word
       }) {
    EXPECT_EQ(score(c.weighted, c.words), c.score) << c.weighted << " / " << c.words;
  }
}

Diagnostic finding(TextRange span, Severity s = Severity::Warning, Intent i = Intent::Detection) {
  Diagnostic d;
  d.rule_id = "core/t";
  d.span = span;
  d.severity = s;
  d.intent = i;
  return d;
}

TEST(Finalize, SortsStablyAndLocatesInUtf16Units) {
  // "ab\n" + emoji + "x\r\n" + "é y"
  std::string text = "ab\n\xf0\x9f\x98\x80x\r\n\xc3\xa9 y";
  Document doc = parse(text, plain_blocks(text));
  std::vector<Diagnostic> ds = {
      finding({7, 8}),   // "x", after the emoji
      finding({0, 0}),   // offset 0
      finding({3, 3}),   // just after "\n"
      finding({13, 14}), // "y", after é
      finding({0, 2}),   // ends at "\n"
      finding({0, 3}),   // ends just after "\n"
  };
  ds[1].message = "first";
  ds.push_back(finding({0, 0}));
  ds.back().message = "second";
  LintResult r = finalize(text, ds, doc);
  struct Want {
    TextRange span;
    std::uint64_t line, column, end_line, end_column;
    std::string excerpt;
  };
  std::vector<Want> want = {
      {{0, 0}, 1, 1, 1, 1, "ab"},
      {{0, 0}, 1, 1, 1, 1, "ab"},
      {{0, 2}, 1, 1, 1, 3, "ab"},
      {{0, 3}, 1, 1, 2, 1, "ab"},
      {{3, 3}, 2, 1, 2, 1, "\xf0\x9f\x98\x80x"},
      {{7, 8}, 2, 3, 2, 4, "\xf0\x9f\x98\x80x"},
      {{13, 14}, 3, 3, 3, 4, "\xc3\xa9 y"},
  };
  ASSERT_EQ(r.diagnostics.size(), want.size());
  EXPECT_EQ(r.diagnostics[0].message, "first");
  EXPECT_EQ(r.diagnostics[1].message, "second");
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Diagnostic& d = r.diagnostics[i];
    EXPECT_EQ(d.span, want[i].span) << i;
    EXPECT_EQ(d.line, want[i].line) << i;
    EXPECT_EQ(d.column, want[i].column) << i;
    EXPECT_EQ(d.end_line, want[i].end_line) << i;
    EXPECT_EQ(d.end_column, want[i].end_column) << i;
    EXPECT_EQ(d.excerpt, want[i].excerpt) << i;
  }
}

// Columns are counted on from the previous finding on the same line; they
// must equal location() for findings anywhere: several on one line, spans
// ending on a later line, astral characters, tabs and CRLF ends.
TEST(Finalize, PositionsOfManyFindingsEqualLocation) {
  const std::string text =
      "a\tb \xf0\x9f\x98\x80" "c\r\nd\xc3\xa9\n\n  e\xe2\x80\x94" "f g\n\xf0\x9f\x98\x80";
  std::vector<std::uint64_t> bounds;
  for (std::uint64_t i = 0; i <= text.size(); ++i) {
    if (is_char_boundary(text, i)) bounds.push_back(i);
  }
  std::vector<Diagnostic> ds;
  for (std::size_t a = 0; a < bounds.size(); ++a) {
    for (std::size_t b = a; b < bounds.size(); b += 3) ds.push_back(finding({bounds[a], bounds[b]}));
  }
  const std::vector<std::uint64_t> starts = line_starts(text);
  const LintResult r = finalize(text, ds, parse(text, plain_blocks(text)));
  ASSERT_EQ(r.diagnostics.size(), ds.size());
  for (const Diagnostic& d : r.diagnostics) {
    const auto [line, column] = location(text, starts, d.span.start);
    const auto [end_line, end_column] = location(text, starts, d.span.end);
    EXPECT_EQ(std::make_pair(d.line, d.column), std::make_pair(line, column)) << d.span.start;
    EXPECT_EQ(std::make_pair(*d.end_line, *d.end_column), std::make_pair(end_line, end_column))
        << d.span.start << "-" << d.span.end;
  }
}

// The excerpt is the finding's trimmed line; a line past 4096 bytes gives a
// window of about 1 KB around the finding instead, cut on characters and
// marked with "…", so that every finding on a huge line does not copy it all.
TEST(Finalize, ExcerptsOfHugeLinesAreWindows) {
  const std::string e = "\xc3\xa9";  // two bytes
  std::string huge;
  for (int i = 0; i < 3000; ++i) huge += e;
  const std::string text = "  short line  \n" + huge + "MARK" + huge + "\n";
  const std::uint64_t mark = text.find("MARK");
  const LintResult r = finalize(
      text, {finding({2, 7}), finding({mark, mark + 4}), finding({16, 18})}, parse(text, plain_blocks(text)));
  ASSERT_EQ(r.diagnostics.size(), 3u);
  EXPECT_EQ(r.diagnostics[0].excerpt, "short line");
  for (const Diagnostic* d : {&r.diagnostics[1], &r.diagnostics[2]}) {
    EXPECT_TRUE(is_valid_utf8(d->excerpt));
    EXPECT_LE(d->excerpt.size(), 1024u + 6);
  }
  const std::string& middle = r.diagnostics[2].excerpt;
  EXPECT_TRUE(middle.starts_with("\xe2\x80\xa6") && middle.ends_with("\xe2\x80\xa6")) << middle;
  EXPECT_NE(middle.find("MARK"), std::string::npos);
  const std::string& first = r.diagnostics[1].excerpt;  // at the line's start
  EXPECT_TRUE(first.starts_with(e) && first.ends_with("\xe2\x80\xa6"));
}

// Excerpts made one at a time (for a run linted without them) are the ones
// finalize gives, at every offset, asked in text order or not; and the JSON
// written with the text is the JSON of the result that has them.
TEST(Excerpts, AgreeWithFinalizeAtEveryOffset) {
  std::string long_line;
  for (int i = 0; i < 900; ++i) long_line += "w\xc3\xa9 ; ";  // 6 bytes, a character across
  const std::vector<std::string> texts = {
      "",
      "\n\n",
      "  one line  ",
      "first\n\n  second \r\n\tthird\n",
      "head\n" + long_line + "\n" + long_line + long_line + "\ntail",
      long_line,
  };
  for (const std::string& text : texts) {
    std::vector<Diagnostic> all;
    for (std::uint64_t at = 0; at <= text.size(); ++at) {
      if (is_char_boundary(text, at)) all.push_back(finding({at, at}));
    }
    const LintResult r = finalize(text, all, parse(text, plain_blocks(text)));
    Excerpts forward(text);
    for (const Diagnostic& d : r.diagnostics) ASSERT_EQ(forward.at(d.span.start), d.excerpt) << d.span.start;
    Excerpts backward(text);
    for (auto d = r.diagnostics.rbegin(); d != r.diagnostics.rend(); ++d) {
      ASSERT_EQ(backward.at(d->span.start), d->excerpt) << d->span.start;
    }
    LintResult bare = r;
    for (Diagnostic& d : bare.diagnostics) d.excerpt.clear();
    EXPECT_EQ(to_json(bare, text), to_json(r));
    std::string written;
    write_json(bare, text, [&](std::string_view piece) { written += piece; });
    EXPECT_EQ(written, to_json(r));
  }
}

// Linted without excerpts, a result differs from the default only in them:
// written with its text, it is the same JSON, capped or not.
TEST(Excerpts, LintWithoutThemWritesTheSameJson) {
  std::string text = "We delve into it; honestly, it is very unique.\n\n";
  for (int i = 0; i < 2000; ++i) text += "delve; ";
  text += "\n\nIn conclusion, the Licensee shall utilize the Software.\n";
  for (const std::optional<std::uint64_t> cap : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{5}}) {
    LintOptions options;
    options.max_findings_per_rule = cap;
    const LintResult with = lint(text, options);
    options.excerpts = false;
    const LintResult without = lint(text, options);
    ASSERT_GT(with.diagnostics.size(), 10u);
    for (const Diagnostic& d : without.diagnostics) ASSERT_TRUE(d.excerpt.empty());
    EXPECT_EQ(to_json(without, text), to_json(with));
    EXPECT_EQ(without.omitted, with.omitted);
  }
}

TEST(Finalize, StyleFindingsDoNotCountAndWeightsMultiply) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "word ";
  Document doc = parse(text, plain_blocks(text));
  EXPECT_EQ(finalize(text, {finding({0, 4}, Severity::Error, Intent::Style)}, doc).stats.score, 100);
  Diagnostic weighted = finding({0, 4}, Severity::Suggestion);
  weighted.weight = 3;  // weighs as much as one warning
  EXPECT_EQ(finalize(text, {weighted}, doc).stats.score, 74);
  LintResult r = finalize(text, {}, doc);
  EXPECT_EQ(r.stats.word_count, 100u);
  EXPECT_EQ(r.stats.sentence_count, 1u);
}

TEST(WordCount, ContractionsCompoundsNumbersAndCode) {
  struct Case {
    std::string text;
    std::vector<BlockSpan> blocks;
    std::uint64_t words;
  };
  const std::string code = "```\nfn main() {}\n```";
  for (const Case& c : std::vector<Case>{
           {"don't it\xe2\x80\x99s well-known 42", {}, 4},
           {"", {}, 0},
           {"caf\xc3\xa9 na\xc3\xafve", {}, 2},
           {code, {{BlockKind::CodeBlock, {0, code.size()}}}, 0},
       }) {
    Document doc = parse(c.text, c.blocks);
    EXPECT_EQ(word_count(c.text, doc), c.words) << c.text;
  }
}

// The counter scans characters instead of running the word pattern; on text
// full of apostrophes, hyphens, underscores, marks and non-Latin scripts it
// must count exactly the pattern's matches.
TEST(WordCount, AgreesWithTheWordPattern) {
  const Regex word = Regex::compile_or_die("\\b[\\w'\u2019-]+\\b", "word pattern");
  for (std::string text : {
           "'tis the rock-'n'-roll era", "--- - '' \u2019\u2019 -'-", "foo-bar- -baz 'q' x'",
           "snake_case __init__ _", "x\u00b2 \u00bd 3.14 1,000 \u0661\u0662", "e\u0301t\u00e9 cafe\u0301",
           "\u65e5\u672c\u8a9e\u3002\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0928\u092e\u0938\u094d\u0924\u0947",
           "\U0001F642word \U0001D400\U0001D401 a\u200db", "a-'-b -'x'- \u2019twas\u2019", "",
       }) {
    std::uint64_t expected = 0;
    word.for_each_span(text, 0, [&](Span) { return ++expected, true; });
    EXPECT_EQ(word_count(text, parse(text, plain_blocks(text))), expected) << text;
  }
}

}  // namespace
}  // namespace brevix::core
