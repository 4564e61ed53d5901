// The document model: the linted text cut into blocks, sentences and tokens,
// every piece carrying its byte range into the whole text.
//
// A Document holds no copy of the text; every consumer is given the text
// beside it. It owns its blocks, sentences and tokens and lives for one lint
// run. Blocks do not overlap and come in text order; sentences lie inside
// their block, tokens inside their sentence.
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
  std::vector<Token> tokens;
  TextRange range;
  bool is_citation = false;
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

// Paragraphs of a plain text: runs of consecutive non-blank lines, each from
// its first to just after its last non-white character.
std::vector<BlockSpan> plain_blocks(std::string_view text);

// Prose blocks of a Markdown text (CommonMark with pipe tables): paragraphs,
// headings, list-item and block-quote text, and whole code blocks. Tables,
// HTML blocks and thematic breaks give no block. Never fails.
std::vector<BlockSpan> markdown_blocks(std::string_view text);

}  // namespace brevix::core
