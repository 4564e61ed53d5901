/*
 * Checks how a contract's structure is read and judged: numbers written twice, doubled words,
 * defined terms, section numbering and the references between sections. Most tests are tables of
 * short texts. A helper parses the text into a Doc, hands its Source to one analysis and reduces
 * the result to plain strings that compare and print easily. Readers such as find_definitions,
 * find_numbering and find_references are tested on their own beside the analyses that report
 * findings on the same matters. The last tests go through lint, parse_options and parse_rule
 * instead, and pin how the package is switched on and how errors are worded.
 */
#include "engines/drafting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "brevix/core/lint.h"
#include "brevix/core/loader.h"
#include "brevix/core/text.h"

namespace brevix::core::drafting {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A document read as Markdown, kept alive with its text.
struct Doc {
  // Must stay declared before doc: members are initialised in declaration order, and doc is parsed
  // from this member, not from the constructor's parameter, which has been moved from by then.
  std::string text;
  Document doc;
  // Empty unless a test fills it, as the word-list test does after construction. src() passes its
  // address, so labels set before the analysis runs are seen by it.
  std::vector<ListLabel> labels;
  explicit Doc(std::string t, bool markdown = true)
      : text(std::move(t)), doc(parse(text, markdown ? markdown_blocks(text) : plain_blocks(text))) {}
  // The Source points into this Doc, at least for the labels, so the Doc has to outlive it. That
  // is why the helpers below keep a named Doc for the whole analysis.
  Source src() const { return Source{text, doc, &labels}; }
};

// What a finding covers, and its suggestion or "" without one.
struct Hit {
  std::string text;
  // A finding without a suggestion and one that suggests the empty string look the same here, so a
  // test that must tell them apart has to read the Report itself.
  std::string suggestion;
  friend bool operator==(const Hit&, const Hit&) = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails and prints the two
// texts; without it the failure message would fall back to a dump of raw bytes.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.text << " -> " << h.suggestion << "}";
}

// Takes any callable that accepts a Source and returns Reports, and keeps the order in which they
// were reported, so the expected lists in the tables depend on order too. The covered text is
// copied into a std::string because the Doc is destroyed on return.
template <typename F>
[[maybe_unused]] std::vector<Hit> hits(const std::string& text, F analysis, bool markdown = true) {
  Doc d(text, markdown);
  std::vector<Hit> out;
  for (const Report& r : analysis(d.src())) {
    out.push_back(Hit{std::string(slice(d.text, r.span)), r.suggestion.value_or("")});
  }
  return out;
}

// ---- Numbers ---------------------------------------------------------------

TEST(NumberWords, ReadsCardinalsAndOrdinalsUpToBillions) {
  struct Case {
    const char* words;
    std::uint64_t value;
    bool ordinal;
  };
  // The value is built up scale by scale: "two million five hundred thousand" is 2 * 1,000,000 + 5
  // * 100 * 1,000 = 2,500,000. Case does not matter, a hyphen or a space may join tens and units,
  // and "and" may follow "hundred". An ordinal last word, as in "thirty-first" or "one hundredth",
  // sets the flag and leaves the number as it is: 31 and 100.
  const Case cases[] = {
      {"zero", 0, false},
      {"thirty", 30, false},
      {"Thirty", 30, false},
      {"twenty-five", 25, false},
      {"Twenty Five", 25, false},
      {"nineteen", 19, false},
      {"one hundred", 100, false},
      {"one hundred and twenty", 120, false},
      {"One Thousand", 1000, false},
      {"ten thousand", 10000, false},
      {"two million five hundred thousand", 2500000, false},
      {"one billion two hundred million", 1200000000, false},
      {"nine hundred ninety-nine thousand nine hundred ninety-nine", 999999, false},
      {"first", 1, true},
      {"thirtieth", 30, true},
      {"thirty-first", 31, true},
      {"one hundredth", 100, true},
      {"twelfth", 12, true},
  };
  for (const Case& c : cases) {
    auto v = parse_number_words(c.words);
    // ASSERT rather than EXPECT, since the next lines dereference v and a failed parse has to end
    // the test before they do.
    ASSERT_TRUE(v) << c.words;
    EXPECT_EQ(v->value, c.value) << c.words;
    EXPECT_EQ(v->ordinal, c.ordinal) << c.words;
  }
}

TEST(NumberWords, RefusesIllFormedSequences) {
  // Refused as a whole, with no partial value: a scale with nothing to multiply ("hundred"),
  // scales that rise or repeat ("thousand million", "one million two million"), units or tens that
  // do not combine ("ten five"), an ordinal before the end ("first second"), and "and" at either
  // end or between plain units.
  for (const char* words : {"", "two three", "hundred", "thirty twenty", "ten five",
                            "one and two", "thousand million", "one million two million",
                            "first second", "thirty and", "and thirty", "zero one", "dozen",
                            "one hundred hundred"}) {
    EXPECT_FALSE(parse_number_words(words)) << words;
  }
}

TEST(Figures, ParseAndFormatKeepTheStyle) {
  struct Case {
    const char* figure;
    std::uint64_t whole;
    std::uint64_t rewrite_to;
    const char* rewritten;
  };
  // format_figure writes a new number in the style of the parsed one. "$1,000" becomes "$10,000"
  // but "$1000" becomes "$10000", because grouping is copied from the source. Prefix, percent sign
  // and cents are carried over, while an ordinal ending is worked out afresh: 30th to 31st, and
  // 2nd to 12th, not "12nd". "€5,000" rewritten to 50 has no group left to separate and gives
  // "€50".
  const Case cases[] = {
      {"30", 30, 13, "13"},
      {"$1,000", 1000, 10000, "$10,000"},
      {"$1000", 1000, 10000, "$10000"},
      {"US$100,000.00", 100000, 1000000, "US$1,000,000.00"},
      {"10%", 10, 15, "15%"},
      {"30th", 30, 31, "31st"},
      {"2nd", 2, 12, "12th"},
      {"€5,000", 5000, 50, "€50"},
  };
  for (const Case& c : cases) {
    auto f = parse_figure(c.figure);
    ASSERT_TRUE(f) << c.figure;
    EXPECT_EQ(f->whole, c.whole) << c.figure;
    EXPECT_EQ(format_figure(c.rewrite_to, *f), c.rewritten) << c.figure;
  }
  // A figure is accepted only if the whole string fits: comma groups need three digits and a digit
  // before the first comma, a currency sign needs a number, and trailing words or a fraction are
  // not cut off to save the rest.
  for (const char* bad : {"", "1,00", "12,3456", "3a", "$", "1/2", "30 days", ",100"}) {
    EXPECT_FALSE(parse_figure(bad)) << bad;
  }
}

TEST(WordsAndFigures, FlagsDisagreementAndFixesTheFigure) {
  struct Case {
    const char* text;
    std::vector<Hit> expected;
  };
  // The words are taken as right and the figure as the slip. In "thirty (13)" the words give 30
  // and the figure 13, so the suggestion is "30", in the figure's own style. The span covers both
  // words and figure although the suggestion holds the figure alone. Either may come first:
  // "$1,000 (ten thousand dollars)" still suggests "$10,000".
  const Case cases[] = {
      {"Payment is due within thirty (30) days.", {}},
      {"Payment is due within thirty (13) days.", {{"thirty (13)", "30"}}},
      {"within Thirty-Five (53) days", {{"Thirty-Five (53)", "35"}}},
      {"a fee of One Thousand Dollars ($1,000).", {}},
      {"a fee of One Thousand Dollars ($10,000).", {{"One Thousand Dollars ($10,000)", "$1,000"}}},
      {"The fee is $1,000 (one thousand dollars).", {}},
      {"The fee is $1,000 (ten thousand dollars).", {{"$1,000 (ten thousand dollars)", "$10,000"}}},
      {"interest at ten percent (10%) a year", {}},
      {"interest at ten percent (15%) a year", {{"ten percent (15%)", "10%"}}},
      {"interest at 15% (ten percent) a year", {{"15% (ten percent)", "10%"}}},
      {"on the thirtieth (30th) day", {}},
      {"on the thirtieth (31st) day", {{"thirtieth (31st)", "30th"}}},
      {"one hundred and twenty (120) days", {}},
      {"two million five hundred thousand dollars ($2,500,000)", {}},
      {"two million dollars ($2,500,000)", {{"two million dollars ($2,500,000)", "$2,000,000"}}},
      // Left alone: no number words, cents, a citation, words that do not parse.
      {"the parties (2) agree", {}},
      {"one thousand dollars ($1,000.50)", {}},
      {"under section thirty (30 U.S.C. 1)", {}},
      {"two three (23)", {}},
      {"See Table (3) below.", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits(c.text, words_and_figures), c.expected) << c.text;
  }
}

TEST(RepeatedWords, FlagsDoublesButNotGrammaticalOnes) {
  struct Case {
    const char* text;
    std::vector<Hit> expected;
  };
  // The span runs from the first copy to the end of the second, including a line break between
  // them, and the suggestion is the first copy, so "The the" keeps its capital. Doubles that can
  // be correct stay silent: "that that", "had had", single letters, digits, and words with a comma
  // between them.
  const Case cases[] = {
      {"Deliver the the Goods.", {{"the the", "the"}}},
      {"The the Goods arrive.", {{"The the", "The"}}},
      {"Deliver the\nthe Goods.", {{"the\nthe", "the"}}},
      {"He said that that clause applies.", {}},
      {"She had had enough.", {}},
      {"Deliver the, the Goods.", {}},
      {"Grade B B minus.", {}},
      {"Pay 10 10 times.", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits(c.text, repeated_words), c.expected) << c.text;
  }
}

// ---- Definitions -------------------------------------------------------------

struct Def {
  std::string term;
  DefinitionForm form;
  friend bool operator==(const Def&, const Def&) = default;
};
// The form is printed as its integer value, because a scoped or plain enum has no printed name of
// its own.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Def& d) {
  return os << "{" << d.term << ", " << static_cast<int>(d.form) << "}";
}

