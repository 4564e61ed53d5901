#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/text.h"
#include "markdown_scan.h"

namespace brevix::core {
namespace {

constexpr BlockKind P = BlockKind::Paragraph;
constexpr BlockKind H = BlockKind::Heading;
constexpr BlockKind LI = BlockKind::ListItem;
constexpr BlockKind BQ = BlockKind::BlockQuote;
constexpr BlockKind CB = BlockKind::CodeBlock;

struct Expected {
  BlockKind kind;
  std::string text;  // exact source bytes of the block
};

const char* kind_name(BlockKind k) {
  switch (k) {
    case BlockKind::Paragraph: return "Paragraph";
    case BlockKind::Heading: return "Heading";
    case BlockKind::ListItem: return "ListItem";
    case BlockKind::BlockQuote: return "BlockQuote";
    case BlockKind::CodeBlock: return "CodeBlock";
  }
  return "?";
}

// Renders blocks as "Kind [start,end) «text»" lines, so a failure shows the
// whole picture at once.
std::string render(std::string_view text, const std::vector<BlockSpan>& blocks) {
  std::string out;
  for (const auto& [kind, r] : blocks) {
    out += kind_name(kind);
    out += " [" + std::to_string(r.start) + "," + std::to_string(r.end) + ") «";
    out += text.substr(r.start, r.end - r.start);
    out += "»\n";
  }
  return out;
}

// Each expected block sits at the first occurrence of its text after the end
// of the block before it; that pins every range to exact offsets.
std::vector<BlockSpan> place(std::string_view text, const std::vector<Expected>& expected) {
  std::vector<BlockSpan> out;
  std::size_t from = 0;
  for (const Expected& e : expected) {
    std::size_t at = text.find(e.text, from);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "expected text not in the document: «" << e.text << "»";
      return out;
    }
    out.emplace_back(e.kind, TextRange{at, at + e.text.size()});
    from = at + e.text.size();
  }
  return out;
}

void expect_blocks(std::string_view text, const std::vector<Expected>& expected) {
  const detail::MarkdownScan scan = detail::scan_markdown(text);
  EXPECT_EQ(render(text, scan.blocks), render(text, place(text, expected)))
      << "markdown:\n" << text;
  EXPECT_EQ(scan.unverified, 0u) << "markdown:\n" << text;
  // Parsed in pieces, from the smallest (a piece ends at every place one
  // may) to ones that end inside a later block, the blocks are the same.
  for (std::size_t piece = 1; piece < text.size(); piece *= 2) {
    EXPECT_EQ(render(text, detail::scan_markdown(text, piece).blocks), render(text, scan.blocks))
        << "markdown in pieces of " << piece << ":\n" << text;
  }
}

struct Case {
  const char* name;
  std::string markdown;
  std::vector<Expected> blocks;
};

TEST(MarkdownBlocks, BlockKindsAndRanges) {
  const std::vector<Case> cases = {
      {"heading then paragraph", "# Title\n\nSome text.", {{H, "Title"}, {P, "Some text."}}},
      {"tight list", "- first item\n- second item\n", {{LI, "first item"}, {LI, "second item"}}},
      {"loose list", "- first item\n\n- second item\n", {{LI, "first item"}, {LI, "second item"}}},
      {"one-line quote", "> quoted text", {{BQ, "quoted text"}}},
      {"two-line quote keeps the second marker",
       "> quoted text\n> more text\n",
       {{BQ, "quoted text\n> more text"}}},
      {"list inside a quote", "> - a\n> - b\n", {{LI, "a"}, {LI, "b"}}},
      {"heading inside a list item", "- # Heading\n  text\n", {{H, "Heading"}, {LI, "text"}}},
      {"fenced code is whole and never prose",
       "```\n# not a heading\ntext\n```\nafter",
       {{CB, "```\n# not a heading\ntext\n```"}, {P, "after"}}},
      // Where a piece may end (a letter after an empty line) but an open
      // block runs on past it.
      {"open fence runs past empty lines",
       "```\ncode\n\nstill code\n\nmore\n```\n\nafter",
       {{CB, "```\ncode\n\nstill code\n\nmore\n```"}, {P, "after"}}},
      {"unclosed fence runs to the end", "```\ncode\n\nstill code\n\nend",
       {{CB, "```\ncode\n\nstill code\n\nend"}}},
      // The parser's lines also end at "\r": an indented code block the
      // piece check finds open is placed by its lines.
      {"carriage returns before indented code", "\r\r\tcode\n\ntext", {{CB, "\tcode"}, {P, "text"}}},
      // The piece that would end inside the fence ends before it instead.
      {"open fence after paragraphs",
       "One.\n\nTwo.\n\n~~~\ncode\n\nLooks like prose\n\nAnd more\n~~~\n\nThree.\n\n<div>\n\nFour.",
       {{P, "One."}, {P, "Two."}, {CB, "~~~\ncode\n\nLooks like prose\n\nAnd more\n~~~"}, {P, "Three."},
        {P, "Four."}}},
      {"HTML comment runs past empty lines", "<!--\n\nhidden\n\n-->\n\nshown",
       {{P, "shown"}}},
      {"fence in a list item closes with the item",
       "- item\n\n  ```\n  code\n\nafter\n\n```\nlate\n\nword\n",
       {{LI, "item"}, {CB, "```\n  code"}, {P, "after"}, {CB, "```\nlate\n\nword"}}},
      {"pipe table gives nothing",
       "before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nafter",
       {{P, "before"}, {P, "after"}}},
      {"html block gives nothing, inline html stays",
       "<div>\nhello\n</div>\n\nSome <b>inline</b> html\n",
       {{P, "Some <b>inline</b> html"}}},
      {"thematic break gives nothing", "a\n\n***\n\nb", {{P, "a"}, {P, "b"}}},
      {"lone thematic break", "***\n", {}},
      {"metadata header is a break and a setext heading",
       "---\ntitle: x\n---\n",
       {{H, "title: x"}}},
      {"emphasis markers inside", "Some **bold** text", {{P, "Some **bold** text"}}},
      {"empty text", "", {}},
      {"blank lines only", "  \n\n\t\n", {}},

      // Headings.
      {"atx closing sequence", "## Title ##  \n", {{H, "Title"}}},
      {"atx hashes without a space stay", "# c#\n# d \\#\n", {{H, "c#"}, {H, "d \\#"}}},
      {"empty atx headings", "#\n# #\n## ###\n", {}},
      {"multi-line setext heading", "Foo\nbar\n===\n", {{H, "Foo\nbar"}}},
      {"setext heading at the very end", "Foo\n---", {{H, "Foo"}}},
      {"setext underline followed by more text",
       "==\n===\n=== x",
       {{H, "=="}, {P, "=== x"}}},
      {"heading inside a quote", "> # H\n> text\n", {{H, "H"}, {BQ, "text"}}},

      // Containers.
      {"lazy continuation stays in the quote", "> quote\nlazy\n", {{BQ, "quote\nlazy"}}},
      {"quote inside a list item", "- > q\n", {{BQ, "q"}}},
      {"item inside a quote inside an item", "- > - deep\n", {{LI, "deep"}}},
      {"nested tight list", "- a\n  - b\n- c\n", {{LI, "a"}, {LI, "b"}, {LI, "c"}}},
      {"item starting on its second line", "-\n  foo\n", {{LI, "foo"}}},
      {"empty items give nothing", "-\n-\n", {}},
      {"task markers are plain text", "- [ ] todo\n", {{LI, "[ ] todo"}}},
      {"loose item with two paragraphs",
       "- one\n\n  two\n",
       {{LI, "one"}, {LI, "two"}}},

      // Code blocks.
      {"indented code", "    code\n\n    more\n\n\npara", {{CB, "    code\n\n    more"}, {P, "para"}}},
      {"unclosed fence runs to the end", "```\ncode\n\n", {{CB, "```\ncode"}}},
      {"tilde fence with info", "~~~ python\nx = 1\n~~~\n", {{CB, "~~~ python\nx = 1\n~~~"}}},
      {"fence inside an item", "1. x\n   ```\n   code\n   ```\n", {{LI, "x"}, {CB, "```\n   code\n   ```"}}},
      {"unclosed fence ended by its item's end",
       "* a\n\n  ```\nb",
       {{LI, "a"}, {CB, "```"}, {P, "b"}}},
      {"unclosed fence in a quote ended by a blank line",
       "> ```\n> code\n\nafter",
       {{CB, "```\n> code"}, {P, "after"}}},
      {"unclosed fence in a nested quote ended by the outer marker",
       "> > ```\n> > code\n>\n> para\n",
       {{CB, "```\n> > code"}, {BQ, "para"}}},
      {"fence closed inside a quote", "> ```\n> code\n> ```\n", {{CB, "```\n> code\n> ```"}}},
      {"indented code inside a quote", ">     code\n>\n> para\n", {{CB, "     code"}, {BQ, "para"}}},
      {"paragraph continuation is not code",
       "line\n    continued\n",
       {{P, "line\n    continued"}}},

      // Link reference definitions.
      {"definitions alone give nothing", "[a]: /u\n[b]: /v \"t\"\n", {}},
      {"text after definitions", "[a]: /u\n\"title\"\nText [a].\n", {{P, "Text [a]."}}},
      {"definitions before a setext heading", "[a]: /u\nBaz\n---\n", {{H, "Baz"}}},
      {"definition in a quote", "> [c]: /z\n> quote\n", {{BQ, "quote"}}},
      {"footnote syntax is a definition", "~~x~~ [^1]\n\n[^1]: note\n", {{P, "~~x~~ [^1]"}}},

      // Tables take the header row from the paragraph above them.
      {"lines above a table", "intro line\n| a | b |\n|---|---|\n| 1 | 2 |\n", {{P, "intro line"}}},
      {"lines above a table without body rows",
       "intro\nmore intro\n| a |\n| - |\n\nafter",
       {{P, "intro\nmore intro"}, {P, "after"}}},
      {"lines above a table in a quote", ">intro \n> | a |\n> | - |\n", {{BQ, "intro"}}},
      {"lines above a table in an item",
       "- item\n  p2\n  | a |\n  | - |\n  | 1 |\n  # h\n",
       {{LI, "item\n  p2"}, {H, "h"}}},

      // Inline content.
      {"code spans keep their backticks",
       "Use `` `x` `` here",
       {{P, "Use `` `x` `` here"}}},
      {"hard breaks inside, trailing spaces outside",
       "line one  \nline two\\\nline three  \n",
       {{P, "line one  \nline two\\\nline three"}}},
      {"trailing backslash is text", "stays\\\n", {{P, "stays\\"}}},
      {"leading escape is inside", "\\# not a heading\n", {{P, "\\# not a heading"}}},

      // Line ends, tabs, bytes.
      {"crlf", "a\r\nb\r\n\r\n# h #\r\n", {{P, "a\r\nb"}, {H, "h"}}},
      {"lone cr ends lines", "one\rtwo\r\rthree", {{P, "one\rtwo"}, {P, "three"}}},
      {"tab after quote marker", ">\ttabbed\n", {{BQ, "tabbed"}}},
      {"two tabs after a quote marker", "> [c]: /z\n>\t\tquote\n", {{BQ, "quote"}}},
      {"tab after list marker", "-\titem\n", {{LI, "item"}}},
      {"tab-indented code", "\tcode\n", {{CB, "\tcode"}}},
      {"tab after heading marker", "#\tx \t#\t\n", {{H, "x"}}},
      {"no final newline", "para", {{P, "para"}}},
      {"non-ascii", "Emoji \xF0\x9F\x98\x80 caf\xC3\xA9\n\n# \xC3\x9C" "berschrift",
       {{P, "Emoji \xF0\x9F\x98\x80 caf\xC3\xA9"}, {H, "\xC3\x9C" "berschrift"}}},
      {"byte order mark", "\xEF\xBB\xBFHello\n", {{P, "Hello"}}},
      {"nul bytes keep offsets", std::string("a\0b\n# x\0 #\n", 11),
       {{P, std::string("a\0b", 3)}, {H, std::string("x\0", 2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_blocks(c.markdown, c.blocks);
  }
}

// Real README-style documents, checked block by block.
TEST(MarkdownBlocks, ReadmeDocuments) {
  const std::vector<Case> docs = {
      {"library readme", R"md(# fastqueue

[![Build](https://ci.example/badge.svg)](https://ci.example)

A tiny *in-memory* queue with `O(1)` push and pop.

## Installation

```sh
npm install fastqueue
```

## Usage

```js
const q = require('fastqueue');
// # not a heading
q.push(1);
```

See [the docs][docs] for more.

[docs]: https://example.com/docs
)md",
       {{H, "fastqueue"},
        {P, "[![Build](https://ci.example/badge.svg)](https://ci.example)"},
        {P, "A tiny *in-memory* queue with `O(1)` push and pop."},
        {H, "Installation"},
        {CB, "```sh\nnpm install fastqueue\n```"},
        {H, "Usage"},
        {CB, "```js\nconst q = require('fastqueue');\n// # not a heading\nq.push(1);\n```"},
        {P, "See [the docs][docs] for more."}}},

      {"options table", R"md(## Options

| Option | Type | Default |
|--------|------|---------|
| `depth` | number | `2` |
| `colors` | boolean | `false` |

Options are merged with the defaults.
Unknown keys are ignored.
)md",
       {{H, "Options"}, {P, "Options are merged with the defaults.\nUnknown keys are ignored."}}},

      {"nested lists with code", R"md(## Features

- Fast
- Small
  - no dependencies
  - tree-shakable
- Typed:

  ```ts
  import { x } from 'y';
  ```

1. Clone the repository.
2. Run the tests:

       npm test

3. Open a pull request.
)md",
       {{H, "Features"},
        {LI, "Fast"},
        {LI, "Small"},
        {LI, "no dependencies"},
        {LI, "tree-shakable"},
        {LI, "Typed:"},
        {CB, "```ts\n  import { x } from 'y';\n  ```"},
        {LI, "Clone the repository."},
        {LI, "Run the tests:"},
        {CB, "       npm test"},
        {LI, "Open a pull request."}}},

      {"quotes with lists", R"md(> **Note**
> This project is in maintenance mode.
Lazy continuation stays in the quote.

> Steps:
> 1. Back up your data.
> 2. Upgrade.
>
> > Nested quote with `code`.
)md",
       {{BQ, "**Note**\n> This project is in maintenance mode.\nLazy continuation stays in the quote."},
        {BQ, "Steps:"},
        {LI, "Back up your data."},
        {LI, "Upgrade."},
        {BQ, "Nested quote with `code`."}}},

      {"setext headings and html", R"md(Project Title
=============

<p align="center">
  <img src="logo.png" alt="logo">
</p>

Subtitle here
-------------

Text with <kbd>Ctrl</kbd>+<kbd>C</kbd> inline HTML.

* * *

<!-- a comment block -->

Final words.
)md",
       {{H, "Project Title"},
        {H, "Subtitle here"},
        {P, "Text with <kbd>Ctrl</kbd>+<kbd>C</kbd> inline HTML."},
        {P, "Final words."}}},

      {"reference definitions and emphasis", R"md([npm-url]: https://npmjs.org/package/x
[npm-image]: https://img.shields.io/npm/v/x.svg
  "npm version"

Read the **[guide](https://example.com/guide)** or _the FAQ_.
Also see [npm][npm-url] and ![img][npm-image].

[unused]: <https://example.com/a b>
)md",
       {{P, "Read the **[guide](https://example.com/guide)** or _the FAQ_.\n"
            "Also see [npm][npm-url] and ![img][npm-image]."}}},

      {"code spans and hard breaks", R"md(Call ``foo(`bar`)`` to start.  
Then `baz()`\
and finally ```qux```.

A backslash at the end stays\
)md",
       {{P, "Call ``foo(`bar`)`` to start.  \nThen `baz()`\\\nand finally ```qux```."},
        {P, "A backslash at the end stays\\"}}},

      {"tabs", "#\tTabbed heading\n\tindented code with tab\n-\tlist item with tab\n>\tquote with tab\n",
       {{H, "Tabbed heading"},
        {CB, "\tindented code with tab"},
        {LI, "list item with tab"},
        {BQ, "quote with tab"}}},

      {"crlf", "# Title\r\n\r\nFirst line\r\nsecond line\r\n\r\n- item one\r\n- item two\r\n\r\n"
               "```\r\ncode\r\n```\r\n",
       {{H, "Title"},
        {P, "First line\r\nsecond line"},
        {LI, "item one"},
        {LI, "item two"},
        {CB, "```\r\ncode\r\n```"}}},

      {"emoji and non-latin text",
       "# \xF0\x9F\x9A\x80 D\xC3\xA9marrage rapide\n\n"
       "> \xF0\x9F\x92\xA1 Astuce : utilisez `npx`.\n\n"
       "- \xE2\x9C\x85 Pr\xC3\xAAt\n- \xE2\x9D\x8C Pas pr\xC3\xAAt\n\n"
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82\n",
       {{H, "\xF0\x9F\x9A\x80 D\xC3\xA9marrage rapide"},
        {BQ, "\xF0\x9F\x92\xA1 Astuce : utilisez `npx`."},
        {LI, "\xE2\x9C\x85 Pr\xC3\xAAt"},
        {LI, "\xE2\x9D\x8C Pas pr\xC3\xAAt"},
        {P, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAE\xB5\xE8\x90\xBD\xE3\x80\x82"}}},

      {"changelog", R"md(# Changelog

## [2.0.0] - 2024-01-01

### Breaking

- Dropped Node 14.
- Renamed `foo` to `bar`:

  | Old | New |
  | --- | --- |
  | foo | bar |

- ### Heading in an item
  Text under it.
)md",
       {{H, "Changelog"},
        {H, "[2.0.0] - 2024-01-01"},
        {H, "Breaking"},
        {LI, "Dropped Node 14."},
        {LI, "Renamed `foo` to `bar`:"},
        {H, "Heading in an item"},
        {LI, "Text under it."}}},

      {"continuation versus code, no final newline",
       "Paragraph line\n    continuation, not code\n\n    real code\n\nFinal line without newline",
       {{P, "Paragraph line\n    continuation, not code"},
        {CB, "    real code"},
        {P, "Final line without newline"}}},

      {"contributing guide", R"md(Contributing
============

1. Fork the repo and create your branch from `main`.
2. If you've added code that should be tested, add tests.
   Keep them small.
3. Ensure the test suite passes:
   ```bash
   make test
   ```
4. Issue that pull request!

> **Warning**
> Do not commit secrets.

---

Licensed under the MIT license; see [LICENSE](LICENSE).
)md",
       {{H, "Contributing"},
        {LI, "Fork the repo and create your branch from `main`."},
        {LI, "If you've added code that should be tested, add tests.\n   Keep them small."},
        {LI, "Ensure the test suite passes:"},
        {CB, "```bash\n   make test\n   ```"},
        {LI, "Issue that pull request!"},
        {BQ, "**Warning**\n> Do not commit secrets."},
        {P, "Licensed under the MIT license; see [LICENSE](LICENSE)."}}},
  };
  for (const Case& d : docs) {
    SCOPED_TRACE(d.name);
    expect_blocks(d.markdown, d.blocks);
  }
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The parser pads every short table row to the header's width; a wide header
// over many short lines would cost gigabytes. Such a table is read as the
// paragraph it would be without tables, while real tables, however long,
// still give nothing.
TEST(MarkdownBlocks, OversizedTablesReadAsParagraphs) {
  const std::string wide =
      "|" + repeat(" a |", 2000) + "\n|" + repeat("-|", 2000) + "\n" + repeat("x\n", 2000);
  const std::vector<BlockSpan> blocks = markdown_blocks(wide);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first, BlockKind::Paragraph);
  EXPECT_EQ(blocks[0].second, (TextRange{0, wide.size() - 1}));

  const std::string row = "|" + repeat(" cell |", 10) + "\n";
  const std::string tall = "Intro.\n\n" + row + "|" + repeat("---|", 10) + "\n" + repeat(row, 1000) +
                           "\nAfter.\n";
  expect_blocks(tall, {{P, "Intro."}, {P, "After."}});
}

// The parser's cost per row grows with the square of its cells. Rows past
// the cell limit cost no more than rows at it, and read as before: a wide
// table (within the node budget) is still a table, and a line of pipes in a
// paragraph or a table stays where it was.
TEST(MarkdownBlocks, RowsWithThousandsOfCellsKeepTheirBlocks) {
  const std::string wide = "Intro.\n\n|" + repeat("h|", 20000) + "\n|" + repeat("-|", 20000) + "\n|" +
                           repeat("c|", 20000) + "\n\nAfter.\n";
  expect_blocks(wide, {{P, "Intro."}, {P, "After."}});
  const std::string row = "| a | b |\n|---|---|\n|" + repeat("x|", 60000) + "\n\nAfter.\n";
  expect_blocks(row, {{P, "After."}});
  const std::string text = "Pipes " + repeat("| ", 30000) + "end.\n";
  expect_blocks(text, {{P, text.substr(0, text.size() - 1)}});
}

TEST(MarkdownBlocks, PublicEntryPointAndParse) {
  const std::string text = "# Title\n\n```\ncode. More code.\n```\n\nOne. Two.\n";
  const std::vector<BlockSpan> spans = markdown_blocks(text);
  ASSERT_EQ(spans.size(), 3u);
  const Document doc = parse(text, spans);
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[1].kind, BlockKind::CodeBlock);
  EXPECT_TRUE(doc.blocks[1].sentences.empty());
  EXPECT_EQ(doc.blocks[2].sentences.size(), 2u);
}

// Lines that open or close a fence, outside any container: the content
// between such lines must never reach a prose block.
std::vector<TextRange> top_level_fences(std::string_view text) {
  std::vector<TextRange> regions;
  std::size_t pos = 0, open_at = 0;
  std::string fence;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    std::size_t indent = line.find_first_not_of(' ');
    if (indent != std::string_view::npos && indent == 0) {
      std::string_view rest = line.substr(indent);
      char c = rest[0];
      std::size_t run = (c == '`' || c == '~') ? rest.find_first_not_of(c) : 0;
      if (run == std::string_view::npos) run = rest.size();
      if (run >= 3) {
        if (fence.empty() && !(c == '`' && rest.substr(run).find('`') != std::string_view::npos)) {
          fence.assign(run, c);
          open_at = end;
        } else if (!fence.empty() && c == fence[0] && run >= fence.size() &&
                   trim(rest.substr(run)).empty()) {
          regions.push_back({open_at, pos});
          fence.clear();
        }
      }
    }
    pos = end + 1;
  }
  return regions;
}

