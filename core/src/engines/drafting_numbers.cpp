// Numbers in words and figures, and repeated words.
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "brevix/core/text.h"
#include "engines/drafting.h"
#include "engines/drafting_util.h"

namespace brevix::core::drafting {

namespace {

// Finds two slips in a document's prose and offers an edit for each: a word typed twice in a row,
// and an amount whose words and figure disagree. The amount check walks the parentheses of a
// block, reads one side with parse_figure and the other with parse_words, and compares the two
// values as integers. A side that does not parse cleanly ends that comparison without a report, so
// the strictness of the parsers keeps false findings down. Corrections go the other way, through
// format_figure, spell_number and in_case_of, which copy the style of the text they replace.
// Nothing is kept between calls.
struct NumberWord {
  std::string_view word;
  std::uint64_t value;
  // The kind decides which words may stand next to each other in parse_words. Ten to nineteen are
  // Teen because, unlike Ten words, no unit may follow them: "twenty five" is a number, "ten five"
  // is not.
  enum Kind : std::uint8_t { Unit, Teen, Ten, Hundred, Scale } kind;
  bool ordinal;
};

// Words are stored in lower case and each appears once, so the order of the entries does not
// affect a lookup. A new entry needs the right kind as well as the value, since the grammar checks
// go by kind.
constexpr NumberWord kNumberWords[] = {
    {"zero", 0, NumberWord::Unit, false},       {"one", 1, NumberWord::Unit, false},
    {"two", 2, NumberWord::Unit, false},        {"three", 3, NumberWord::Unit, false},
    {"four", 4, NumberWord::Unit, false},       {"five", 5, NumberWord::Unit, false},
    {"six", 6, NumberWord::Unit, false},        {"seven", 7, NumberWord::Unit, false},
    {"eight", 8, NumberWord::Unit, false},      {"nine", 9, NumberWord::Unit, false},
    {"ten", 10, NumberWord::Teen, false},       {"eleven", 11, NumberWord::Teen, false},
    {"twelve", 12, NumberWord::Teen, false},    {"thirteen", 13, NumberWord::Teen, false},
    {"fourteen", 14, NumberWord::Teen, false},  {"fifteen", 15, NumberWord::Teen, false},
    {"sixteen", 16, NumberWord::Teen, false},   {"seventeen", 17, NumberWord::Teen, false},
    {"eighteen", 18, NumberWord::Teen, false},  {"nineteen", 19, NumberWord::Teen, false},
    {"twenty", 20, NumberWord::Ten, false},     {"thirty", 30, NumberWord::Ten, false},
    {"forty", 40, NumberWord::Ten, false},      {"fifty", 50, NumberWord::Ten, false},
    {"sixty", 60, NumberWord::Ten, false},      {"seventy", 70, NumberWord::Ten, false},
    {"eighty", 80, NumberWord::Ten, false},     {"ninety", 90, NumberWord::Ten, false},
    {"hundred", 100, NumberWord::Hundred, false},
    {"thousand", 1000, NumberWord::Scale, false},
    {"million", 1000000, NumberWord::Scale, false},
    {"billion", 1000000000, NumberWord::Scale, false},
    {"first", 1, NumberWord::Unit, true},       {"second", 2, NumberWord::Unit, true},
    {"third", 3, NumberWord::Unit, true},       {"fourth", 4, NumberWord::Unit, true},
    {"fifth", 5, NumberWord::Unit, true},       {"sixth", 6, NumberWord::Unit, true},
    {"seventh", 7, NumberWord::Unit, true},     {"eighth", 8, NumberWord::Unit, true},
    {"ninth", 9, NumberWord::Unit, true},       {"tenth", 10, NumberWord::Teen, true},
    {"eleventh", 11, NumberWord::Teen, true},   {"twelfth", 12, NumberWord::Teen, true},
    {"thirteenth", 13, NumberWord::Teen, true}, {"fourteenth", 14, NumberWord::Teen, true},
    {"fifteenth", 15, NumberWord::Teen, true},  {"sixteenth", 16, NumberWord::Teen, true},
    {"seventeenth", 17, NumberWord::Teen, true},
    {"eighteenth", 18, NumberWord::Teen, true}, {"nineteenth", 19, NumberWord::Teen, true},
    {"twentieth", 20, NumberWord::Ten, true},   {"thirtieth", 30, NumberWord::Ten, true},
    {"fortieth", 40, NumberWord::Ten, true},    {"fiftieth", 50, NumberWord::Ten, true},
    {"sixtieth", 60, NumberWord::Ten, true},    {"seventieth", 70, NumberWord::Ten, true},
    {"eightieth", 80, NumberWord::Ten, true},   {"ninetieth", 90, NumberWord::Ten, true},
    {"hundredth", 100, NumberWord::Hundred, true},
    {"thousandth", 1000, NumberWord::Scale, true},
    {"millionth", 1000000, NumberWord::Scale, true},
    {"billionth", 1000000000, NumberWord::Scale, true},
    // Spellings met in older drafting.
    {"fourty", 40, NumberWord::Ten, false},
    {"ninty", 90, NumberWord::Ten, false},
    {"nineth", 9, NumberWord::Unit, true},
    {"twelveth", 12, NumberWord::Teen, true},
    {"fortyth", 40, NumberWord::Ten, true},
    {"eightth", 8, NumberWord::Unit, true},
    {"hundreth", 100, NumberWord::Hundred, true},
    {"thousanth", 1000, NumberWord::Scale, true},
    {"twentyth", 20, NumberWord::Ten, true},
    {"thirtyth", 30, NumberWord::Ten, true},
};

// Expects `lower` already in lower case, as split_words leaves it, and compares whole words only.
// The pointer refers to the constant table, so it stays valid and is not to be freed.
const NumberWord* number_word(std::string_view lower) {
  for (const NumberWord& w : kNumberWords) {
    if (w.word == lower) return &w;
  }
  return nullptr;
}

// Words naming what an amount counts, skipped between the words and the
// figure: "ten percent (10%)", "One Thousand Dollars ($1,000)".
bool is_unit_word(std::string_view lower) {
  // "per" and "cent" are separate entries because "per cent" reaches this check one word at a
  // time. "u.s." keeps its periods since the callers do not split words there.
  static constexpr std::string_view kUnits[] = {
      "dollars", "dollar", "euros", "euro", "pounds", "pound", "sterling", "percent",
      "per", "cent", "u.s.", "us", "united", "states", "usd", "eur", "gbp", "canadian",
      "australian"};
  for (std::string_view u : kUnits) {
    if (u == lower) return true;
  }
  return false;
}

// Splits `s` at spaces and hyphens into lower-case words.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '-' || c == '\t' || c == '\n' || c == '\r') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // Moving from a string leaves its contents unspecified, so it is cleared explicitly before
      // the next word is gathered. The emptiness test above makes a run of separators count as
      // one.
      cur.clear();
    } else {
      cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Reads left to right with two sums: `current` holds the part below the next scale word, and
// `total` the parts already multiplied by one. "two million five hundred thousand" goes 2, then
// total 2,000,000; then 5, 500, then total 2,500,000. Words must already be in lower case and
// split at hyphens. The largest value the grammar admits is around ten trillion, far below the
// limit of 64 bits.
std::optional<NumberWords> parse_words(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  std::uint64_t total = 0;
  std::uint64_t current = 0;
  std::uint64_t last_scale = 0;  // 0: no scale used yet
  enum class Last { None, Unit, Teen, Ten, Hundred, Scale, And } last = Last::None;
  bool ordinal = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Tested before the next word is read, so an ordinal is accepted only in last place:
    // "thirty-first" gives 31, while "first thirty" gives nothing.
    if (ordinal) return std::nullopt;  // an ordinal word ends the number
    const std::string& w = words[i];
    if (w == "and") {
      // "and" is accepted only after "hundred" or a scale word. This is what makes "five and ten"
      // two numbers, and so no result, instead of 15.
      if (last != Last::Hundred && last != Last::Scale) return std::nullopt;
      last = Last::And;
      continue;
    }
    const NumberWord* nw = number_word(w);
    if (!nw) return std::nullopt;
    ordinal = nw->ordinal;
    switch (nw->kind) {
      case NumberWord::Unit:
        // A unit may follow a ten, so "thirty" and "one" add up to 31, but "two three" is refused
        // rather than summed to 5.
        if (last == Last::Unit || last == Last::Teen) return std::nullopt;
        // "zero" counts only as the whole number; "twenty zero" and "zero hundred" are refused.
        if (nw->value == 0 && (last != Last::None || words.size() > 1)) return std::nullopt;
        current += nw->value;
        last = Last::Unit;
        break;
      case NumberWord::Teen:
        if (last == Last::Unit || last == Last::Teen || last == Last::Ten) return std::nullopt;
        current += nw->value;
        last = Last::Teen;
        break;
      case NumberWord::Ten:
        if (last == Last::Unit || last == Last::Teen || last == Last::Ten) return std::nullopt;
        current += nw->value;
        last = Last::Ten;
        break;
      case NumberWord::Hundred:
        // Up to 99 may precede "hundred", so "twenty-five hundred" is read as 2500. A bare
        // "hundred" has nothing to multiply and is refused, as is one that follows a scale
        // directly, because `current` is then back at 0.
        if (current == 0 || current > 99 || last == Last::Hundred || last == Last::And) {
          return std::nullopt;
        }
        current *= 100;
        last = Last::Hundred;
        break;
      case NumberWord::Scale:
        if (current == 0 || last == Last::And) return std::nullopt;
        // Scales must go down strictly. "one thousand two million" is refused, as is "one thousand
        // two thousand", which would otherwise add up to 3000.
        if (last_scale != 0 && nw->value >= last_scale) return std::nullopt;
        total += current * nw->value;
        current = 0;
        last_scale = nw->value;
        last = Last::Scale;
        break;
    }
  }
  // A trailing "and" means the number was cut off or belongs to a longer phrase, so no value is
  // given.
  if (last == Last::And) return std::nullopt;
  return NumberWords{total + current, ordinal};
}

// The last two digits are looked at first because 11, 12 and 13 take "th" whatever hundreds
// precede them: 111 gives "th", but 101 and 121 give "st".
std::string_view ordinal_suffix(std::uint64_t v) {
  const std::uint64_t h = v % 100;
  if (h >= 11 && h <= 13) return "th";
  switch (v % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<NumberWords> parse_number_words(std::string_view words) {
  return parse_words(split_words(words));
}

std::optional<Figure> parse_figure(std::string_view s) {
  Figure f;
  std::size_t i = 0;
  // The first match wins, so "USD " stands ahead of "USD". The sizes are in bytes, which matters
  // for "€" and "£": they take several bytes in UTF-8.
  static constexpr std::string_view kPrefixes[] = {"US$", "U.S.$", "USD ", "EUR ", "GBP ",
                                                   "$",   "€",     "£",    "USD",  "EUR"};
  for (std::string_view p : kPrefixes) {
    if (s.substr(0, p.size()) == p) {
      i = p.size();
      break;
    }
  }
  while (i < s.size() && s[i] == ' ') ++i;
  // The spaces after the currency are kept in the prefix, so that format_figure can put back "USD
  // 1,000" with the same spacing.
  f.prefix = std::string(s.substr(0, i));
  if (i >= s.size() || !is_digit(s[i])) return std::nullopt;
  std::uint64_t v = 0;
  std::size_t group = 0;  // digits since the last comma
  bool any_comma = false;
  while (i < s.size() && (is_digit(s[i]) || s[i] == ',')) {
    if (s[i] == ',') {
      // The first group may have one to three digits, and each later one exactly three. "1,000"
      // passes; "1000,000" and "1,00,000" do not. The last group has no comma after it and is
      // checked after the loop.
      if (group == 0 || (any_comma && group != 3) || (!any_comma && group > 3)) return std::nullopt;
      any_comma = true;
      group = 0;
      if (i + 1 >= s.size() || !is_digit(s[i + 1])) return std::nullopt;
    } else {
      // Checked before multiplying, so `v` cannot exceed 1,000,000,000,000,009 and cannot
      // overflow. A longer figure gives no result rather than a wrong value.
      if (v > 100000000000000ULL) return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++group;
    }
    ++i;
  }
  if (any_comma && group != 3) return std::nullopt;
  f.whole = v;
  f.commas = any_comma;
  // A period counts as a decimal point only with a digit after it. In "30." it is left in `rest`,
  // and the figure is refused.
  if (i < s.size() && s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1])) {
    ++i;
    while (i < s.size() && is_digit(s[i])) f.decimals += s[i++];
  }
  std::string_view rest = s.substr(i);
  // Whatever follows the digits must be one of these endings in full, so "30 days" or "10%." is
  // not a figure. The ordinal suffix is not checked against the number here.
  if (rest.empty() || rest == "%" || rest == "st" || rest == "nd" || rest == "rd" ||
      rest == "th") {
    f.suffix = std::string(rest);
    return f;
  }
  return std::nullopt;
}

std::string format_figure(std::uint64_t value, const Figure& like) {
  std::string digits = std::to_string(value);
  if (like.commas) {
    std::string grouped;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A comma goes in wherever the number of digits still to come is a multiple of three, except
      // at the very start. For 1000 that is before the second digit, giving "1,000"; for 100000 it
      // is before the fourth.
      if (i > 0 && (n - i) % 3 == 0) grouped += ',';
      grouped += digits[i];
    }
    digits = std::move(grouped);
  }
  std::string out = like.prefix + digits;
  // Only the number of decimals is copied, filled with zeros: 1000 in the style of "$900.00"
  // becomes "$1000.00". The commas are missing because the model has none.
  if (!like.decimals.empty()) out += "." + std::string(like.decimals.size(), '0');
  if (like.suffix == "%") {
    out += "%";
  } else if (!like.suffix.empty()) {
    // The suffix is worked out from the new value, not copied: 31 in the style of "30th" is
    // "31st".
    out += ordinal_suffix(value);
  }
  return out;
}