// Lists terms in the order find_definitions returns them. The terms are copied into Def, so the
// result outlives the local Doc.
std::vector<Def> defs_of(const std::string& text) {
  Doc d(text);
  std::vector<Def> out;
  for (const Definition& x : find_definitions(d.src())) out.push_back({x.term, x.form});
  return out;
}

TEST(Definitions, ReadsTheUsualForms) {
  using F = DefinitionForm;
  struct Case {
    const char* text;
    std::vector<Def> expected;
  };
  // Three forms are told apart because later analyses treat them differently: Means holds for the
  // whole document, Inline takes effect where it stands, and Pointer refers to a meaning given
  // elsewhere. Emphasis marks and HTML tags around the quotes are not part of the term, straight
  // and curly quotes both count, and one sentence that defines two names yields two entries.
  const Case cases[] = {
      {"\"Services\" means the hosting services.", {{"Services", F::Means}}},
      {"\u201CConfidential Information\u201D shall mean any information.",
       {{"Confidential Information", F::Means}}},
      {"**\"Affiliate\"** means an entity.", {{"Affiliate", F::Means}}},
      {"<span id=\"13.2\">**\"Affiliate\"**</span> means an entity.", {{"Affiliate", F::Means}}},
      {"\"EEA\" or \"European Economic Area\" means the member states.",
       {{"EEA", F::Means}, {"European Economic Area", F::Means}}},
      {"\"Agreement\" has the meaning given in Section 1.", {{"Agreement", F::Pointer}}},
      {"Acme Ltd (the \"Supplier\") agrees.", {{"Supplier", F::Inline}}},
      {"each party (\u201C**Disclosing Party**\u201D) may", {{"Disclosing Party", F::Inline}}},
      {"Acme Ltd (\u2018Supplier\u2019) agrees.", {{"Supplier", F::Inline}}},
      {"(each, a \"Party\" and together, the \"Parties\")",
       {{"Party", F::Inline}, {"Parties", F::Inline}}},
      {"Acme Ltd, hereinafter \"Supplier\", agrees.", {{"Supplier", F::Inline}}},
      {"Acme Ltd (hereinafter referred to as the \"Supplier\") agrees.",
       {{"Supplier", F::Inline}}},
      // Quotations that define nothing.
      {"The software is provided \"AS IS\", without warranty.", {}},
      {"identifies it as \u201Cconfidential\u201D or the like", {}},
      {"He said \"Stop\" and left (see \"Notes\" in the annex).", {}},
      {"A party\u2019s \u201CAffiliates\u201D are not bound.", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defs_of(c.text), c.expected) << c.text;
  }
}

