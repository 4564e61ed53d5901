// The built-in package "core" as the program carries it: what it contains,
// how its rules are registered, and that every rule catches its own bad
// example and passes its own good one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/core/lint.h"
#include "brevix/core/rule_set.h"
#include "builtin_files.h"

namespace brevix::core {
namespace {

// One row of kRules. The id is bare, without the "core/" prefix that the loaded rule carries, and
// the last two columns pin only how many patterns and fixes a rule has. Adding or removing a
// pattern in a rule file therefore means editing its row here too.
struct Expected {
  std::string_view id;
  std::string_view engine;
  Severity severity;
  Intent intent;
  // Size of the rule's pattern list. It is 0 in the rows of the inferential and statistical
  // engines, while the density rows have 1.
  std::size_t patterns;
  // Number of patterns that carry a literal fix, so it can't exceed the patterns column:
  // no-legalese has 5 patterns, 2 of them with a fix.
  std::size_t fixes;
};

// Short names keep each row of the table on one line. S is a severity and St an intent, so the two
// are not interchangeable.
constexpr auto E = Severity::Error;
constexpr auto W = Severity::Warning;
constexpr auto S = Severity::Suggestion;
constexpr auto St = Intent::Style;
constexpr auto De = Intent::Detection;

// Every rule of the package, in file order.
const Expected kRules[] = {
    {"empty-hedge", "inferential", W, De, 0, 0},
    {"no-achievement-language", "phrase", W, St, 11, 0},
    {"no-ai-cliches", "phrase", W, De, 26, 0},
    {"no-binary-contrast", "phrase", W, De, 3, 0},
    {"no-colon-reveal", "leading", W, De, 4, 0},
    {"no-dead-metaphors", "phrase", W, St, 15, 0},
    {"no-doublets", "phrase", S, De, 1, 0},
    {"no-dramatic-fragment", "phrase", W, De, 3, 0},
    {"no-em-dash-overuse", "density", W, De, 1, 0},
    {"no-empty-emphasis", "density", W, De, 1, 0},
    {"no-en-dash", "phrase", E, St, 1, 0},
    {"no-faux-insight", "phrase", W, De, 7, 0},
    {"no-foreign-phrases", "phrase", S, St, 8, 5},
    {"no-hedging", "density", W, De, 1, 0},
    {"no-importance-puffery", "phrase", E, De, 6, 0},
    {"no-legalese", "phrase", W, St, 5, 2},
    {"no-marketing-language", "phrase", E, De, 12, 0},
    {"no-not-only", "phrase", W, De, 1, 0},
    {"no-parenthetical-asides", "density", W, St, 1, 0},
    {"no-passive-overuse", "density", W, De, 1, 0},
    {"no-repetitive-openers", "statistical", W, De, 0, 0},
    {"no-rhetorical-setups", "phrase", W, De, 5, 0},
    {"no-robotic-transitions", "density", W, De, 1, 0},
    {"no-rule-of-three", "density", W, De, 1, 0},
    {"no-semicolons", "phrase", E, St, 1, 0},
    {"no-superficial-analysis", "phrase", W, De, 1, 0},
    {"no-sycophantic-openers", "leading", E, De, 3, 0},
    {"no-throat-clearing", "leading", E, De, 5, 0},
    {"no-weasel-attribution", "phrase", W, De, 7, 0},
    {"oxford-comma", "phrase", W, St, 1, 0},
    {"padded-elaboration", "inferential", W, De, 0, 0},
    {"prefer-concise-phrases", "phrase", S, St, 26, 13},
    {"prefer-short-words", "phrase", S, St, 17, 17},
    {"sentence-length", "statistical", W, St, 0, 0},
    {"triad-overuse", "statistical", W, De, 0, 0},
    {"uniform-sentence-rhythm", "statistical", W, De, 0, 0},
};

// Derives the tier from the engine name, so the table needs no column for it. Names not listed
// fall through to Statistical, which is how both "density" and "statistical" get there. An engine
// of another tier needs its own branch.
Tier tier_of(std::string_view engine) {
  if (engine == "phrase" || engine == "leading") return Tier::Static;
  if (engine == "inferential") return Tier::Inferential;
  return Tier::Statistical;
}

// Findings of one rule of the built-in set on `text`, read as plain text.
std::vector<Diagnostic> findings(std::string_view rule, std::string_view text) {
  LintOptions options;
  // Enabling a single rule keeps the reports of the others out of the result, so callers can
  // compare counts exactly. The tests pass both bare names such as "no-en-dash" and full ids such
  // as "core/no-en-dash".
  options.enable = std::vector<std::string>{std::string(rule)};
  // The spans in the result are offsets into `text`. A caller must slice the same string it passed
  // in to recover the matched words.
  return lint(text, options).diagnostics;
}

// Walks the table and the loaded set in step by index, so a rule that moves, vanishes or is added
// shows up as a mismatch and not only as a wrong count.
TEST(BuiltinPackage, LoadsEveryRuleInFileOrderWithItsSettings) {
  const RuleSet& set = built_in_set();
  // Has to stop the test on a mismatch, because the loop indexes the loaded rules by the table's
  // length.
  ASSERT_EQ(set.rules().size(), std::size(kRules));
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    const Expected& want = kRules[i];
    const RuleEntry& e = set.rules()[i];
    // Names the rule in the output of a failing check; without it a failure in this loop would not
    // tell which row was meant.
    SCOPED_TRACE(std::string(want.id));
    // For the row "no-en-dash" this expects the id "core/no-en-dash" and, on the next line, the
    // source "builtin/rules/no-en-dash.md".
    EXPECT_EQ(e.meta.id, "core/" + std::string(want.id));
    EXPECT_EQ(e.source, "builtin/rules/" + std::string(want.id) + ".md");
    EXPECT_EQ(e.def.engine, want.engine);
    EXPECT_EQ(e.meta.tier, tier_of(want.engine));
    EXPECT_NE(e.compiled, nullptr);  // every built-in rule builds once, when loaded
    EXPECT_EQ(e.meta.severity, want.severity);
    EXPECT_EQ(e.meta.intent, want.intent);
    EXPECT_EQ(e.meta.scope, Scope::Text);
    EXPECT_FALSE(e.meta.description.empty());
    ASSERT_TRUE(e.def.message.has_value());
    // EveryRuleFlagsItsBadExampleAndPassesItsGoodOne loops over these examples, so a rule without
    // one would pass there with nothing checked.
    EXPECT_FALSE(e.meta.examples.empty());
    EXPECT_EQ(e.def.patterns.size(), want.patterns);
    std::size_t fixes = 0;
    for (const PatternDef& p : e.def.patterns) {
      // The pointer is null for a pattern that has no detailed form. Such a pattern counts as
      // having neither a fix nor a fix template.
      const DetailedPattern* d = p.detailed();
      if (d && d->fix) ++fixes;
      EXPECT_FALSE(d && d->fix_template) << "no built-in pattern uses a fix template";
    }
    EXPECT_EQ(fixes, want.fixes);
  }
}

// Checks the raw embedded files rather than the parsed rules, so it also covers the two entries
// that are not rules.
TEST(BuiltinPackage, EmbedsTheManifestAndPlaceholderBesideTheRules) {
  std::vector<std::string_view> paths;
  for (const detail::EmbeddedFile& f : detail::builtin_files()) paths.push_back(f.path);
  // The order is bytewise over the whole path. The dot of ".gitkeep" sorts before any letter, and
  // "rules/" sorts before "style.yaml", which gives the first and last paths expected below.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // The 36 rules plus placeholder and manifest make 38 paths. Stopping here on a mismatch also
  // keeps front() and back() off an empty vector.
  ASSERT_EQ(paths.size(), std::size(kRules) + 2);
  EXPECT_EQ(paths.front(), "rules/.gitkeep");
  EXPECT_EQ(paths.back(), "style.yaml");
  // Both conditions in this loop are sure to be met when the checks of the first and last path
  // have passed. Those checks keep the comparisons of the contents from being skipped unnoticed.
  for (const detail::EmbeddedFile& f : detail::builtin_files()) {
    if (f.path == "rules/.gitkeep") {
      EXPECT_TRUE(f.bytes.empty());
    }
    if (f.path == "style.yaml") {
      // Compared byte for byte, including the final newline, so a change of version or description
      // in the manifest has to be repeated here.
      EXPECT_EQ(f.bytes, "name: core\nversion: 0.1.0\ndescription: Built-in brevix style rules.\n");
    }
  }
}

// Resolving is idempotent: "no-en-dash" gives "core/no-en-dash", and that full id gives itself.
// Options may therefore name a rule either way.
TEST(BuiltinPackage, BareNamesAndFullIdsResolveToTheSameRule) {
  const RuleSet& set = built_in_set();
  for (const Expected& r : kRules) {
    const std::string full = "core/" + std::string(r.id);
    EXPECT_EQ(set.resolve(r.id), full);
    EXPECT_EQ(set.resolve(full), full);
  }
  // One alias for each rule. An extra short form registered for some rule would make this count
  // too high.
  EXPECT_EQ(set.aliases().size(), std::size(kRules));
  // Part of a name is not enough, although "no-hedging" exists. The next line shows that the
  // package prefix is checked as well and not simply cut off.
  EXPECT_EQ(set.resolve("hedging"), std::nullopt);
  EXPECT_EQ(set.resolve("other/no-hedging"), std::nullopt);
}

TEST(BuiltinPackage, DocsLinksEndInTheRulesBareName) {
  for (const RuleEntry& e : built_in_set().rules()) {
    // No built-in rule sets its own link, so the value checked below has to be the one built from
    // the base address and the rule's name.
    EXPECT_FALSE(e.def.docs.has_value()) << e.meta.id;
    // For "core/no-en-dash" the slash is at index 4, so the bare name starts at 5. If an id had no
    // slash, npos + 1 would wrap to 0 and the whole id would be kept.
    const std::string bare = e.meta.id.substr(e.meta.id.find('/') + 1);
    EXPECT_EQ(e.meta.docs, std::string(kDocsBase) + "rules/" + bare);
  }
}

TEST(BuiltinPackage, InferentialRulesTakeRubricAndQuotedExamplesFromTheBody) {
  LintOptions options;
  options.enable = std::vector<std::string>{"empty-hedge", "padded-elaboration"};
  // Overrides only the second rule, which the table lists as a warning. The checks below expect
  // Suggestion for it and an unchanged Warning for the first, so an override has to reach the
  // rubric without touching its neighbour.
  options.severity = std::vector<std::pair<std::string, Severity>>{{"padded-elaboration", Severity::Suggestion}};
  auto rules = built_in_set().instantiate(options);
  // Guards the indexing of rules[0] and rules[1]. The two names are enabled in the same order as
  // they stand in the package, so the order of the result is the same by either measure.
  ASSERT_EQ(rules.size(), 2u);

  auto hedge = rules[0]->rubric();
  ASSERT_TRUE(hedge.has_value());
  EXPECT_EQ(hedge->rule_id, "core/empty-hedge");
  // Only the two ends of the rubric are compared, which leaves its middle free to change. The
  // newline inside the expected text shows that line breaks of the body are kept, so rewrapping
  // either end of it breaks the test.
  EXPECT_TRUE(hedge->rubric.starts_with(
      "Flag a sentence when it hedges a claim without saying what is uncertain\nor why."));
  EXPECT_TRUE(hedge->rubric.ends_with("Do not flag\na plain unhedged claim."));
  EXPECT_EQ(hedge->flag_examples.size(), 4u);
  EXPECT_EQ(hedge->pass_examples.size(), 4u);
  // The quotation marks are part of the stored example; they are not stripped when the list is
  // read from the body.
  EXPECT_EQ(hedge->flag_examples[2], "\"It might be said that the contract is, in some sense, ambiguous.\"");
  EXPECT_EQ(hedge->pass_examples[3], "\"The defendant bears responsibility for the delay.\"");
  EXPECT_EQ(hedge->granularity, Granularity::Sentence);
  EXPECT_EQ(hedge->severity, Severity::Warning);

  auto padded = rules[1]->rubric();
  ASSERT_TRUE(padded.has_value());
  EXPECT_TRUE(padded->rubric.ends_with("exception, or what happens next."));
  EXPECT_EQ(padded->flag_examples.size(), 4u);
  EXPECT_EQ(padded->pass_examples.front(),
            "\"The statute of limitations has expired. The plaintiff filed on March 3, sixty days late.\"");
  // The two rules differ in granularity, Sentence above and Paragraph here, so one value fixed for
  // both would fail.
  EXPECT_EQ(padded->granularity, Granularity::Paragraph);
  EXPECT_EQ(padded->severity, Severity::Suggestion);
}

// How many copies of an example make a text the rule can measure. The two
// document statistics need at least eight sentences and fifty words, more
// than one example holds; repeating a text keeps its triad rate and its
// sentence-length variance unchanged, so the copies are measured as the
// example itself would be.
int copies_for(std::string_view rule) {
  // The keys are full ids because the caller passes meta.id. A bare name would match neither line
  // and get a single copy.
  if (rule == "core/triad-overuse") return 2;
  if (rule == "core/uniform-sentence-rhythm") return 3;
  return 1;
}

std::string repeated(const std::string& text, int copies) {
  std::string out = text;
  // Starts at 1 because `out` already holds the first copy, so 3 copies add two more and 1 adds
  // none. The blank line keeps the last sentence of one copy apart from the first of the next.
  for (int i = 1; i < copies; ++i) out += "\n\n" + text;
  return out;
}

TEST(BuiltinPackage, EveryRuleFlagsItsBadExampleAndPassesItsGoodOne) {
  for (const RuleEntry& e : built_in_set().rules()) {
    // Inferential rules need a judge, which this program does not contain:
    // they take part in every run and report nothing.
    const bool measurable = e.meta.tier != Tier::Inferential;
    for (const RuleExample& ex : e.meta.examples) {
      SCOPED_TRACE(e.meta.id + " on: " + ex.bad);
      const int copies = copies_for(e.meta.id);
      // The bad and the good text get the same number of copies. Otherwise the good one could pass
      // merely because it is too short to be measured.
      auto bad = findings(e.meta.id, repeated(ex.bad, copies));
      auto good = findings(e.meta.id, repeated(ex.good, copies));
      // Checks both directions: a measurable rule must report its bad example, and an inferential
      // rule must report nothing at all.
      EXPECT_EQ(!bad.empty(), measurable);
      // The streamed message is evaluated only when the check fails, and then `good` has an
      // element, so front() is never called on an empty vector.
      EXPECT_TRUE(good.empty()) << good.front().message;
    }
  }
}

TEST(BuiltinPackage, EnDashIsExcusedOnlyBetweenTwoDigits) {
  struct Case {
    std::string_view text;
    // Number of dashes reported in the text. In "2020 – 2024" the neighbours of the dash are
    // spaces, so it counts; in the last case the page range is excused and only "court–ordered" is
    // reported.
    std::size_t reports;
  } cases[] = {
      {"The range spans 2020–2024.", 0},
      {"The court–ordered remedy failed.", 1},
      {"The range spans 2020 – 2024.", 1},
      {"Pages 4–9 and the court–ordered remedy.", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings("no-en-dash", c.text).size(), c.reports) << c.text;
  }
}

// A list is flagged only when its final item is joined without the serial
// comma; "and"/"or" inside an item, or after a serial comma, is not a list
// missing one.
TEST(BuiltinPackage, OxfordCommaOnlyWhereTheSerialCommaIsMissing) {
  struct Case {
    std::string_view text;
    // The exact text of each report in order, where an empty list means that the sentence must
    // pass.
    std::vector<std::string_view> flagged;
  } cases[] = {
      {"The parties are Alice, Bob and Carol.", {"Alice, Bob and Carol"}},
      {"The parties are Alice, Bob or Carol.", {"Alice, Bob or Carol"}},
      {"The parties are Alice, Bob, and Carol.", {}},
      {"All right, title, and interest in and to the Software.", {}},
      {"War, pandemic, riot, act of terrorism, or public utility or internet failure.", {}},
      {"Data, information, or materials submitted by or on behalf of Customer.", {}},
      {"We sell apples, pears and plums and grapes.", {"apples, pears and plums and grapes"}},
      // Items that begin with the letters of "and" or "or" are items.
      {"It names Oscar, Andrew and Ann.", {"Oscar, Andrew and Ann"}},
      {"It lists ants, orcas or oranges.", {"ants, orcas or oranges"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> got;
    for (const Diagnostic& d : findings("oxford-comma", c.text)) {
      // The slice is a view into c.text and not into the diagnostic, so it stays valid after the
      // temporary result of findings() is gone. The end of a span is exclusive: "Alice, Bob and
      // Carol" in the first case runs from 16 to 36, which gives 20 bytes.
      got.push_back(c.text.substr(d.span.start, d.span.end - d.span.start));
    }
    // Comparing whole lists checks number, order and extent together. For "apples, pears and plums
    // and grapes" it demands one report reaching the last item, not one that stops at "plums".
    EXPECT_EQ(got, c.flagged) << c.text;
  }
}

// Fixes of the package, applied where the phrase stands: the replacement
// follows the case of the matched text.
TEST(BuiltinPackage, LiteralFixesReplaceThePaddedOrForeignPhrase) {
  struct Case {
    std::string_view rule;
    std::string_view text;
    // Everything the replacement stands in for, small words included: "in close proximity to"
    // takes its "to" along, so that "near" leaves "The depot is near the site."
    std::string_view matched;
    std::string_view replacement;
  } cases[] = {
      {"prefer-concise-phrases", "Due to the fact that it rained, we left.", "Due to the fact that", "Because"},
      {"prefer-concise-phrases", "We filed in order to preserve the claim.", "in order to", "to"},
      {"prefer-concise-phrases", "In the event that the buyer defaults, the seller may sell.", "In the event that", "If"},
      {"prefer-concise-phrases", "We stayed despite the fact that it rained.", "despite the fact that", "although"},
      {"prefer-concise-phrases", "In light of the fact that notice was late, the claim fails.", "In light of the fact that", "Because"},
      {"prefer-concise-phrases", "The lease runs until such time as the tenant leaves.", "until such time as", "until"},
      {"prefer-concise-phrases", "The depot is in close proximity to the site.", "in close proximity to", "near"},
      {"prefer-concise-phrases", "We will rule in the near future.", "in the near future", "soon"},
      {"prefer-concise-phrases", "The court will take into consideration the delay.", "take into consideration", "consider"},
      {"prefer-concise-phrases", "It fails for the reason that it is late.", "for the reason that", "because"},
      {"prefer-concise-phrases", "We reach the question as to whether notice sufficed.", "the question as to whether", "whether"},
      {"prefer-concise-phrases", "He called twice during the course of the hearing.", "during the course of", "during"},
      {"prefer-concise-phrases", "First and foremost, the claim is late.", "First and foremost", "First"},
      {"no-foreign-phrases", "The clause covers, inter alia, indemnity.", "inter alia", "among other things"},
      {"no-foreign-phrases", "It binds the guarantors inter alios.", "inter alios", "among others"},
      {"no-foreign-phrases", "Interest runs at 5% per annum.", "per annum", "a year"},
      {"no-foreign-phrases", "Clause 4 applies mutatis mutandis to the lease.", "mutatis mutandis", "with the necessary changes"},
      {"no-foreign-phrases", "The appeal is dismissed in toto.", "in toto", "entirely"},
      {"no-foreign-phrases", "INTER ALIA, THE LICENSEE SHALL PAY.", "INTER ALIA", "AMONG OTHER THINGS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto found = findings(c.rule, c.text);
    // Exactly one report is needed, both to make found[0] valid and to show that no second pattern
    // of the rule matches the same phrase.
    ASSERT_EQ(found.size(), 1u);
    const Diagnostic& d = found[0];
    EXPECT_EQ(c.text.substr(d.span.start, d.span.size()), c.matched);
    ASSERT_TRUE(d.fix.has_value());
    ASSERT_EQ(d.fix->edits.size(), 1u);
    // The edit covers the same range as the report, so applying it replaces the matched phrase and
    // leaves the text around it alone.
    EXPECT_EQ(d.fix->edits[0].range, d.span);
    EXPECT_EQ(d.fix->edits[0].replacement, c.replacement);
  }
}

// Further texts each phrase rule with an open-ended word list must catch,
// beyond its own example.
TEST(BuiltinPackage, PhraseListsCatchTheirVariants) {
  struct Case {
    std::string_view rule;
    std::string_view text;
    // Text of the first report. It can end before the open part of a phrase: "It's not about the
    // money, it's about" leaves out "the principle".
    std::string_view matched;
  } cases[] = {
      {"no-ai-cliches", "This ruling is a testament to careful drafting.", "a testament to"},
      {"no-ai-cliches", "Counsel must navigate the complexities of the code.", "navigate the complexities"},
      {"no-ai-cliches", "It is important to note that the term expired.", "It is important to note"},
      {"no-binary-contrast", "It's not about the money, it's about the principle.",
       "It's not about the money, it's about"},
      {"no-binary-contrast", "The dispute is less about price and more about timing.",
       "is less about price and more about"},
      {"no-dead-metaphors", "At the end of the day, the lease controls.", "At the end of the day,"},
      {"no-dead-metaphors", "The email was the smoking gun.", "smoking gun"},
      {"no-dramatic-fragment", "We tried. No shortcuts. No delays.", "No shortcuts. No delays."},
      {"no-dramatic-fragment", "The deadline is firm. No exceptions.", "No exceptions."},
      {"no-faux-insight", "What most people miss is the notice clause.", "What most people miss"},
      {"no-faux-insight", "The uncomfortable truth is that the claim is late.", "The uncomfortable truth"},
      {"no-foreign-phrases", "The agency acted vis-a-vis the tenant.", "vis-a-vis"},
      {"no-importance-puffery", "The clause plays a pivotal role in the deal.", "plays a pivotal role"},
      {"no-importance-puffery", "Good faith is the cornerstone of the code.", "the cornerstone of"},
      {"no-marketing-language", "Our seamless platform empowers teams.", "seamless"},
      {"no-rhetorical-setups", "The result? A dismissal.", "The result?"},
      {"no-rhetorical-setups", "Here's the thing: the lease expired.", "Here's the thing"},
      {"no-weasel-attribution", "Many commentators argue the rule is unfair.", "Many commentators argue"},
      {"no-weasel-attribution", "It is widely believed that the statute is void.", "It is widely believed"},
      {"no-weasel-attribution", "Studies show that juries favour plaintiffs.", "Studies show"},
      {"prefer-concise-phrases", "The vast majority of claims settle.", "The vast majority of"},
      {"prefer-concise-phrases", "The board will make a decision soon.", "make a decision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto found = findings(c.rule, c.text);
    // At least one report is enough here, unlike in the test of the fixes, and only the first is
    // examined.
    ASSERT_FALSE(found.empty());
    const Diagnostic& d = found[0];
    EXPECT_EQ(c.text.substr(d.span.start, d.span.size()), c.matched);
    EXPECT_FALSE(d.message.empty());
    // The advice is required but a fix is not looked for, since rules such as no-ai-cliches have
    // no pattern with one.
    EXPECT_TRUE(d.suggestion.has_value());
  }
}

// Ordinary legal prose that resembles a listed phrase and must pass.
TEST(BuiltinPackage, PhraseListsPassOrdinaryLegalProse) {
  // Each text runs against each of these rules, not just the one it resembles, which makes 11
  // times 15 runs. A new sentence must therefore pass the whole list.
  const std::string_view rules[] = {
      "no-ai-cliches",        "no-binary-contrast",    "no-dead-metaphors",     "no-dramatic-fragment",
      "no-faux-insight",      "no-foreign-phrases",    "no-importance-puffery", "no-marketing-language",
      "no-rhetorical-setups", "no-weasel-attribution", "prefer-concise-phrases",
  };
  // Near misses of listed phrases. "At the end of the day," is reported by no-dead-metaphors, for
  // instance, while "at the end of the day on which it is delivered" is a literal use and must
  // pass.
  const std::string_view texts[] = {
      "The question is not whether the notice was sent. It is whether the tenant received it before the "
      "deadline.",
      "It is not necessary to decide this issue, as it is moot.",
      "Not every breach is material. Not every delay is a breach of the lease.",
      "No appeal was taken. No costs were awarded to either party.",
      "Both experts agree that the valve failed before the fire.",
      "The evidence shows that the defendant signed the lease.",
      "Some courts have held otherwise, and some claim may yet arise.",
      "The executor presented the last will and testament to the court.",
      "The notice takes effect at the end of the day on which it is delivered.",
      "The Commission is empowered to issue regulations.",
      "The contract is void ab initio, and the claim is res judicata.",
      "The buyer acted in good faith and paid the price per unit.",
      "What is the result? The court must decide.",
      "The milestone payment is due when the regulator approves the product.",
      "Intent plays a central role in the analysis.",
  };
  for (std::string_view rule : rules) {
    for (std::string_view text : texts) {
      auto found = findings(rule, text);
      EXPECT_TRUE(found.empty()) << rule << " on: " << text << " -> " << found.front().message;
    }
  }
}

}  // namespace
}  // namespace brevix::core