// The benchmark corpus folder: BREVIX_CORPUS, or the shared folder beside
// the checkout.
std::string corpus_file(const char* name) {
  const char* dir = std::getenv("BREVIX_CORPUS");
  return std::string(dir ? dir : BREVIX_DEFAULT_CORPUS) + "/" + name;
}

TEST(MarkdownBlocks, RealCorpusHoldsTheInvariants) {
  const std::string path = corpus_file("md-1mb.md");
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << "corpus not found: " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  ASSERT_TRUE(is_valid_utf8(text));

  const detail::MarkdownScan scan = detail::scan_markdown(text);
  EXPECT_EQ(scan.unverified, 0u);
  ASSERT_FALSE(scan.blocks.empty());
  // Whole, in the default pieces and in the smallest: the same blocks.
  EXPECT_EQ(detail::scan_markdown(text, text.size() + 1).blocks, scan.blocks);
  EXPECT_EQ(detail::scan_markdown(text, 1).blocks, scan.blocks);
  std::uint64_t last_end = 0;
  std::size_t code_blocks = 0;
  for (const auto& [kind, r] : scan.blocks) {
    ASSERT_LT(r.start, r.end);
    ASSERT_LE(r.end, text.size());
    ASSERT_GE(r.start, last_end) << "blocks overlap or are out of order at " << r.start;
    ASSERT_TRUE(is_char_boundary(text, r.start) && is_char_boundary(text, r.end));
    last_end = r.end;
    if (kind == BlockKind::CodeBlock) ++code_blocks;
  }
  EXPECT_GT(code_blocks, 100u);

  const std::vector<TextRange> fences = top_level_fences(text);
  ASSERT_GT(fences.size(), 100u);
  std::size_t f = 0;
  for (const auto& [kind, r] : scan.blocks) {
    if (kind == BlockKind::CodeBlock) continue;
    while (f < fences.size() && fences[f].end <= r.start) ++f;
    if (f < fences.size()) {
      EXPECT_FALSE(fences[f].start < r.end && r.start < fences[f].end)
          << "fenced code leaks into a prose block: «" << text.substr(r.start, r.end - r.start)
          << "»";
    }
  }
}

}  // namespace
}  // namespace brevix::core
