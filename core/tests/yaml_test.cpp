/*
 * Exercises the YAML reader in its two stages: `parse` turns text into a document, and
 * `to_rule_def` turns the document into a rule definition. Most tests go through `read`, which
 * chains the two; the nesting tests stop after `parse`, and the error tests look at rendered
 * messages. Expected positions are exact, so the sample texts cannot be reindented or reworded
 * freely.
 */
#include "yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brevix::core::yaml {
namespace {

// Either stage can fail. The second runs only if the first succeeded, and the error is handed on
// unchanged.
std::expected<RuleDef, Error> read(const std::string& text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  return to_rule_def(*doc);
}

TEST(Yaml, PatternEntriesMustBeStringsWhileTopLevelKeysTakeAnyScalar) {
  struct Case {
    std::string entry;
    bool accepted;
  };
  // The resolved type decides, not the characters: quotes, a `!!str` or `!` tag or a block scalar
  // make a number acceptable, and plain `yes` is a string here. In a mapping entry `pattern` and
  // `fix` must be strings, while the unrelated key `other` may hold a list.
  const Case cases[] = {
      {"abc", true},        {"'123'", true},       {"\"true\"", true},  {"!!str 123", true},
      {"! 12", true},       {"|\n    12", true},   {"yes", true},       {"0x1g", true},
      {"123", false},       {"-1.5e3", false},     {"0o17", false},     {".inf", false},
      {"true", false},      {"False", false},      {"~", false},        {"null", false},
      {"", false},          {"[a]", false},        {"{message: m}", false},
      {"{pattern: 1}", false}, {"{pattern: a, fix: 2}", false}, {"{pattern: a, other: [1]}", true},
  };
  for (const Case& c : cases) {
    auto r = read("id: x\nengine: phrase\npatterns:\n  - " + c.entry + "\n");
    EXPECT_EQ(r.has_value(), c.accepted) << c.entry << (r ? "" : " " + r.error().render());
  }
  auto id = read("id: 12.50\nengine: true\n");
  ASSERT_TRUE(id);
  // The source spelling is kept, so 12.50 does not become 12.5.
  EXPECT_EQ(id->id, "12.50");
  EXPECT_EQ(id->engine, "true");
}

TEST(Yaml, NumbersReadAsTheCoreSchemaWrites) {
  struct Case {
    std::string text;
    double value;
  };
  // 0o17 is octal, 8 + 7 = 15, while 007 is decimal 7. Out-of-range values become infinity or 0
  // instead of an error.
  const Case cases[] = {{"8", 8},         {"+8", 8},        {"-2.5", -2.5}, {".5", 0.5},
                        {"1e3", 1000},    {"1.5E-1", 0.15}, {"0x1F", 31},   {"0o17", 15},
                        {"007", 7},       {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0},
                        {"!!float 2", 2}, {"-.INF", -HUGE_VAL}};
  for (const Case& c : cases) {
    auto r = read("id: x\nengine: density\nthreshold: " + c.text + "\n");
    ASSERT_TRUE(r) << c.text << " " << r.error().render();
    EXPECT_EQ(r->threshold, c.value) << c.text;
  }
  // Kept out of the table because NaN does not compare equal to itself.
  auto nan = read("id: x\nengine: density\nthreshold: .NaN\n");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan->threshold));
}

TEST(Yaml, AliasesShareTheirAnchoredValue) {
  auto r = read("id: &name x\nengine: phrase\ndescription: *name\npatterns: &p [a, b]\n"
                "flag_examples: *p\n");
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->description, "x");
  EXPECT_EQ(r->flag_examples, (std::vector<std::string>{"a", "b"}));
  // A collection cannot contain an alias to itself.
  auto self = read("id: x\nengine: phrase\npatterns: &p [*p]\n");
  ASSERT_FALSE(self);
  // Column 15 is the `*` inside the brackets.
  EXPECT_EQ(self.error().render(), "unknown anchor at line 3 column 15");
}

// Deep nesting is refused at the limit, in flow and block style alike,
// before the parser's work grows with the depth.
TEST(Yaml, NestingDeeperThanTheLimitIsRefused) {
  const std::string deep_flow = "id: x\npatterns: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  auto flow = parse(deep_flow);
  ASSERT_FALSE(flow);
  // The outer mapping is level 1 and the first bracket stands in column 11, so the 64th bracket,
  // in column 74, opens level 65.
  EXPECT_EQ(flow.error().render(), "collections nested more than 64 levels deep at line 2 column 74");
  std::string block;
  for (int i = 0; i < 70; ++i) block += std::string(2 * i, ' ') + "a:\n";
  auto deep_block = parse(block);
  ASSERT_FALSE(deep_block);
  EXPECT_EQ(deep_block.error().render(), "collections nested more than 64 levels deep at line 65 column 129");
  // The mapping and 63 sequences make exactly 64 levels, the deepest nesting allowed.
  std::string ok_flow = "a: " + std::string(63, '[') + std::string(63, ']') + "\n";
  EXPECT_TRUE(parse(ok_flow));
}

TEST(Yaml, ErrorsRenderPathAndPosition) {
  Error top{Error::Kind::Other, "", "", "EOF while parsing a value", Mark{0, 0}};
  EXPECT_EQ(top.render(), "EOF while parsing a value");
  Error nested{Error::Kind::Other, "", "patterns[2]", "problem", Mark{4, 0}};
  EXPECT_EQ(nested.render(), "patterns[2]: problem at line 5 column 1");
  Error first_line{Error::Kind::Other, "", "", "problem", Mark{0, 7}};
  EXPECT_EQ(first_line.render(), "problem at line 1 column 8");
  Error unknown{Error::Kind::Other, "", "a.b", "problem", std::nullopt};
  EXPECT_EQ(unknown.render(), "a.b: problem");
}

TEST(Yaml, FlowAndBlockStylesReadAlike) {
  // `>-` folds the two lines into one with a space and drops the final newline, giving the same
  // "two lines" as the quoted form.
  auto block = read("id: x\nengine: phrase\npatterns:\n  - pattern: a\n    message: >-\n      two\n      lines\n");
  auto flow = read("{id: x, engine: phrase, patterns: [{pattern: a, message: \"two lines\"}]}");
  ASSERT_TRUE(block && flow);
  EXPECT_EQ(*block, *flow);
}

TEST(Yaml, MapYamlErrorKeepsOnlyTopLevelKeysAsFieldErrors) {
  auto doc = parse("id: x\nallow_context: {pattern: a}\nengine: phrase\n");
  ASSERT_TRUE(doc);
  auto r = to_rule_def(*doc);
  ASSERT_FALSE(r);
  // A fault inside a nested mapping keeps its path and position behind "invalid YAML"; column 16
  // is the opening brace.
  EXPECT_EQ(map_yaml_error("f.md", r.error()).render(),
            "f.md: invalid YAML: allow_context: missing field `window` at line 2 column 16");
  auto missing = read("engine: phrase\n");
  ASSERT_FALSE(missing);
  // A missing top-level key becomes a plain field error without a position.
  EXPECT_EQ(map_yaml_error("f.md", missing.error()).render(), "f.md: missing required field `id`");
}

}  // namespace
}  // namespace brevix::core::yaml
