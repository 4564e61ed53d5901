/*
 * Checks which rules a directive written in the text silences, and on which lines. A fixed set of
 * three rules is built, the directives are read from the text against that set, and `silences` is
 * then asked about a rule id and a byte offset. The table cases go through `silenced_by_line`,
 * which turns the answers into one short string per line.
 */
#include <gtest/gtest.h>

#include "brevix/core/scoring.h"
#include "suppress.h"

namespace brevix::core {
namespace {

RuleSet rules() {
  std::vector<std::pair<std::string, RuleDef>> parts;
  for (const char* id : {"no-hedging", "no-filler", "no-cliches"}) {
    RuleDef d;
    d.id = id;
    d.engine = "phrase";
    parts.emplace_back(std::string("builtin/rules/") + id + ".md", d);
  }
  // The set's name becomes the prefix of the ids, so `no-filler` is queried as `core/no-filler`.
  return *RuleSet::from_parts("core", std::move(parts));
}

// Which of the three rules are silenced at the start of each line.
std::vector<std::string> silenced_by_line(const std::string& text) {
  const RuleSet set = rules();
  const Suppressions s = Suppressions::build(text, set);
  std::vector<std::string> out;
  for (std::uint64_t start : line_starts(text)) {
    std::string line;
    // This order fixes the columns of the expected strings: "x.." means that just no-hedging is
    // silenced.
    for (const char* id : {"core/no-hedging", "core/no-filler", "core/no-cliches"}) {
      line += s.silences(id, start) ? "x" : ".";
    }
    out.push_back(line);
  }
  return out;
}

TEST(Suppressions, Directives) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // In these rows a line holding a directive is silent for all three rules, even if it names one
  // rule or an unknown one.
  const std::vector<Case> cases = {
      {"html comment next line skips blanks",
       "<!-- brevix-disable-next-line -->\n\n  \nhit\nfree", {"xxx", "...", "...", "xxx", "..."}},
      {"next line with full id and bare name",
       "// brevix-disable-next-line core/no-hedging, no-filler\nhit", {"xxx", "xx."}},
      {"capital letters", "BREVIX-DISABLE-NEXT-LINE NO-HEDGING\nhit", {"xxx", "x.."}},
      {"unknown names silence nothing else", "brevix-disable-next-line nope\nhit", {"xxx", "..."}},
      {"file anywhere", "a\nb\nbrevix-disable-file no-cliches", {"..x", "..x", "xxx"}},
      {"file without list", "a\n/* brevix-disable-file */", {"xxx", "xxx"}},
      {"region then enable one name ends all-silencing",
       "brevix-disable\na\nbrevix-enable no-hedging\nb", {"xxx", "xxx", "xxx", "..."}},
      {"region of one rule then enable all",
       "brevix-disable no-filler\na\nbrevix-enable\nb", {"xxx", ".x.", "xxx", "..."}},
      {"next line on last line has no target", "a\nbrevix-disable-next-line", {"...", "xxx"}},
  };
  for (const Case& c : cases) EXPECT_EQ(silenced_by_line(c.text), c.lines) << c.name;
}

TEST(Suppressions, JudgedByTheLineOfTheSpanStart) {
  const RuleSet set = rules();
  const std::string text = "brevix-disable-next-line\nhit\nnext";
  const Suppressions s = Suppressions::build(text, set);
  // The directive fills bytes 0 to 23 and its newline is byte 24, so "hit" covers 25 to 27.
  EXPECT_TRUE(s.silences("core/no-hedging", 25));   // start of "hit"
  EXPECT_TRUE(s.silences("core/no-hedging", 28));   // the "\n" ending it
  EXPECT_FALSE(s.silences("core/no-hedging", 29));  // next line
}

}  // namespace
}  // namespace brevix::core
