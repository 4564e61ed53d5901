/*
 * Pins the exact JSON text written for lint results, byte for byte, including key order, omitted
 * optional keys, float form and string escapes. Most tests build a `LintResult` by hand and
 * compare `to_json` with a literal. The streaming forms, `write_json` with a callback and
 * `JsonPieces` pulled one piece at a time, must join to that same text. A last test covers the
 * reading of severity names.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "brevix/core/json_writer.h"
#include "brevix/core/types.h"

namespace brevix::core {
namespace {

// Severity, tier, intent and excerpt keep their defaults, so the "bare" case below also pins
// those: warning, static, detection and an empty excerpt that is still written.
Diagnostic bare(std::string id, TextRange span) {
  Diagnostic d;
  d.rule_id = std::move(id);
  d.span = span;
  d.message = "msg";
  d.line = 1;
  d.column = 1;
  return d;
}

TEST(JsonWriter, EmptyResultHasNoOptionalKeys) {
  LintResult r;
  EXPECT_EQ(to_json(r), R"({"diagnostics":[],"stats":{"wordCount":0,"sentenceCount":0,"score":100}})");
}

TEST(JsonWriter, DiagnosticOptionalsAreLeftOutOrWrittenInOrder) {
  struct Case {
    const char* name;
    Diagnostic d;
    const char* json;
  };
  Diagnostic full = bare("core/x", {3, 7});
  full.severity = Severity::Error;
  full.tier = Tier::Inferential;
  full.intent = Intent::Style;
  full.end_line = 2;
  full.end_column = 4;
  full.excerpt = "a \"q\"\n";
  full.suggestion = "s";
  full.weight = 3;
  // Must be written as a float: widened to double first, 0.1f would need many more digits to
  // round-trip than "0.1".
  full.confidence = 0.1f;
  // The two edits cover both extremes: an empty replacement, which deletes 3 to 7, and an empty
  // range at 9, which inserts. Both empty values must still be written out.
  full.fix = Fix{{Edit{{3, 7}, ""}, Edit{{9, 9}, "ins"}}, Applicability::MaybeIncorrect};
  std::vector<Case> cases = {
      {"bare", bare("core/a", {0, 1}),
       R"({"ruleId":"core/a","severity":"warning","tier":"static","intent":"detection","span":{"start":0,"end":1},"message":"msg","line":1,"column":1,"excerpt":""})"},
      {"full", full,
       R"({"ruleId":"core/x","severity":"error","tier":"inferential","intent":"style","span":{"start":3,"end":7},"message":"msg","line":1,"column":1,"endLine":2,"endColumn":4,"excerpt":"a \"q\"\n","suggestion":"s","weight":3,"confidence":0.1,"fix":{"edits":[{"range":{"start":3,"end":7},"replacement":""},{"range":{"start":9,"end":9},"replacement":"ins"}],"applicability":"maybe-incorrect"}})"},
  };
  for (const Case& c : cases) {
    LintResult r;
    r.diagnostics.push_back(c.d);
    std::string expected = std::string(R"({"diagnostics":[)") + c.json +
                           R"(],"stats":{"wordCount":0,"sentenceCount":0,"score":100}})";
    EXPECT_EQ(to_json(r), expected) << c.name;
  }
}

TEST(JsonWriter, FloatsUseShortestRoundTripForm) {
  struct Case {
    float f;
    const char* text;
  };
  // The form is the shortest text that reads back as the same float. 1.0 loses its decimal point,
  // 0.33333334 needs all eight digits, and 1e-7 gets a two-digit exponent.
  for (const Case& c : std::vector<Case>{{0.1f, "0.1"}, {1.0f, "1"}, {0.3f, "0.3"},
                                          {1e-7f, "1e-07"}, {16777216.0f, "16777216"},
                                          {0.33333334f, "0.33333334"}}) {
    JsonWriter w;
    w.value(c.f);
    EXPECT_EQ(w.str(), c.text);
  }
}

TEST(JsonWriter, StringsEscapeControlsAndKeepUtf8) {
  JsonWriter w;
  w.value(std::string_view("caf\xc3\xa9 \xf0\x9f\x98\x80 \"\\\t\x01", 15));
  EXPECT_EQ(w.str(), "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \\\"\\\\\\t\\u0001\"");
}

TEST(JsonWriter, JudgeStatsWrittenWhenPresent) {
  LintResult r;
  // A default `JudgeStats` is enough to bring the key in, with its zero counts written. The unset
  // first failure gets no key.
  r.judge = JudgeStats{};
  r.judge->hallucinated["core/a"] = 2;
  EXPECT_EQ(to_json(r),
            R"({"diagnostics":[],"stats":{"wordCount":0,"sentenceCount":0,"score":100},"judge":{"chunks":0,"cacheHits":0,"chunksFailed":0,"grounded":0,"hallucinated":{"core/a":2}}})");
}

TEST(JsonWriter, WrittenInPiecesIsTheSameJson) {
  // Empty, with judge stats, and large enough to come in several pieces.
  LintResult empty;
  LintResult judged;
  judged.judge = JudgeStats{};
  judged.judge->first_failure = "timeout";
  LintResult large;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    Diagnostic d = bare("core/x", {i, i + 1});
    // Every excerpt ends in a three-byte character and a quote that needs escaping, so the pieces
    // are cut from text where both are frequent.
    d.excerpt = std::string(40, 'a' + i % 26) + "\xe2\x80\x9c\"";
    large.diagnostics.push_back(d);
  }
  for (const LintResult* r : {&empty, &judged, &large}) {
    std::string joined;
    std::size_t pieces = 0;
    write_json(*r, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
      ++pieces;
    });
    EXPECT_EQ(joined, to_json(*r));
    if (r == &large) {
      // Without this the large case could come out in one or two pieces and prove little about
      // joining.
      EXPECT_GT(pieces, 2u);
    }
    // Asked for one at a time, the same pieces.
    JsonPieces one_by_one(*r);
    std::string asked;
    std::size_t asked_pieces = 0;
    // `next` appends to its argument, so the piece has to be cleared each round or earlier text
    // would be added again.
    for (std::string piece; one_by_one.next(piece); piece.clear()) {
      asked += piece;
      ++asked_pieces;
    }
    EXPECT_EQ(asked, joined);
    EXPECT_EQ(asked_pieces, pieces);
    std::string after;
    // Once exhausted, `next` keeps returning false and leaves its argument untouched.
    EXPECT_FALSE(one_by_one.next(after));
    EXPECT_EQ(after, "");
  }
}

TEST(JsonWriter, OmittedFindingsOnlyWhenAskedFor) {
  LintResult r;
  r.diagnostics.push_back(bare("core/a", {0, 1}));
  r.omitted = {{"core/a", 12}, {"core/b", 1}};
  const std::string plain = to_json(r);
  EXPECT_EQ(plain.find("omitted"), std::string::npos);
  JsonPieces pieces(r, JsonForm{.omitted = true});
  std::string with;
  // The empty body is enough: each call appends, so `with` gathers the whole document.
  while (pieces.next(with)) {
  }
  // Drops the closing brace of the plain form and adds the new key before closing again, which
  // pins "omitted" as the last key.
  EXPECT_EQ(with, plain.substr(0, plain.size() - 1) +
                      R"(,"omitted":[{"ruleId":"core/a","count":12},{"ruleId":"core/b","count":1}]})");
  // Nothing left out: the plain form.
  r.omitted.clear();
  JsonPieces none(r, JsonForm{.omitted = true});
  std::string without;
  while (none.next(without)) {
  }
  EXPECT_EQ(without, plain);
}

// "info" is a second name for Suggestion. Matching is case-sensitive, and an unknown name gives no
// value rather than a default.
TEST(Severity, ReadsFourNamesExactly) {
  EXPECT_EQ(parse_severity("error"), Severity::Error);
  EXPECT_EQ(parse_severity("warning"), Severity::Warning);
  EXPECT_EQ(parse_severity("suggestion"), Severity::Suggestion);
  EXPECT_EQ(parse_severity("info"), Severity::Suggestion);
  EXPECT_EQ(parse_severity("Info"), std::nullopt);
  EXPECT_EQ(parse_severity("ERROR"), std::nullopt);
}

}  // namespace
}  // namespace brevix::core
