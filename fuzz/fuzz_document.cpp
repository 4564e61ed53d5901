// Drives plain_blocks, parse, split_sentences and finalize on arbitrary text
// and checks the document invariants: every range inside the text and on
// character boundaries, blocks and sentences non-overlapping and in order,
// sentences non-empty and starting with a non-white character, tokens inside
// their sentence; the segmenter's fast paths against its reference.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brevix/core/document.h"
#include "brevix/core/regex.h"
#include "brevix/core/scoring.h"
#include "segment.h"
#include "brevix/core/text.h"
#include "fuzz_util.h"
#include "segment_reference.h"

using namespace brevix::core;

using brevix::fuzz::check;
using brevix::fuzz::check_range;
using brevix::fuzz::to_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = to_utf8(data, size);
  Document doc = parse(text, plain_blocks(text));
  std::uint64_t last_block_end = 0;
  for (const Block& b : doc.blocks) {
    check_range(text, b.range, "block range off the text or a character boundary");
    check(b.range.start >= last_block_end && !b.range.empty(), "blocks overlap or empty");
    last_block_end = b.range.end;
    // The fast paths of the segmenter agree with the reference.
    const auto ref = detail::split_sentences_reference(text, b.range);
    check(ref.size() == b.sentences.size(), "sentence count differs from the reference");
    for (std::size_t i = 0; i < ref.size(); ++i) {
      check(ref[i] == b.sentences[i], "sentence differs from the reference");
    }
    check(tokenize(text, b.range) == detail::tokenize_reference(text, b.range),
          "tokens differ from the reference");
    std::uint64_t last_sentence_end = b.range.start;
    for (const Sentence& s : b.sentences) {
      check_range(text, s.range, "sentence range off the text or a character boundary");
      check(!s.range.empty(), "empty sentence");
      check(s.range.start >= last_sentence_end && s.range.end <= b.range.end, "sentence overlap");
      check(!is_white_space(decode_utf8(text, s.range.start).cp), "sentence starts with space");
      last_sentence_end = s.range.end;
      std::uint64_t last_token_end = s.range.start;
      for (const Token& t : tokenize(text, s.range)) {
        check_range(text, t.range, "token range off the text or a character boundary");
        check(!t.range.empty() && t.range.start >= last_token_end && t.range.end <= s.range.end,
              "token outside its sentence");
        last_token_end = t.range.end;
      }
    }
  }
  // A finding on every sentence must locate and score without trouble.
  std::vector<Diagnostic> ds;
  for (const Block& b : doc.blocks) {
    for (const Sentence& s : b.sentences) {
      Diagnostic d;
      d.rule_id = "fuzz/x";
      d.span = s.range;
      ds.push_back(d);
    }
  }
  LintResult r = finalize(text, std::move(ds), doc);
  check(r.stats.score >= 0 && r.stats.score <= 100, "score out of range");
  const std::vector<std::uint64_t> starts = line_starts(text);
  for (const Diagnostic& d : r.diagnostics) {
    const auto [line, column] = location(text, starts, d.span.start);
    const auto [end_line, end_column] = location(text, starts, d.span.end);
    check(d.line == line && d.column == column && d.end_line == end_line &&
              d.end_column == end_column,
          "finding position differs from location()");
    check(is_valid_utf8(d.excerpt), "excerpt is not UTF-8");
  }
  // The word counter is a hand-written scan; the word pattern defines it
  // (plain text has no code blocks, so every match counts).
  static const Regex word = Regex::compile_or_die("\\b[\\w'\u2019-]+\\b", "word pattern");
  std::uint64_t words = 0;
  word.for_each_span(text, 0, [&](Span) { return ++words, true; });
  check(r.stats.word_count == words, "word count differs from the word pattern");
  return 0;
}