// ---- Repeated words --------------------------------------------------------

namespace {

// Equal but for ASCII letter case.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded. Bytes of other UTF-8 characters must be identical, so "É" and
    // "é" count as different.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::vector<Report> repeated_words(const Source& src) {
  // Doubles that are grammatical: "that that", "had had", "is is" in
  // quotations of speech are rare enough to flag.
  static constexpr std::string_view kAllowed[] = {"that", "had", "do", "can", "bye", "ha",
                                                  "no",   "very", "so", "la", "tom", "dum",
                                                  "pom",  "knock", "chop", "mahi", "ylang",
                                                  "many", "far", "again", "more", "really",
                                                  // Other languages' doubles: "die die",
                                                  // "que que", "le le".
                                                  "die", "der", "das", "sie", "de", "des",
                                                  "le", "les", "que", "en", "di", "du"};
  std::vector<Report> out;
  const std::string_view text = src.text;
  std::vector<Token> tokens;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    for (const Sentence& s : b.sentences) {
      // Starting each sentence without a previous word means that a word ending one sentence and
      // opening the next is not a double. The pointer refers into `tokens`, which must therefore
      // not grow while the loop below runs.
      const Token* prev = nullptr;
      tokens.clear();
      append_tokens(text, s.range, tokens);
      for (const Token& t : tokens) {
        if (t.kind != TokenKind::Word) {
          // Any token that is not a word, such as a comma between two equal words, breaks the
          // pair.
          prev = nullptr;
          continue;
        }
        if (prev && prev->range.end - prev->range.start == t.range.end - t.range.start &&
            same_letters(text.substr(prev->range.start, prev->range.end - prev->range.start),
                         text.substr(t.range.start, t.range.end - t.range.start))) {
          std::string_view a = slice(text, prev->range);
          std::string_view c = slice(text, t.range);
          std::string_view gap = text.substr(prev->range.end, t.range.start - prev->range.end);
          bool spaces = !gap.empty();
          // A line break between the words is accepted, so a double split over two lines is found
          // as well.
          for (char ch : gap) spaces = spaces && (ch == ' ' || ch == '\t' || ch == '\n');
          // Both words stand alone (not parts of paths or file names such
          // as "po/hu.po po/lt.po"), and the second is in lower case: a
          // capitalised double is usually a name ("Díaz Díaz").
          const std::size_t before = prev->range.start;
          const std::size_t after = t.range.end;
          auto plain_edge = [&](char ch) {
            return !is_ascii_alnum(ch) && ch != '/' && ch != '.' && ch != '_' && ch != '-' &&
                   ch != '\\' && ch != ':' && ch != '@' && ch != '*' && ch != '`';
          };
          // A period or colon after the second word is allowed only before a space, a line feed or
          // the end of the text. It then closes a phrase, as in "the the.", instead of joining a
          // file name.
          const bool alone = (before == 0 || plain_edge(text[before - 1])) &&
                             (after >= text.size() || plain_edge(text[after]) ||
                              ((text[after] == '.' || text[after] == ':') &&
                               (after + 1 >= text.size() || text[after + 1] == ' ' ||
                                text[after + 1] == '\n')));
          if (spaces && alone && is_letter_word(a) && is_ascii_lower(c.front())) {
            const std::string lower = ascii_lower(a);
            bool allowed = false;
            for (std::string_view w : kAllowed) allowed = allowed || w == lower;
            // "A. A. Milne", "B B" grades: single letters are left alone.
            if (!allowed && a.size() > 1) {
              Report r;
              r.span = {prev->range.start, t.range.end};
              r.message = "\"" + std::string(c) + "\" is repeated; delete one.";
              r.suggestion = std::string(a);
              // The edit removes the gap together with the second word and keeps the first. "The
              // the cat" becomes "The cat", with the capital and a single space intact.
              r.fix = Fix{{Edit{{prev->range.end, t.range.end}, ""}},
                          Applicability::MachineApplicable};
              out.push_back(std::move(r));
              // The reported word does not start a new pair, so the edits for "the the the" cannot
              // overlap; the third copy is compared only with what follows it.
              prev = nullptr;
              continue;
            }
          }
        }
        prev = &t;
      }
    }
  }
  return out;
}

