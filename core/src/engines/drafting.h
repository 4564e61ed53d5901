// The analyses of the structure engine: drafting checks over a whole
// document. Each takes the text, its document model and any list numbers
// the text does not hold, and returns its findings in text order.
//
// Every analysis errs towards silence: where the text does not settle a
// question (an unparsable number, numbering that cannot be determined, a
// reference to another document) it reports nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/core/document.h"
#include "brevix/core/rule.h"

namespace brevix::core::drafting {

struct RunCache;

struct Source {
  std::string_view text;
  const Document& doc;
  const std::vector<ListLabel>* labels = nullptr;
  // Shared by the analyses of one run, so that the definitions and their
  // uses are found once; null to compute everything afresh.
  RunCache* cache = nullptr;
};

// The sentence of `doc` holding byte `at`, or an empty range.
TextRange sentence_at(const Document& doc, std::size_t at);

// ---- Numbers -------------------------------------------------------------

struct NumberWords {
  std::uint64_t value = 0;
  bool ordinal = false;  // "thirtieth"
};

// English number words up to the billions, cardinal or ordinal, in any
// letter case, words separated by spaces or hyphens, with "and" after
// "hundred" or a scale word: "thirty", "Twenty-Five", "one hundred and
// twenty", "two million five hundred thousand", "thirty-first". Nothing for
// anything else, including ill-formed sequences ("two three", "hundred").
std::optional<NumberWords> parse_number_words(std::string_view words);

// A figure as written in a contract: an optional currency ("$", "€", "£",
// "US$", "USD ") and digits with optional thousands commas and decimals, then
// an optional "%" or ordinal suffix ("30th"). Nothing for anything else.
struct Figure {
  std::uint64_t whole = 0;
  std::string decimals;  // digits after the point, if any
  std::string prefix;    // everything before the first digit
  std::string suffix;    // "%", "st", "nd", "rd", "th" or empty
  bool commas = false;
};
std::optional<Figure> parse_figure(std::string_view s);

// `value` written in the style of `like` (its currency, commas, decimals,
// percent sign; the ordinal suffix `value` takes).
std::string format_figure(std::uint64_t value, const Figure& like);

// ---- Definitions -------------------------------------------------------

enum class DefinitionForm : std::uint8_t {
  Means,    // "Term" means …
  Pointer,  // "Term" has the meaning given in Section 4 (or in a statute)
  Inline,   // (the "Term"), hereinafter "Term"
};

struct Definition {
  std::string term;
  TextRange range;  // the term inside its quotes
  DefinitionForm form = DefinitionForm::Means;
  // Definitions made together ("EEA" or "European Economic Area" means …;
  // one parenthetical) share a group: a use of one serves them all.
  std::size_t group = 0;
};

// Every definition of the document, in text order.
std::vector<Definition> find_definitions(const Source& src);

// A use of a defined term: its index among the distinct terms, and where.
struct TermUse {
  std::size_t term = 0;
  TextRange range;
};

// What the analyses of one run compute once and share. One per run, used on
// the run's thread only.
struct RunCache {
  std::optional<std::vector<Definition>> definitions;
  // The distinct defined terms, as defined, and their capitalised uses.
  std::optional<std::pair<std::vector<std::string>, std::vector<TermUse>>> uses;
  // Where each document of a file holding several starts.
  std::optional<std::vector<std::size_t>> scopes;
};

// ---- Numbering and references --------------------------------------------

// A section number of more levels than this ("1.1.1.…" 33 deep) numbers no
// section: it is not read as a heading's number nor as a reference's target.
inline constexpr std::size_t kMaxSectionLevels = 32;

// The section labels the document numbers ("4", "4.2", "4.2(b)"), and the
// schedules, exhibits and annexes it holds ("schedule 2", "exhibit a").
// Each label is held once, however many headings carry it.
struct Numbering {
  // The labels the document writes or its lists number, sorted and unique.
  // A section only implied by a deeper one ("9" by "9.1") is not listed:
  // has_section finds it.
  std::vector<std::string> labels;
  std::vector<std::string> appendices;  // sorted, unique, lower case
  std::size_t numbered = 0;             // numbered headings and items found
  // Where each numbered section starts, in text order: (offset, the index
  // of its label in `labels`).
  std::vector<std::pair<std::uint64_t, std::size_t>> starts;

  // True when the document numbers section `label`, or a deeper section of
  // it ("9" when it numbers "9.1" or "9.1(a)").
  bool has_section(std::string_view label) const;
};
Numbering find_numbering(const Source& src);

struct Reference {
  TextRange span;      // the reference as written ("Section 4.2", "Exhibit C")
  std::string target;  // what it points to ("4.2", "4.2(b)", "exhibit c")
  bool appendix = false;
  bool relative = false;  // "subsection (b)": a part of the section it sits in
};
std::vector<Reference> find_references(const Source& src);

// `s` with every run of white space (space, tab, line end) made one space
// and none at the start: for one-line messages and comparisons.
std::string one_line(std::string_view s);

// ---- The analyses --------------------------------------------------------

std::vector<Report> repeated_words(const Source& src);
std::vector<Report> words_and_figures(const Source& src);
std::vector<Report> duplicate_definitions(const Source& src);
std::vector<Report> unused_definitions(const Source& src);
std::vector<Report> terms_before_definition(const Source& src);
std::vector<Report> lowercase_defined_terms(const Source& src);
std::vector<Report> cross_references(const Source& src);
// Clauses longer than `max_words`: each sentence cut at its semicolons and
// before the enumerators that open list items ("(a)", "(ii)").
std::vector<Report> clause_lengths(const Source& src, double max_words);
// Lists joined the less common way in the document, with or without a comma
// before the final "and"/"or"; nothing when the document keeps to one.
std::vector<Report> serial_commas(const Source& src);
// Asides in parentheses, when there are more than `threshold` per 1,000
// words, as one finding at the first; list enumerators, figures, defined
// terms, titles and references in parentheses are not asides.
std::vector<Report> parenthetical_asides(const Source& src, double threshold);

}  // namespace brevix::core::drafting