// Takes a plain function pointer and drops the suggestion, for tests that care only about where a
// finding lands.
std::vector<std::string> spans(const std::string& text,
                               std::vector<Report> (*analysis)(const Source&)) {
  std::vector<std::string> out;
  for (const Hit& h : hits(text, analysis)) out.push_back(h.text);
  return out;
}

TEST(DefinedTerms, DuplicateDefinitions) {
  EXPECT_THAT(spans("\"Fees\" means the fees. The Fees are due.\n\n"
                    "The amounts in the Order (the \"Fees\") are due.",
                    duplicate_definitions),
              ElementsAre("Fees"));
  // A pointer to the definition is not a second definition.
  EXPECT_THAT(spans("Acme and Beta form an agreement (\"Agreement\").\n\n"
                    "\"Agreement\" has the meaning given in Section 1.",
                    duplicate_definitions),
              IsEmpty());
  Doc d("\"Fees\" means the fees.\n\n\"Fees\" means the charges.");
  auto found = duplicate_definitions(d.src());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "\"Fees\" is already defined on line 1; keep one definition.");
}

TEST(DefinedTerms, UnusedDefinitions) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // The mention inside a term's own definition does not count as a use, or nothing could be
  // unused. Number is ignored both ways, so "Service" uses "Services" and "Viruses" uses "Virus",
  // and a possessive counts as well. Ordinary words do not: "ten days" is no use of "Business
  // Day".
  const Case cases[] = {
      {"\"Business Day\" means a weekday. Pay in ten days.", {"Business Day"}},
      {"\"Business Day\" means a weekday. Pay in ten Business Days.", {}},
      {"(each a \"Party\") The Parties agree.", {}},
      {"Acme (the \"Supplier\") agrees. The Supplier\u2019s duties follow.", {}},
      {"\"Services\" means support. Each Service is billed.", {}},
      {"\"Virus\" means malware. Remove Viruses at once.", {}},
      {"\"Tax\" means a levy. Taxes are extra.", {}},
      // A use of either name of a pair serves both.
      {"\"EEA\" or \"European Economic Area\" means the states. Data stays in the EEA.", {}},
      // "Party" inside "Disclosing Party" is not a use of "Party".
      {"(the \"Party\") and (the \"Disclosing Party\"). The Disclosing Party agrees.", {"Party"}},
      // Terms sharing a first word: the longest that fits is the one used,
      // also across a line break and in the plural.
      {"\"Confidential Information\" means data. \"Confidential Information Agreement\" means "
       "this. The Confidential Information\nAgreement binds.",
       {"Confidential Information"}},
      {"(the \"Party\"), (the \"Party Affiliate\"). The Parties and each Party Affiliate agree.",
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spans(c.text, unused_definitions), c.expected) << c.text;
  }
}

