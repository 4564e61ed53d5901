/*
 * Checks the "contract" profile at three levels: how its settings merge with the caller's options,
 * how a single replacement is judged for a change of meaning, and what a full lint run then
 * reports. Several tests lint the same text with and without the profile, which shows that a
 * silence comes from the profile and not from a text that has nothing to flag. Expected rules are
 * matched by their full ids, package prefix included.
 */
#include "brevix/core/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brevix/core/lint.h"
#include "brevix/core/text.h"

namespace brevix::core {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// Needed where a function takes the profile itself; with_profile and lint get it by the name set
// in the options.
const Profile& contract() {
  const Profile* p = find_profile("contract");
  EXPECT_NE(p, nullptr);
  return *p;
}

LintOptions contract_options() {
  LintOptions o;
  o.profile = "contract";
  return o;
}

// Keeps the order and the duplicates of the diagnostics. Most callers ask whether an id occurs at
// all, so a rule may fire several times without upsetting them.
std::vector<std::string> rule_ids(const LintResult& r) {
  std::vector<std::string> ids;
  for (const Diagnostic& d : r.diagnostics) ids.push_back(d.rule_id);
  return ids;
}

std::string quoted_span(std::string_view text, const Diagnostic& d) {
  return std::string(text.substr(d.span.start, d.span.end - d.span.start));
}

TEST(Profile, NamesAreChecked) {
  // An empty optional means the name is accepted; otherwise the string is the complaint.
  // parse_options puts the key "profile: " in front of the same complaint.
  EXPECT_EQ(check_profile_name("contract"), std::nullopt);
  EXPECT_EQ(check_profile_name("contracts"), "\"contracts\" is not a profile — use contract");
  auto o = parse_options(R"({"profile": "memo"})");
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), "profile: \"memo\" is not a profile — use contract");
  o = parse_options(R"({"profile": 3})");
  ASSERT_FALSE(o);
  // Just the start of the message is fixed here, so the description of the wrong type may change
  // freely.
  EXPECT_THAT(o.error(), ::testing::StartsWith("profile: invalid type"));
}

// The options lie over the profile: a disable adds to its list, an enable
// by name brings back a rule it turns off, a threshold replaces its own.
TEST(Profile, OptionsOverrideIt) {
  LintOptions o = contract_options();
  LintOptions applied = with_profile(o);
  ASSERT_TRUE(applied.packages);
  EXPECT_THAT(*applied.packages, Contains("legal"));
  EXPECT_THAT(*applied.disable, Contains("core/no-semicolons"));

  // The names to enable are given without their package, yet they have to strike the prefixed
  // entries "core/no-semicolons" and "core/oxford-comma" from the disable list. The disable given
  // on the next line must be added to that list, not put in its place.
  o.enable = std::vector<std::string>{"no-semicolons", "oxford-comma"};
  o.disable = std::vector<std::string>{"core/no-hedging"};
  o.thresholds = std::vector<std::pair<std::string, double>>{{"triad-overuse", 9}};
  applied = with_profile(o);
  EXPECT_THAT(*applied.disable, Not(Contains("core/no-semicolons")));
  EXPECT_THAT(*applied.disable, Not(Contains("core/oxford-comma")));
  EXPECT_THAT(*applied.disable, Contains("core/no-hedging"));
  // A size of 1 rules out that the profile's threshold and the caller's stand side by side for the
  // same rule.
  ASSERT_EQ(applied.thresholds->size(), 1u);
  EXPECT_EQ(applied.thresholds->front().second, 9);

  // The last check expects no diagnostics whatever under the profile, so this sentence must not
  // trip any other rule. Keep that in mind when rewording it.
  const std::string text = "The fee is due; the term ends.";
  LintOptions back = contract_options();
  back.enable = std::vector<std::string>{"no-semicolons"};
  EXPECT_THAT(rule_ids(lint(text, back)), Contains("core/no-semicolons"));
  EXPECT_THAT(rule_ids(lint(text, contract_options())), IsEmpty());
}

