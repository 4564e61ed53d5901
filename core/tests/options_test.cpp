/*
 * Feeds JSON text to parse_options and checks either the options it yields or the exact error
 * message. The cases cover a document that sets many keys at once, absent versus null keys, and
 * values of the wrong type. Each result is tested for success or failure first, because only then
 * is its value or its error meaningful.
 */
#include <gtest/gtest.h>

#include "brevix/core/options.h"

namespace brevix::core {
namespace {

TEST(Options, ReadsEveryKey) {
  auto o = parse_options(R"({
    "enable": ["a", "core/b"], "disable": [], "severity": {"a": "info"},
    "thresholds": {"core/b": 2.5, "c": 3}, "markdown": true, "ruleDirs": ["/x"],
    "judge": {"enabled": true, "model": "m", "floor": 0.5, "maxTokens": 10,
              "concurrency": 2, "contextChars": 100, "perRule": false},
    "ai": {"mode": "off", "features": {"k": "v"}}, "learn": {"concurrency": 1},
    "unknownKey": {"ignored": [1, 2]}
  })");
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->enable, (std::vector<std::string>{"a", "core/b"}));
  // An empty array still counts as given: it yields an empty list, whereas an absent or null key
  // leaves the field unset.
  EXPECT_EQ(o->disable, std::vector<std::string>{});
  ASSERT_TRUE(o->severity);
  // The name "info" reads as Suggestion, and entries are reached by position as name and severity
  // pairs.
  EXPECT_EQ((*o->severity)[0], (std::pair<std::string, Severity>{"a", Severity::Suggestion}));
  EXPECT_EQ(o->thresholds->size(), 2u);
  EXPECT_EQ(o->markdown, true);
  EXPECT_EQ(o->judge->max_tokens, 10u);
  EXPECT_EQ(o->ai->features->at("k"), "v");
  EXPECT_EQ(o->learn->concurrency, 1u);
}

TEST(Options, NullAndAbsentAreTheSame) {
  // A bare null document reads like an empty object.
  for (const char* text : {"{}", "null", R"({"markdown":null,"enable":null,"judge":null})"}) {
    auto o = parse_options(text);
    ASSERT_TRUE(o) << text;
    EXPECT_FALSE(o->markdown) << text;
    EXPECT_FALSE(o->enable) << text;
    EXPECT_FALSE(o->judge) << text;
  }
}

TEST(Options, WrongTypesAreRefusedWithThePath) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Keys in the path are joined by dots and array elements use a zero-based index, so the 1 in
  // ["a",1] is reported at enable[1]. An error at the root has no path prefix.
  for (const Case& c : std::vector<Case>{
           {R"({"markdown":"yes"})", "markdown: invalid type: string \"yes\", expected a boolean"},
           {R"({"enable":"a"})", "enable: invalid type: string \"a\", expected a sequence"},
           {R"({"enable":["a",1]})", "enable[1]: invalid type: integer `1`, expected a string"},
           {R"({"severity":{"a":"Info"}})",
            "severity.a: unknown variant \"Info\", expected one of `error`, `warning`, `info`, `suggestion`"},
           {R"({"severity":{"a":3}})", "severity.a: invalid type: integer `3`, expected a severity name"},
           {R"({"thresholds":{"a":"2"}})", "thresholds.a: invalid type: string \"2\", expected f64"},
           {R"({"judge":{"maxTokens":-1}})", "judge.maxTokens: invalid value: integer `-1`, expected u64"},
           {R"({"judge":{"concurrency":1.5}})",
            "judge.concurrency: invalid type: floating point `1.5`, expected u64"},
           {R"({"judge":[]})", "judge: invalid type: sequence, expected struct JudgeOptions"},
           {R"([1])", "invalid type: sequence, expected struct LintOptions"},
       }) {
    auto o = parse_options(c.json);
    // An input that is wrongly accepted ends the test here, so later cases do not run.
    ASSERT_FALSE(o) << c.json;
    EXPECT_EQ(o.error(), c.error);
  }
}

}  // namespace
}  // namespace brevix::core