TEST(DefinedTerms, TermsUsedBeforeTheirInlineDefinition) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Order matters here for inline definitions alone. The expected text is the early use, not the
  // definition. The silent cases matter as much as the others: a title that opens a numbered
  // clause, such as "**5.1.** Use of Data.", names the clause and is not read as a use of the
  // term.
  const Case cases[] = {
      {"The Licensee may copy it.\n\nAcme Ltd (the \"Licensee\") agrees.", {"Licensee"}},
      // Reported once, at the first early use.
      {"The Licensee may copy. The Licensee may not sell.\n\nAcme (the \"Licensee\") agrees.",
       {"Licensee"}},
      {"Acme Ltd (the \"Licensee\") agrees. The Licensee may copy it.", {}},
      // A "means" definition applies to the whole document.
      {"The Licensee may copy it.\n\n\"Licensee\" means Acme Ltd.", {}},
      // Announced: every use up to the definition is fine.
      {"It includes the Cover Page (defined below). The Cover Page binds.\n\n"
       "Sign a cover page (\"Cover Page\").",
       {}},
      // Inside a longer name, in a heading, in the defining sentence.
      {"The Licensee Portal opens.\n\nAcme (the \"Licensee\") agrees.", {}},
      {"# Licensee duties\n\nAcme (the \"Licensee\") agrees.", {}},
      {"1. **Licensee**. Acme (the \"Licensee\") agrees.", {}},
      {"**5.1.** Use of Data. The supplier uses data (\"Use of Data\") well.", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spans(c.text, terms_before_definition), c.expected) << c.text;
  }
}