// What a fix applied without review may never do in the profile: change a
// figure, an amount, a number in words, a defined term or a term of art.
TEST(Profile, FixesThatCouldChangeMeaning) {
  // The range handed to the check is found by searching for the first, case-sensitive occurrence
  // of the replaced words, so a row whose words also occur earlier in its text would test the
  // wrong place.
  struct Case {
    std::string text;
    std::string replaced;  // the words the fix replaces (first occurrence)
    std::string replacement;
    bool changes;
  };
  // A figure counts as changed even when its value stays the same, as in "10%" to "ten percent".
  // Defined terms are covered by "the Software" losing its capital and by a quoted term losing its
  // quotes. In the doubled "The the" row the first word goes with its space, which leaves "the
  // parties agree." and no change in meaning.
  const std::vector<Case> cases = {
      {"The cap is $1,000,000 in total.", "$1,000,000", "$100,000", true},
      {"Pay within thirty (30) days.", "30", "13", true},
      {"Pay within thirty (30) days.", "thirty", "thirteen", true},
      {"Interest accrues at 10% a year.", "10%", "ten percent", true},
      {"Either party may terminate this Agreement.", "terminate", "end", true},
      {"Customer will issue a purchase order.", "purchase", "buy", true},
      {"The remainder of the term continues.", "remainder", "rest", true},
      {"Provider will assist Customer.", "assist", "help", true},
      {"The parties apply it mutatis mutandis.", "mutatis mutandis", "with the necessary changes", true},
      {"The Services include the Software.", "the Software", "software", true},
      {"It covers the “Deliverables” only.", "“Deliverables”", "deliverables", true},
      // Words that say the same in plainer form.
      {"The parties will utilize the platform.", "utilize", "use", false},
      {"Notice is given in order to inform.", "in order to", "to", false},
      {"Due to the fact that it rained, we left.", "Due to the fact that", "Because", false},
      {"The the parties agree.", "The ", "", false},
      {"We will do so in the near future.", "in the near future", "soon", false},
  };
  for (const Case& c : cases) {
    const std::size_t at = c.text.find(c.replaced);
    ASSERT_NE(at, std::string::npos) << c.text;
    EXPECT_EQ(fix_changes_meaning(c.text, {at, at + c.replaced.size()}, c.replacement, contract()), c.changes)
        << c.text << " [" << c.replaced << " -> " << c.replacement << "]";
  }
}

// Through lint: a substitute for a term of art is not suggested at all, and
// no machine-applicable fix of any rule touches a figure or a term.
TEST(Profile, LintKeepsFiguresAndTermsOfArt) {
  // One text holds all the ingredients: words and figures that disagree (one hundred thousand
  // against 1,000,000), three terms of art that have plainer substitutes, and wordy phrases that
  // should still be flagged.
  const std::string text =
      "The liability of each party is limited to one hundred thousand dollars ($1,000,000). "
      "Either party may terminate this Agreement. Customer will issue a purchase order. "
      "The remainder is paid pro rata. The parties will utilize the platform in order to "
      "share data.";
  const LintResult in_profile = lint(text, contract_options());
  for (const Diagnostic& d : in_profile.diagnostics) {
    const std::string said = quoted_span(text, d);
    // Holds for diagnostics with and without a fix: merely pointing at one of these terms is a
    // failure.
    EXPECT_TRUE(said.find("terminate") == std::string::npos && said.find("purchase") == std::string::npos &&
                said.find("remainder") == std::string::npos)
        << d.rule_id << " flags a term of art: " << said;
    // Fixes that need a person's decision may touch figures, as the mismatch fix below does, so
    // the digit check skips them.
    if (!d.fix || d.fix->applicability != Applicability::MachineApplicable) continue;
    for (const Edit& e : d.fix->edits) {
      const std::string before = text.substr(e.range.start, e.range.end - e.range.start);
      EXPECT_EQ(before.find_first_of("0123456789$"), std::string::npos) << d.rule_id << ": " << before;
    }
  }
  // The words-and-figures mismatch is found, and its fix is for review only.
  auto mismatch = std::find_if(in_profile.diagnostics.begin(), in_profile.diagnostics.end(),
                               [](const Diagnostic& d) { return d.rule_id == "legal/number-mismatch"; });
  // Stops the test here if the rule did not fire, since the iterator is dereferenced next.
  ASSERT_NE(mismatch, in_profile.diagnostics.end());
  ASSERT_TRUE(mismatch->fix);
  EXPECT_EQ(mismatch->fix->applicability, Applicability::MaybeIncorrect);
  // The plain words still get their safe fixes.
  EXPECT_THAT(rule_ids(in_profile), Contains("core/prefer-short-words"));
  EXPECT_THAT(rule_ids(in_profile), Contains("core/prefer-concise-phrases"));

  // Outside the profile the core rules are as they always were.
  EXPECT_THAT(rule_ids(lint(text, {})), Contains("core/prefer-short-words"));
}

