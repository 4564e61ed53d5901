/*
 * Checks how text is cut into paragraphs, sentences and tokens, and how a sentence is recognised
 * as a citation. The tests are mostly tables of input and expected output, with positions compared
 * as half-open byte ranges into the text. Results are also checked against each other: the word
 * data stored in a sentence against tokenize, and the splitter and tokenizer against slower
 * reference versions of themselves. A change in what counts as a word or as a sentence end
 * therefore usually shows up in several tests at once.
 */
#include <gtest/gtest.h>

#include "brevix/core/document.h"
#include "segment.h"
#include "brevix/core/types.h"
#include "segment_reference.h"

namespace brevix::core {
namespace {

// Runs the splitter over the whole text as one block and turns each range back into its own
// string, so that the tables can list sentences as text instead of offsets.
std::vector<std::string> sentences_of(std::string_view text) {
  std::vector<std::string> out;
  for (const Sentence& s : split_sentences(text, {0, text.size()})) {
    out.emplace_back(slice(text, s.range));
  }
  return out;
}

TEST(SplitSentences, LegalProseCases) {
  struct Case {
    std::string text;
    std::vector<std::string> sentences;
  };
  // Several cases differ only in context. "1." at the start of a line is a list number and stays
  // with its item, while the "1." closing "See item 1." ends the sentence. A newline alone ends
  // nothing, and closing quotes or brackets after the stop belong to the sentence. "\xc3\x89" is a
  // separate literal from "cole" because a hex escape would take the "c" as a further digit.
  const std::vector<Case> cases = {
      {"The court erred. The record is clear.", {"The court erred.", "The record is clear."}},
      {"See Smith v. Jones, 550 U.S. 544 (2007). The rule applies.",
       {"See Smith v. Jones, 550 U.S. 544 (2007).", "The rule applies."}},
      {"Mr. Smith left.", {"Mr. Smith left."}},
      {"J. Smith left.", {"J. Smith left."}},
      {"Growth was 3.5 percent.", {"Growth was 3.5 percent."}},
      {"He filed on the 2nd. Then he left.", {"He filed on the 2nd. Then he left."}},
      {"1. Pay the fee.\n2. File the form.", {"1. Pay the fee.", "2. File the form."}},
      {"See item 1. The next item", {"See item 1.", "The next item"}},
      {"Wait... why?", {"Wait... why?"}},
      {"Stop! Go.", {"Stop!", "Go."}},
      {"He said \"stop.\" Then he left.", {"He said \"stop.\"", "Then he left."}},
      {"The end", {"The end"}},
      {"Done.   ", {"Done."}},
      {"Done.)", {"Done.)"}},
      {"(Cir. 1990) was cited. Next.", {"(Cir.", "1990) was cited.", "Next."}},
      {"   \n\t ", {}},
      {"", {}},
      {"One line\nstill the same sentence.", {"One line\nstill the same sentence."}},
      {"It ended. \u201cQuoted\u201d start.", {"It ended.", "\u201cQuoted\u201d start."}},
      {"Fed. R. Civ. P. 12 applies. Id. at 5.", {"Fed. R. Civ. P. 12 applies.", "Id. at 5."}},
      {"A. B. C.", {"A. B. C."}},
      {"Ends here. \xc3\x89" "cole starts.", {"Ends here.", "\xc3\x89" "cole starts."}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentences_of(c.text), c.sentences) << c.text;
}

TEST(SplitSentences, RangesAreAbsoluteInsideTheBlock) {
  // The block starts at byte 3, so "One." is 3 to 7 and "Two." is 8 to 12, counted from the start
  // of the text and not of the block. The first word of "Two." ends at 11, before the stop.
  std::string text = "xx One. Two.";
  auto s = split_sentences(text, {3, text.size()});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].range, (TextRange{3, 7}));
  EXPECT_EQ(s[1].range, (TextRange{8, 12}));
  EXPECT_EQ(s[1].first_word, (TextRange{8, 11}));
}

// A sentence keeps the count of its word and number tokens and the range of
// its first word token: what tokenize gives for the sentence.
TEST(SplitSentences, KeepsWordCountAndFirstWordOfItsTokens) {
  struct Case {
    std::string text;
    std::uint64_t words;
    std::string first_word;
  };
  // Numbers add to the count but are never the first word: "3 cats sat." has 3 words and starts
  // with "cats". With no word token at all, first_word must slice to an empty string, even when
  // the count is 2.
  for (const Case& c : std::vector<Case>{
           {"Hello, world!", 2, "Hello"},
           {"3 cats sat.", 3, "cats"},
           {"\xe2\x80\x94 12, 14.", 2, ""},
           {"\xe2\x80\x9c" "Don\xe2\x80\x99t\xe2\x80\x9d, she said.", 3, "Don\xe2\x80\x99t"},
           {"?!", 0, ""},
       }) {
    const auto s = split_sentences(c.text, {0, c.text.size()});
    ASSERT_EQ(s.size(), 1u) << c.text;
    EXPECT_EQ(s[0].words, c.words) << c.text;
    EXPECT_EQ(std::string(slice(c.text, s[0].first_word)), c.first_word) << c.text;
    std::uint64_t words = 0;
    // The comparison adds 1 for each word or number token and 0 for punctuation.
    for (const Token& t : tokenize(c.text, s[0].range)) words += t.kind != TokenKind::Punct;
    EXPECT_EQ(words, s[0].words) << c.text;
  }
}

// The byte-at-a-time paths give what the character-at-a-time reference
// gives, where ASCII meets longer characters: joiners, terminators and
// closers, white space and capitals beyond ASCII, and text cut mid-word.
TEST(SplitSentences, FastPathsAgreeWithTheReference) {
  const std::vector<std::string> texts = {
      "It ends. Then\xc2\xa0" "another! And? \xc3\x89tat fini. (Next) one.",
      "don\xe2\x80\x99t stop\xe2\x80\x99 here\xe2\x80\x99. \xe2\x80\x9cQuoted.\xe2\x80\x9d Next.",
      "Smith v. Jones, 550 U.S. 544. See Roe v. Wade. Id. at 5.",
      "a-\xc3\xa9 \xc3\xa9-a x'\xd9\xa3 1.\xd9\xa3 2,3.4. \xe2\x80\x83" "Em space.\xe2\x80\x83" "Next.",
      "End.\xe3\x80\x80\xe5\x90\x8c. \xce\x91" "lpha. \xd0\x96uk...!? Done",
      "'tis -x- -- \xe2\x80\x99\xe2\x80\x99 3d 4th. 1. Item\n2. Item",
      "\xf0\x9d\x90\x80\xf0\x9f\x98\x80. \xf0\x9d\x90\x80" "word. trailing   ",
      "", "   ", ".", "a", "\xe2\x80\x99",
  };
  for (const std::string& t : texts) {
    const TextRange whole{0, t.size()};
    const auto fast = split_sentences(t, whole);
    const auto ref = detail::split_sentences_reference(t, whole);
    // Stops here on a size mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(fast.size(), ref.size()) << t;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i], ref[i]) << t;
    }
    // Tokenizes the whole text and not each sentence, so the white space between sentences is
    // covered too.
    EXPECT_EQ(tokenize(t, whole), detail::tokenize_reference(t, whole)) << t;
  }
}