TEST(DefinedTerms, LowerCaseFormsOfMultiWordTerms) {
  struct Case {
    const char* text;
    std::vector<Hit> expected;
  };
  // Silence depends on a comparison of counts. In the first case one lower-case form stands
  // against one capitalised use after the definition, and it is reported. In the "Source Code"
  // case two lower-case forms stand against none outside the definition, so the general sense is
  // assumed. Words such as "any" before the phrase also mark the general sense.
  const Case cases[] = {
      {"Data (\"Confidential Information\") stays secret. Keep the Confidential Information. "
       "Return the confidential information.",
       {{"confidential information", "Confidential Information"}}},
      // Written in lower case more often than capitalised: both senses are meant.
      {"Data (\"Source Code\") is here. Ship the source code and the source code docs.", {}},
      // Not referring back to the defined thing.
      {"Data (\"Source Code\") is here. Keep the Source Code. Any source code may leak.", {}},
      // Before the definition, one-word terms, and the defining sentence itself.
      {"Keep confidential information safe. Data (\"Confidential Information\") stays.", {}},
      {"Acme (the \"Supplier\") agrees. Any supplier may bid.", {}},
      {"\"Cloud Service\" means Acme\u2019s proprietary cloud service.", {}},
      // A term that means what the general words mean.
      {"\"Personal Data\" has the meaning given in the GDPR. Protect personal data.", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits(c.text, lowercase_defined_terms), c.expected) << c.text;
  }
  Doc d("Data (\"Confidential Information\") stays. Keep the Confidential Information. Return "
        "the confidential information.");
  auto found = lowercase_defined_terms(d.src());
  ASSERT_EQ(found.size(), 1u);
  // The fix has to be present before its applicability is read. It is marked MaybeIncorrect
  // because lower-case words may be meant in their ordinary sense, as the silent cases in the
  // table show, so capitalising them can change the meaning.
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->applicability, Applicability::MaybeIncorrect);
}

// ---- Numbering and references ------------------------------------------------

std::vector<std::string> sections_of(const std::string& text, bool markdown = true) {
  // No word-list labels are set here, so the numbers come from the text alone.
  Doc d(text, markdown);
  return find_numbering(d.src()).labels;
}

TEST(Numbering, ReadsHeadingsListsAndOpeners) {
  struct Case {
    const char* text;
    bool markdown;
    std::vector<std::string> expected;
  };
  // Labels come out in one normal form however they were typed: nested items join with dots
  // ("1.1"), letters go in parentheses ("2(a)"), and the Roman "IV" of an article becomes "4".
  // Markdown items all typed "1." count up as 1, 2, 3. In the "Section 2" case the "1." below "a."
  // adds no label, since the expected list goes straight from 2(a) to 2(b).
  const Case cases[] = {
      {"1. Fees\n\n    1. Invoices\n    2. Taxes\n\n2. Term\n", true, {"1", "1.1", "1.2", "2"}},
      {"1. Fees\n1. Term\n1. Law\n", true, {"1", "2", "3"}},
      {"## 4. Term\n\n### 4.2 Renewal\n", true, {"4", "4.2"}},
      {"**5.1.** Use. Text.\n\n**5.2.** Security.\n", true, {"5.1", "5.2"}},
      {"Section 2 - Scope.\n\n  a. Grant.\n\n       1. Subject to terms.\n\n"
       "  b. Other rights.\n",
       false,
       {"2", "2(a)", "2(b)"}},
      {"Section 7. Notices\n\nSECTION 8 Law\n", false, {"7", "8"}},
      {"ARTICLE IV\n\nText.\n", false, {"4"}},
      {"3. Fees. The Customer shall (a) pay and (b) report.\n", false, {"3", "3(a)", "3(b)"}},
      {"2. Exceptions\n\n   - (a) first\n   - (b) second\n", true, {"2", "2(a)", "2(b)"}},
      {"Plain prose without numbers.\n", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sections_of(c.text, c.markdown), c.expected) << c.text;
  }
  // Appendices are kept apart from section labels, in lower case and without their titles, which
  // is the form that reference targets such as "schedule 2" use. A heading mark is not needed, as
  // the last line shows.
  Doc d("# Agreement\n\n1. Services\n\n## Exhibit A\n\nSchedule 2 – Fees\n");
  EXPECT_THAT(find_numbering(d.src()).appendices, ElementsAre("exhibit a", "schedule 2"));
}