TEST(Profile, ClauseLengthCountsListItems) {
  std::string items;
  // Builds six items of 15 words, "(a)" to "(f)", joined by semicolons: over 90 words in a single
  // sentence. The sum of 'a' and i is an int and has to be cast back to char to be appended as a
  // letter.
  for (int i = 0; i < 6; ++i) {
    items += std::string(i ? "; " : "") + "(" + static_cast<char>('a' + i) +
             ") deliver the goods to the place named in the order on the day it names";
  }
  const std::string listed = "The Supplier shall: " + items + ".";
  EXPECT_THAT(rule_ids(lint(listed, contract_options())), Not(Contains("contract/clause-length")));
  EXPECT_THAT(rule_ids(lint(listed, {})), Contains("core/sentence-length"));

  std::string run_on = "The Supplier shall deliver";
  // Four opening words and twelve times six more make 76 words without a list marker. That is
  // shorter than the list above, yet it is flagged, so the measure is the unbroken clause and not
  // the whole sentence.
  for (int i = 0; i < 12; ++i) run_on += " the goods to the place named";
  run_on += ".";
  EXPECT_THAT(rule_ids(lint(run_on, contract_options())), Contains("contract/clause-length"));
}

TEST(Profile, SerialCommaIsAskedOnlyToBeConsistent) {
  struct Case {
    std::string text;
    std::vector<std::string> flagged;  // the lists reported
  };
  // In the mixed rows two lists follow one style and a third departs from it, so the majority is
  // clear and the odd one is reported, from its first item to its last. In the final row "However,
  // the parties and their affiliates" has the outline of a list without the last comma; if it were
  // counted as one, it would be reported against the two real lists.
  const std::vector<Case> cases = {
      // One style throughout, either one: nothing.
      {"We copy, modify, and distribute it. They sell, lease, or license it. It holds data, files, and records.", {}},
      {"We copy, modify and distribute it. They sell, lease or license it. It holds data, files and records.", {}},
      // Mixed: the less common style is reported.
      {"We copy, modify, and distribute it. They sell, lease, or license it. We keep all right, title and "
       "interest in it.",
       {"right, title and interest"}},
      {"We copy, modify and distribute it. They sell, lease or license it. We keep all right, title, and "
       "interest in it.",
       {"right, title, and interest"}},
      // Not lists: an introductory word, a clause after the comma.
      {"We copy, modify, and distribute it. They sell, lease, or license it. However, the parties and "
       "their affiliates agree. The Product, whether developed before or after, is ours.",
       {}},
  };
  for (const Case& c : cases) {
    const LintResult r = lint(c.text, contract_options());
    std::vector<std::string> got;
    for (const Diagnostic& d : r.diagnostics) {
      // Other rules may fire on these sentences, so their diagnostics are left out of the
      // comparison.
      if (d.rule_id == "contract/serial-comma") got.push_back(quoted_span(c.text, d));
    }
    EXPECT_EQ(got, c.flagged) << c.text;
  }
}

TEST(Profile, ParentheticalAsidesLeaveEnumeratorsAndDefinitions) {
  std::string text = "Customer may";
  // Twenty rounds give 60 parentheses in one sentence: the enumerators "(a)" to "(t)", twenty
  // quoted definitions and twenty times "(30)". The general rule objects to them, while the
  // profile's rule must count none of these kinds as an aside.
  for (int i = 0; i < 20; ++i) {
    text += std::string(" (") + static_cast<char>('a' + i) + ") use the Service (“Service " +
            std::to_string(i) + "”) for thirty (30) days;";
  }
  text += " and nothing else.";
  EXPECT_THAT(rule_ids(lint(text, contract_options())), Not(Contains("contract/parenthetical-asides")));
  EXPECT_THAT(rule_ids(lint(text, {})), Contains("core/no-parenthetical-asides"));
}

}  // namespace
}  // namespace brevix::core
