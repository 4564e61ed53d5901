// The document model: the linted text cut into blocks, sentences and tokens,
// every piece carrying its byte range into the whole text.
//
// A Document holds no copy of the text; every consumer is given the text
// beside it. It owns its blocks and sentences and lives for one lint run.
// Blocks do not overlap and come in text order; sentences lie inside their
// block. Tokens are not stored: a sentence keeps what the rules read of them
// on every run (its word count and first word), and `tokenize` gives the
// tokens themselves to the few checks that walk them. Stored, they took five
// times the text's size in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/types.h"

namespace brevix::core {

enum class BlockKind : std::uint8_t {
  Paragraph = 0,   // running text outside list items and quotes
  Heading = 1,
  ListItem = 2,    // innermost container is a list item
  BlockQuote = 3,  // innermost container is a block quote
  CodeBlock = 4,   // fenced or indented code, whole; never split into sentences
};

enum class TokenKind : std::uint8_t { Word = 0, Number = 1, Punct = 2 };

struct Token {
  TextRange range;
  TokenKind kind = TokenKind::Word;
  friend bool operator==(const Token&, const Token&) = default;
};

struct Sentence {
  TextRange range;
  TextRange first_word;     // its first Word token; empty when it has none
  std::uint64_t words = 0;  // its tokens that are not punctuation
  bool is_citation = false;
  friend bool operator==(const Sentence&, const Sentence&) = default;
};

struct Block {
  std::vector<Sentence> sentences;  // empty for a CodeBlock
  TextRange range;
  BlockKind kind = BlockKind::Paragraph;
};

struct Document {
  std::vector<Block> blocks;
};

using BlockSpan = std::pair<BlockKind, TextRange>;

// A number a word processor shows before a paragraph without storing it in
// the text, such as Word's automatic list numbering: `at` is where the
// paragraph starts in the linted text, `label` the number as shown ("4.2.",
// "(b)", "IV."). Only the structure engine reads these; the text and every
// offset stay as extracted.
struct ListLabel {
  std::uint64_t at = 0;
  std::string label;
  friend bool operator==(const ListLabel&, const ListLabel&) = default;
};

// Builds the document: one block per pair, in order; every block but a
// CodeBlock is split into sentences.
Document parse(std::string_view text, std::vector<BlockSpan> spans);

// Tokens of `range` of `text` (a sentence's range, usually) with absolute
// offsets, in text order: words (letters and digits, joined by an inner
// apostrophe, right single quote or hyphen), numbers (digits with inner "." or ","), and
// every other non-white character as punctuation on its own. `append_tokens`
// adds them to `out`, so a caller walking many sentences reuses one buffer.
std::vector<Token> tokenize(std::string_view text, TextRange range);
void append_tokens(std::string_view text, TextRange range, std::vector<Token>& out);

// Paragraphs of a plain text: runs of consecutive non-blank lines, each from
// its first to just after its last non-white character.
std::vector<BlockSpan> plain_blocks(std::string_view text);

// Prose blocks of a Markdown text (CommonMark with pipe tables): paragraphs,
// headings, list-item and block-quote text, and whole code blocks. Tables,
// HTML blocks and thematic breaks give no block. Never fails.
std::vector<BlockSpan> markdown_blocks(std::string_view text);

}  // namespace brevix::core