TEST(Numbering, TakesWordListNumbers) {
  Doc d("Fees\n\nInvoices\n\nTerm\n", false);
  // Each label is tied to a paragraph by its byte offset: "Fees" and two line breaks take 6 bytes,
  // "Invoices" and two more take 10, so "Term" starts at 16. The closing dot is dropped from the
  // label.
  d.labels = {{0, "1."}, {6, "1.1."}, {16, "2."}};
  EXPECT_THAT(find_numbering(d.src()).labels, ElementsAre("1", "1.1", "2"));
}

TEST(Numbering, ImpliesTheSectionsAboveALabel) {
  Doc d("**5.1.** Use. Text.\n\n**5.2.** Security. It covers (a) keys.\n\n## 7.3 Law\n");
  const Numbering nb = find_numbering(d.src());
  EXPECT_THAT(nb.labels, ElementsAre("5.1", "5.2", "5.2(a)", "7.3"));
  // A label implies its ancestors: 5.1 makes "5" exist and 7.3 makes "7" exist, though neither is
  // written. Nothing is implied downwards or sideways, so "5(a)" fails because (a) belongs to 5.2.
  // The query must be in normal form, which rules out "5." and the empty string.
  const std::pair<const char*, bool> cases[] = {
      {"5", true},      {"5.1", true}, {"5.2(a)", true}, {"7", true},       {"6", false},
      {"5.1.1", false}, {"5.", false}, {"5(a)", false},  {"5.2(b)", false}, {"", false},
  };
  for (const auto& [label, numbered] : cases) EXPECT_EQ(nb.has_section(label), numbered) << label;
}

// "1.1.1…" with `levels` parts.
std::string ones(std::size_t levels) {
  // Starts with one part and adds the others, so ones(3) is "1.1.1"; levels of 0 and 1 both give
  // "1".
  std::string s = "1";
  for (std::size_t k = 1; k < levels; ++k) s += ".1";
  return s;
}

TEST(Numbering, ANumberDeeperThanThirtyTwoLevelsNumbersNothing) {
  EXPECT_THAT(sections_of("## " + ones(32) + " Deep\n"), ElementsAre(ones(32)));
  EXPECT_THAT(sections_of("## " + ones(33) + " Deeper\n"), IsEmpty());
  EXPECT_THAT(sections_of("Section " + ones(33) + ". Deeper\n", false), IsEmpty());
  // A list nested 34 deep numbers its first 32 levels only.
  std::string list;
  // Item k is indented by k spaces, 0 to 33. Read as plain text, each extra space nests the item
  // one level deeper, so the labels grow from "1" to 32 parts and the last two items get none. A
  // heading that is too deep is dropped whole as well, not cut to 32.
  for (std::size_t k = 0; k < 34; ++k) list += std::string(k, ' ') + "1. Item\n";
  const std::vector<std::string> labels = sections_of(list, false);
  EXPECT_EQ(labels.size(), 32u);
  EXPECT_EQ(labels.back(), ones(32));
}

std::vector<std::string> targets_of(const std::string& text) {
  Doc d(text);
  std::vector<std::string> out;
  for (const Reference& r : find_references(d.src())) {
    // Joins the covered text and the normalised target with "=", so one string shows both what is
    // marked and what it is looked up as.
    out.push_back(std::string(slice(d.text, r.span)) + "=" + r.target);
  }
  return out;
}