TEST(Citation, SignalsReportersAndCaseNames) {
  struct Case {
    std::string sentence;
    bool citation;
  };
  // A signal such as "See" is not enough without a case name, and it must be a whole word:
  // "Seesmith v. Jones" fails. An opening quote before the signal is skipped.
  for (const Case& c : std::vector<Case>{
           {"See Smith v. Jones, 550 U.S. 544 (2007).", true},
           {"\xe2\x80\x9cSee Smith v. Jones.", true},
           {"But see Doe v. Roe.", true},
           {"See also Doe vs. Roe.", true},
           {"Seesmith v. Jones", false},
           {"1 F.3d 2", false},
           {"See the contract.", false},
           {"Cf. Doe v. Roe.", true},
           {"The parties agree.", false},
       }) {
    EXPECT_EQ(is_citation_sentence(c.sentence), c.citation) << c.sentence;
  }
}

TEST(Tokenize, WordsNumbersAndPunctuation) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, TokenKind>> tokens;
  };
  using K = TokenKind;
  // Joiners count only between two characters they can join: the hyphen in "well- x" and the stop
  // in "1." become tokens of their own. A digit beyond ASCII continues a word but starts neither a
  // word nor a number, so alone it is Punct.
  const std::vector<Case> cases = {
      {"don't well-known", {{"don't", K::Word}, {"well-known", K::Word}}},
      {"well- x", {{"well", K::Word}, {"-", K::Punct}, {"x", K::Word}}},
      {"1,000.50", {{"1,000.50", K::Number}}},
      {"1.", {{"1", K::Number}, {".", K::Punct}}},
      {"U.S.", {{"U", K::Word}, {".", K::Punct}, {"S", K::Word}, {".", K::Punct}}},
      {"a\xe2\x80\x94" "b", {{"a", K::Word}, {"\xe2\x80\x94", K::Punct}, {"b", K::Word}}},
      {"3d", {{"3", K::Number}, {"d", K::Word}}},
      {"x\xd9\xa3 \xd9\xa3", {{"x\xd9\xa3", K::Word}, {"\xd9\xa3", K::Punct}}},
      {"it\xe2\x80\x99s", {{"it\xe2\x80\x99s", K::Word}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, TokenKind>> got;
    for (const Token& t : tokenize(c.text, {0, c.text.size()})) {
      got.emplace_back(std::string(slice(c.text, t.range)), t.kind);
    }
    EXPECT_EQ(got, c.tokens) << c.text;
  }
}

TEST(PlainBlocks, ParagraphsAreRunsOfNonBlankLines) {
  struct Case {
    std::string text;
    std::vector<TextRange> ranges;
  };
  // Ranges are trimmed only at their outer ends: in the fourth case the block starts at 2, after
  // the indent, but keeps the spaces before its inner newline. A CRLF pair counts as a line end,
  // so "a" is 0 to 1 without its "\r".
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"\n \n\t\n", {}},
           {"hello", {{0, 5}}},
           {"  hello  \nworld\n\nlast", {{2, 15}, {17, 21}}},
           {"a\r\n\r\nb\r\n", {{0, 1}, {5, 6}}},
           {"end\n", {{0, 3}}},
       }) {
    std::vector<TextRange> got;
    for (auto& [kind, range] : plain_blocks(c.text)) {
      EXPECT_EQ(kind, BlockKind::Paragraph);
      got.push_back(range);
    }
    EXPECT_EQ(got, c.ranges) << c.text;
  }
}

TEST(Parse, CodeBlocksHaveNoSentences) {
  // As a paragraph this text would give two sentences. As code, the block itself is kept and only
  // its sentence list is empty.
  std::string text = "Code. Here.";
  Document doc = parse(text, {{BlockKind::CodeBlock, {0, text.size()}}});
  ASSERT_EQ(doc.blocks.size(), 1u);
  EXPECT_TRUE(doc.blocks[0].sentences.empty());
}

}  // namespace
}  // namespace brevix::core