// ---- Words and figures ---------------------------------------------------

namespace {

// Periods are included so that "U.S." is read as one word, and hyphens so that "twenty-five" is;
// split_words takes the latter apart later.
bool is_word_byte(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// The number words ending at `end` (exclusive) inside [floor, end), with
// unit words after them skipped: the start of the number words, their end,
// and their value. Nothing when no number words end there.
struct WordsBefore {
  std::size_t start = 0;
  // The end of the last number word, before any unit words: in "One Thousand Dollars" it falls
  // after "Thousand". An edit of this range therefore leaves "Dollars" in place.
  std::size_t end = 0;
  NumberWords value;
};

std::optional<WordsBefore> number_words_before(std::string_view text, std::size_t floor,
                                               std::size_t end) {
  // Collect up to 16 words backwards, separated by single spaces or hyphens.
  struct W {
    std::size_t start, end;
    std::string lower;
  };
  std::vector<W> words;
  std::size_t i = end;
  while (words.size() < 16) {
    std::size_t e = i;
    while (e > floor && text[e - 1] == ' ') --e;
    // Without a space, the scan has stopped at a byte that belongs to no word, such as a comma or
    // a digit, and nothing beyond it can be part of the amount. The first word is exempt because
    // `end` already lies before the space.
    if (words.empty() ? false : e == i) break;  // words need a space between them
    std::size_t s = e;
    while (s > floor && is_word_byte(text[s - 1])) --s;
    if (s == e) break;
    std::string_view w = text.substr(s, e - s);
    // A word ending a sentence ends the search.
    if (!words.empty() && w.ends_with('.') && !ascii_lower(w).starts_with("u.s")) break;
    // Words are found from right to left, so each goes in at the front to keep the list in text
    // order.
    words.insert(words.begin(), W{s, e, ascii_lower(w)});
    i = s;
    if (i == floor) break;
  }
  // Drop unit words at the end.
  while (!words.empty() && is_unit_word(words.back().lower)) words.pop_back();
  if (words.empty()) return std::nullopt;
  // The longest run of number words (and "and") that ends at the last word.
  std::size_t first = words.size();
  while (first > 0) {
    const std::string& w = words[first - 1].lower;
    bool ok = w == "and";
    if (!ok) {
      ok = true;
      // Every part of a hyphenated word must be a number word: "twenty-five" passes, "five-year"
      // ends the run.
      for (const std::string& part : split_words(std::string_view(w))) {
        ok = ok && number_word(part);
      }
      ok = ok && !w.empty() && w.find('.') == std::string::npos;
    }
    if (!ok) break;
    --first;
  }
  while (first < words.size() && words[first].lower == "and") ++first;
  if (first == words.size()) return std::nullopt;
  std::string joined;
  for (std::size_t k = first; k < words.size(); ++k) {
    if (k > first) joined += ' ';
    joined += words[k].lower;
  }
  auto v = parse_number_words(joined);
  // The run must parse as a whole, and no shorter one is tried. In "between five and ten (10)" the
  // run is "five and ten", which has no value, so the amount is passed over.
  if (!v) return std::nullopt;
  return WordsBefore{words[first].start, words.back().end, *v};
}

// The value of words inside parentheses: number words with unit words
// after them ("one thousand dollars", "ten percent", "thirty").
std::optional<NumberWords> number_words_inside(std::string_view inner) {
  std::vector<std::string> words = split_words(inner);
  while (!words.empty() && is_unit_word(words.back())) words.pop_back();
  for (const std::string& w : words) {
    for (char c : w) {
      if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return parse_words(words);
}

// Letters are here for the ordinal suffixes and for "US$". A space is not, so for "USD 1,000" the
// backward scan stops at the digits and the currency stays outside the edit.
bool is_figure_byte(char c) {
  return is_digit(c) || c == ',' || c == '.' || c == '%' || c == '$' || c == 's' || c == 't' ||
         c == 'n' || c == 'd' || c == 'r' || c == 'h' || c == 'U' || c == 'S';
}

std::string describe(const NumberWords& w) {
  return std::to_string(w.value);
}

// `n` below a thousand in words: "one hundred twenty-five".
std::string spell_below_thousand(std::uint64_t n) {
  static constexpr std::string_view kOnes[] = {
      "zero",    "one",     "two",       "three",    "four",     "five",    "six",
      "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
      "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
  static constexpr std::string_view kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                               "fifty", "sixty", "seventy", "eighty", "ninety"};
  std::string out;
  if (n >= 100) {
    out = std::string(kOnes[n / 100]) + " hundred";
    n %= 100;
    // Returns early for round hundreds; going on would add "zero" and give "three hundred zero".
    if (n == 0) return out;
    out += ' ';
  }
  if (n < 20) return out + std::string(kOnes[n]);
  out += kTens[n / 10];
  if (n % 10) out += "-" + std::string(kOnes[n % 10]);
  return out;
}

// `n` in words as contracts write amounts: "ten thousand", "two million five
// hundred thousand"; nothing at a trillion or more.
std::optional<std::string> spell_number(std::uint64_t n) {
  // From a trillion on, the count of billions would reach 1000, more than spell_below_thousand can
  // put into words.
  if (n >= 1'000'000'000'000ULL) return std::nullopt;
  if (n == 0) return std::string("zero");
  static constexpr std::pair<std::uint64_t, std::string_view> kScales[] = {
      {1'000'000'000ULL, "billion"}, {1'000'000ULL, "million"}, {1'000ULL, "thousand"}};
  std::string out;
  for (const auto& [scale, name] : kScales) {
    if (n < scale) continue;
    // Each scale takes its share and leaves the remainder to the next: 2,500,000 gives "two
    // million", then 500,000 gives "five hundred thousand", and nothing is left for the last step.
    out += (out.empty() ? "" : " ") + spell_below_thousand(n / scale) + " " + std::string(name);
    n %= scale;
  }
  if (n) out += (out.empty() ? "" : " ") + spell_below_thousand(n);
  return out;
}

// `words` (lower case) in the letter case of `like`: all capitals, a
// capital at the start of each word ("Ten Thousand", "Twenty-Five"), or
// lower case.
std::string in_case_of(std::string words, std::string_view like) {
  bool any_lower = false, all_words_capitalised = true, at_start = true;
  for (char c : like) {
    if (std::islower(static_cast<unsigned char>(c))) any_lower = true;
    if (at_start && std::isalpha(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c))) {
      all_words_capitalised = false;
    }
    at_start = c == ' ' || c == '-';
  }
  at_start = true;
  for (char& c : words) {
    // A single word starting in lower case is enough to turn title case off. After "One Hundred
    // and Ten" the new words are all lower case, because of "and".
    if (!any_lower || (all_words_capitalised && at_start)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    at_start = c == ' ' || c == '-';
  }
  return words;
}

}  // namespace

std::vector<Report> words_and_figures(const Source& src) {
  std::vector<Report> out;
  const std::string_view text = src.text;
  for (const Block& b : src.doc.blocks) {
    if (b.kind == BlockKind::CodeBlock) continue;
    const std::size_t bstart = b.range.start;
    const std::size_t bend = b.range.end;
    // The search resumes just after each opening parenthesis, not after its closing one, so a
    // nested parenthesis passed over as part of the outer one is still examined by itself.
    for (std::size_t open = find_before(text, "(", bstart, bend); open != std::string_view::npos;
         open = find_before(text, "(", open + 1, bend)) {
      // The closing parenthesis is sought only in the next 80 bytes, and not past the block.
      // Amounts are short, and this keeps a long aside or an unclosed parenthesis from being read
      // as one.
      const std::size_t close = find_before(text, ")", open + 1, std::min(bend, open + 81));
      if (close == std::string_view::npos) continue;
      std::string_view inner = trim(text.substr(open + 1, close - open - 1));
      if (inner.empty() || inner.find('(') != std::string_view::npos) continue;
      // The parenthesis must follow the preceding word after one space.
      if (open == bstart || text[open - 1] != ' ') continue;
      const std::size_t before = open - 1;
      // Every path in this branch ends in `continue`, so the code below it sees only parentheses
      // that do not hold a figure.
      if (auto fig = parse_figure(inner)) {
        // "thirty (30)", "One Thousand Dollars ($1,000)", "ten percent (10%)".
        if (!fig->decimals.empty() && fig->decimals.find_first_not_of('0') != std::string::npos) {
          continue;  // cents the words may give separately
        }
        auto words = number_words_before(text, bstart, before);
        if (!words) continue;
        if (words->value.value == fig->whole) continue;
        // Ordinal suffixes are the only ones of two bytes, so the size tells "30th" from "30" and
        // "10%". An ordinal on one side and a cardinal on the other are not compared.
        if (words->value.ordinal != (fig->suffix.size() == 2)) continue;
        // `inner` must still be a view into `text` for this subtraction to give an offset. It
        // skips any spaces just inside the parentheses, so the edit leaves them alone.
        const std::size_t fig_start =
            static_cast<std::size_t>(inner.data() - text.data());
        // For "One Thousand Dollars ($10,000)" this is "$1,000": the value of the words with the
        // currency and commas of the figure.
        const std::string corrected = format_figure(words->value.value, *fig);
        std::string_view said = text.substr(words->start, words->end - words->start);
        Report r;
        r.span = {words->start, close + 1};
        r.message = "\"" + std::string(said) + "\" is " + describe(words->value) +
                    ", but the figure says " + std::string(inner) +
                    "; make the words and the figure agree.";
        r.suggestion = corrected;
        // Which of the two is wrong cannot be known: the fix is offered for
        // review, never applied unasked.
        r.fix = Fix{{Edit{{fig_start, fig_start + inner.size()}, corrected}},
                    Applicability::MaybeIncorrect};
        // The other correction: the words made to match the figure.
        if (!words->value.ordinal) {
          if (auto spelled = spell_number(fig->whole)) {
            r.alternatives.push_back(Fix{{Edit{{words->start, words->end}, in_case_of(*spelled, said)}},
                                         Applicability::MaybeIncorrect});
          }
        }
        out.push_back(std::move(r));
        continue;
      }
      // "$1,000 (one thousand dollars)", "10% (ten percent)", "30 (thirty)".
      auto words = number_words_inside(inner);
      if (!words) continue;
      // `before` is the offset of the space ahead of the parenthesis, so the figure must end right
      // there. If no figure byte precedes it, the text stays empty and parse_figure returns
      // nothing.
      std::size_t fs = before;
      while (fs > bstart && is_figure_byte(text[fs - 1])) --fs;
      // Leave out a sentence's closing period or comma before the figure.
      std::string_view figure_text = text.substr(fs, before - fs);
      // The backward scan may also take in punctuation or letters that cannot begin a figure. They
      // are dropped up to the first digit, "$", or the "U" of "US$".
      while (!figure_text.empty() && !is_digit(figure_text.front()) && figure_text.front() != '$' &&
             figure_text.front() != 'U') {
        figure_text.remove_prefix(1);
        ++fs;
      }
      // The signs "€" and "£" are three and two bytes in UTF-8, which the byte-wise scan does not
      // accept, so they are added here. Otherwise they would be missing from the reported span.
      if (fs >= 3 && text.substr(fs - 3, 3) == "\u20ac") fs -= 3;  // €
      if (fs >= 2 && text.substr(fs - 2, 2) == "\u00a3") fs -= 2;  // £
      figure_text = text.substr(fs, before - fs);
      auto fig = parse_figure(figure_text);
      if (!fig) continue;
      if (!fig->decimals.empty() && fig->decimals.find_first_not_of('0') != std::string::npos) {
        continue;
      }
      if (words->value == fig->whole) continue;
      if (words->ordinal != (fig->suffix.size() == 2)) continue;
      const std::string corrected = format_figure(words->value, *fig);
      Report r;
      r.span = {fs, close + 1};
      r.message = "The figure " + std::string(figure_text) + " does not match the words \"" +
                  std::string(inner) + "\" (" + describe(*words) +
                  "); make the figure and the words agree.";
      r.suggestion = corrected;
      // Only the figure is replaced: "$1,000 (two thousand dollars)" becomes "$2,000 (two thousand
      // dollars)". The words may be the wrong side, hence the cautious applicability.
      r.fix = Fix{{Edit{{fs, before}, corrected}}, Applicability::MaybeIncorrect};
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace brevix::core::drafting