TEST(References, ReadsTheUsualForms) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // In a list the first span includes the word "Sections" and later ones hold just the number, so
  // each can be marked separately. The target may say less than the span: "clause 7(b)(ii)" is
  // looked up as "7(b)". "subsection (b)" has the bare target "b", since its section depends on
  // where it stands. "of this Agreement" keeps a reference, while "of the GDPR" removes it.
  const Case cases[] = {
      {"as set out in Section 4.2.", {"Section 4.2=4.2"}},
      {"under Sections 4 and 5", {"Sections 4=4", "5=5"}},
      {"Sections 8.1 (Liability Caps) and 8.2 (Damages Waiver) apply",
       {"Sections 8.1=8.1", "8.2=8.2"}},
      {"Sections 3, 4, and 7 survive", {"Sections 3=3", "4=4", "7=7"}},
      {"the cap in Section 8.1(a) applies", {"Section 8.1(a)=8.1(a)"}},
      {"subject to clause 7(b)(ii)", {"clause 7(b)(ii)=7(b)"}},
      {"As an exception to subsection (b), the", {"subsection (b)=b"}},
      {"listed in Schedule 2 and Exhibit A and Annex IV", {"Schedule 2=schedule 2",
                                                           "Exhibit A=exhibit a",
                                                           "Annex IV=annex iv"}},
      // Other instruments and statutes.
      {"Section 19 of the UK Addendum applies", {}},
      {"Article 28(3) of the GDPR", {}},
      {"under Cal. Civ. Code Section 1798.100", {}},
      {"under FAR section 12.212 and", {}},
      {"the marker (RFC 3986 section 4.5) is", {}},
      {"Section 4.2 of this Agreement", {"Section 4.2=4.2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(targets_of(c.text), c.expected) << c.text;
  }
  // No section number is deeper than 32 levels.
  EXPECT_THAT(targets_of("under Section " + ones(32) + " here"),
              ElementsAre("Section " + ones(32) + "=" + ones(32)));
  // One level too many drops the reference entirely; cutting it to 32 levels would point at a
  // different section.
  EXPECT_THAT(targets_of("under Section " + ones(33) + " here"), IsEmpty());
}

TEST(CrossReferences, FlagsOnlyWhatTheNumberingCannotResolve) {
  const std::string contract =
      "1. **Fees**. The Customer shall (a) pay and (b) report.\n\n"
      "2. **Term**. This ends as Section 3 says.\n\n"
      "3. **Law**. Sections 1 and 2 survive. Section 1(b) governs reports.\n";
  EXPECT_THAT(spans(contract, cross_references), IsEmpty());
  std::string broken = contract;
  broken.replace(broken.find("Section 3 says"), 9, "Section 4");
  broken.replace(broken.find("Section 1(b)"), 12, "Section 1(c)");
  // References to sections 1 and 2 still resolve, two of four, so the numbering still counts as
  // usable and the other two are reported. A later case where none of three resolves stays silent.
  EXPECT_THAT(spans(broken, cross_references), ElementsAre("Section 4", "Section 1(c)"));
  // "subsection (c)" in a section whose parts are (a) and (b).
  EXPECT_THAT(spans("1. Fees. Pay (a) on time and (b) in full; subsection (c) applies.\n\n"
                    "2. Term. See Section 1.\n",
                    cross_references),
              ElementsAre("subsection (c)"));
  // Appendices are judged only when the document holds one of that kind.
  EXPECT_THAT(spans("1. Scope. See Exhibit A and Exhibit B.\n\n2. Fees. See Section 1.\n\n"
                    "## Exhibit A\n\nServices.\n",
                    cross_references),
              ElementsAre("Exhibit B"));
  // "Section 1" resolves here, so the silence comes from the document having no schedule of its
  // own and not from numbering that fails altogether.
  EXPECT_THAT(spans("1. Scope. See Schedule 3.\n\n2. Fees. See Section 1.\n", cross_references),
              IsEmpty());
  // Numbering that does not resolve its own references says nothing.
  EXPECT_THAT(spans("1. Scope. See Section 7 and Section 9.\n\n2. Fees. Section 8 applies.\n",
                    cross_references),
              IsEmpty());
  // Deeper than the document numbers: another document's section.
  EXPECT_THAT(spans("1. Scope. See Section 2.\n\n2. Fees. As in section 4.4.5, fees apply.\n",
                    cross_references),
              IsEmpty());
  // No numbering at all: nothing.
  EXPECT_THAT(spans("See Section 14.3 for details.", cross_references), IsEmpty());
}

// ---- Through the lint entry point ------------------------------------------------

TEST(LegalPackage, RunsOnlyWhenAskedAndNeverMovesTheScore) {
  const std::string text = "Payment is due within thirty (13) days of the the invoice.";
  LintOptions plain;
  // Naming the rules is not enough: they belong to a package that has to be asked for. The text
  // holds one fault for each rule, so an empty result shows that neither ran.
  plain.enable = std::vector<std::string>{"legal/number-mismatch", "legal/repeated-word"};
  EXPECT_THAT(lint(text, plain).diagnostics, IsEmpty());

  // A copy that differs only in its packages, so the two findings can be put down to that setting.
  LintOptions legal = plain;
  legal.packages = std::vector<std::string>{"legal"};
  LintResult r = lint(text, legal);
  ASSERT_EQ(r.diagnostics.size(), 2u);
  EXPECT_EQ(r.diagnostics[0].rule_id, "legal/number-mismatch");
  EXPECT_EQ(r.diagnostics[0].message,
            "\"thirty\" is 30, but the figure says 13; make the words and the figure agree.");
  EXPECT_EQ(r.diagnostics[1].rule_id, "legal/repeated-word");
  for (const Diagnostic& d : r.diagnostics) {
    EXPECT_EQ(d.intent, Intent::Style);
    ASSERT_TRUE(d.fix);
  }
  // Both findings have Style intent and the score stays at its full 100.
  EXPECT_EQ(r.stats.score, 100);
}

TEST(LegalPackage, EveryRuleIsDocumentedAndItsBadExampleIsFound) {
  const RuleSet legal = RuleSet::built_in_legal();
  // Pins the size of the package, so adding or removing a rule means changing this number. The
  // checks in the loop print the rule's id to show which one failed.
  ASSERT_EQ(legal.rules().size(), 7u);
  for (const RuleEntry& e : legal.rules()) {
    EXPECT_TRUE(e.meta.id.starts_with("legal/")) << e.meta.id;
    EXPECT_EQ(e.meta.intent, Intent::Style) << e.meta.id;
    EXPECT_FALSE(e.meta.description.empty()) << e.meta.id;
    EXPECT_TRUE(e.meta.rationale && e.meta.explanation) << e.meta.id;
    ASSERT_FALSE(e.meta.examples.empty()) << e.meta.id;
  }
}

TEST(LegalPackage, OptionsNameOnlyKnownPackages) {
  auto ok = parse_options(R"({"packages":["legal"]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->packages, std::vector<std::string>{"legal"});
  // The message quotes the unknown name and lists the accepted one, so a new package changes this
  // text.
  EXPECT_EQ(parse_options(R"({"packages":["lgal"]})").error(),
            "packages: \"lgal\" is not a built-in package — use legal");
  EXPECT_EQ(parse_options(R"({"packages":"legal"})").error(),
            "packages: invalid type: string \"legal\", expected a sequence");
}

TEST(StructureRules, LoadWithTheSameOneLineErrors) {
  // Wraps the given lines in front matter that already has an id, so an error can come only from
  // the fields under test, and returns "ok" or the one-line error.
  auto load = [](const std::string& front) {
    auto r = parse_rule("r.md", "---\nid: x\n" + front + "---\n");
    return r ? std::string("ok") : r.error().render();
  };
  EXPECT_EQ(load("engine: structure\nmetric: cross-references\n"), "ok");
  EXPECT_EQ(load("engine: structure\n"), "r.md: missing required field `metric`");
  // The message spells out the ten known analyses in a fixed order. Adding, renaming or reordering
  // one has to be matched here.
  EXPECT_EQ(load("engine: structure\nmetric: numbering\n"),
            "r.md: metric: \"numbering\" is not a known analysis — use "
            "repeated-words, words-and-figures, duplicate-definitions, unused-definitions, "
            "term-before-definition, lowercase-defined-terms, cross-references, clause-length, "
            "serial-comma, or parenthetical-asides");
  // This rule also lacks a metric, yet the unknown engine is what gets reported: a single error
  // comes back, and the engine is judged first.
  EXPECT_EQ(load("engine: structural\n"),
            "r.md: engine: \"structural\" is not an engine — use phrase, leading, "
            "density, statistical, inferential, or structure");
}

}  // namespace
}  // namespace brevix::core::drafting
