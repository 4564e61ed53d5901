/*
 * Turns a pattern written in the library's own regex dialect into equivalent PCRE2 text, or stops
 * at the first construct the dialect lacks with a message and a byte offset. The pattern is walked
 * once from left to right: one cursor moves over the source while output is appended, and a record
 * of the last item lets a repetition operator wrap text that has already been written. Bracketed
 * classes are parsed recursively into small set expressions, because their set operations have to
 * be rebuilt from look-aheads. Beside the output runs an array with one source offset per output
 * byte, which must stay the same length as the text. After a failed PCRE2 compile that array maps
 * PCRE2's error position back to the user's pattern.
 */
#include "regex_dialect.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "brevix/core/text.h"

namespace brevix::core::detail {

namespace {

// A translation longer than this is refused: PCRE2 could not compile it
// anyway.
constexpr std::size_t kMaxOutput = 1 << 20;

// A class with set operations becomes a nest of look-aheads in which a
// symmetric difference repeats both operands; past this size such a class is
// refused rather than handed to PCRE2, whose compile time grows with every
// caseless range it meets.
constexpr std::size_t kMaxClassText = 4096;

// Any one character, and no character. Written without code point ranges:
// a caseless range over all of Unicode costs PCRE2 milliseconds to compile.
constexpr std::string_view kAnyChar = "(?s:.)";
// An empty negative look-ahead fails at every position. The surrounding non-capturing group makes
// it one unit, so a repetition operator can be written straight after it.
constexpr std::string_view kNoChar = "(?:(?!))";

// The offset is a zero-based byte position in the source pattern, not a character count and not a
// position in the translated text.
std::string error_at(std::string_view what, std::size_t offset) {
  return "regex parse error: " + std::string(what) + " at offset " + std::to_string(offset);
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII characters that may follow a backslash to stand for themselves.
bool is_escapeable(char32_t c) {
  // \< and \> are left out because escape() gives them a meaning as word boundaries. Space and
  // control characters pass the test, so a backslash before a space still yields a literal space
  // in verbose mode, where a bare one would be skipped.
  return c < 0x80 && !is_ascii_alnum(c) && c != '<' && c != '>';
}

// The longest result is 3 + 8 + 1 characters plus the terminating zero, 13 bytes, so the 16-byte
// buffer holds any 32-bit value.
void append_hex(std::string& out, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(cp));
  out += buf;
}

// PCRE2 text for one literal character, valid inside and outside a class.
std::string literal_text(char32_t cp) {
  std::string s;
  if (cp >= 0x80) {
    append_utf8(s, cp);
  } else if (is_ascii_alnum(cp) || cp == ' ') {
    // A backslash before a letter or digit would give it a special meaning in PCRE2, so these go
    // out bare. A bare space counts on PCRE2 not being in extended mode, which is why flags()
    // keeps x out of the text.
    s += static_cast<char>(cp);
  } else if (cp > 0x20 && cp < 0x7F) {
    // PCRE2 takes a backslash before ASCII punctuation as that character itself, special or not.
    // So '-' becomes \- and cannot be mistaken for a range inside a class.
    s += '\\';
    s += static_cast<char>(cp);
  } else {
    append_hex(s, cp);
  }
  return s;
}

// A character as shown in a message: itself, or U+XXXX when it is a
// control character that would break the one-line message.
std::string shown_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
  }
  std::string s;
  append_utf8(s, c);
  return s;
}

using Range = std::pair<char32_t, char32_t>;

// Both ends of a range are inclusive. The ranges of one class must be ascending and must not
// overlap, because ascii_complement_text() finds the gaps in a single pass.
struct PosixClass {
  std::string_view name;
  std::vector<Range> ranges;
};

// The POSIX classes of the dialect are ASCII-only.
const std::vector<PosixClass>& posix_classes() {
  static const std::vector<PosixClass> classes = {
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0x00, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", {{'\t', '\r'}, {' ', ' '}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  return classes;
}

// The hyphen of a range is written bare while a literal hyphen comes out of literal_text() as \-,
// so the two cannot be confused. For example {'0','9'} and {'_','_'} give 0-9\_ as class body
// text, without brackets.
std::string ranges_text(const std::vector<Range>& ranges) {
  std::string s;
  for (auto [lo, hi] : ranges) {
    s += literal_text(lo);
    if (hi != lo) {
      s += '-';
      s += literal_text(hi);
    }
  }
  return s;
}

// Class body text for everything outside the ASCII ranges `ranges`: the rest
// of ASCII, and \P{ASCII} for all other characters.
std::string ascii_complement_text(const std::vector<Range>& ranges) {
  // For digit, whose one range is 0-9, the gaps are 0x00 to '/' and ':' to 0x7F, so the result is
  // \x{0}-\/\:-\x{7f}\P{ASCII}.
  std::vector<Range> out;
  char32_t next = 0;
  for (auto [lo, hi] : ranges) {
    // When a range starts exactly at next there is no gap. The test also keeps lo - 1 from
    // wrapping round when lo is 0, as it is for ascii and cntrl.
    if (lo > next) out.push_back({next, lo - 1});
    next = hi + 1;
  }
  if (next <= 0x7F) out.push_back({next, 0x7F});
  return ranges_text(out) + "\\P{ASCII}";
}

// Property names compared loosely: case, spaces, underscores and hyphens
// do not matter.
std::string loose(std::string_view s) {
  // "Uppercase_Letter", "uppercase letter" and "UPPERCASE-LETTER" all become "uppercaseletter",
  // the form in which the names of general_category() are stored.
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '_' || c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// General categories by loose name or abbreviation, with the PCRE2 spelling.
std::optional<std::string_view> general_category(std::string_view loose_name) {
  // The left column must hold names as loose() returns them, in lower case and without spaces,
  // underscores or hyphens, or the comparison below cannot match. The returned view points at a
  // string literal, so it outlives the call.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"l", "L"},   {"letter", "L"},
      {"lc", "L&"}, {"casedletter", "L&"},
      {"lu", "Lu"}, {"uppercaseletter", "Lu"},
      {"ll", "Ll"}, {"lowercaseletter", "Ll"},
      {"lt", "Lt"}, {"titlecaseletter", "Lt"},
      {"lm", "Lm"}, {"modifierletter", "Lm"},
      {"lo", "Lo"}, {"otherletter", "Lo"},
      {"m", "M"},   {"mark", "M"},
      {"combiningmark", "M"},
      {"mn", "Mn"}, {"nonspacingmark", "Mn"},
      {"mc", "Mc"}, {"spacingmark", "Mc"},
      {"me", "Me"}, {"enclosingmark", "Me"},
      {"n", "N"},   {"number", "N"},
      {"nd", "Nd"}, {"decimalnumber", "Nd"},
      {"digit", "Nd"},
      {"nl", "Nl"}, {"letternumber", "Nl"},
      {"no", "No"}, {"othernumber", "No"},
      {"p", "P"},   {"punctuation", "P"},
      {"punct", "P"},
      {"pc", "Pc"}, {"connectorpunctuation", "Pc"},
      {"pd", "Pd"}, {"dashpunctuation", "Pd"},
      {"ps", "Ps"}, {"openpunctuation", "Ps"},
      {"pe", "Pe"}, {"closepunctuation", "Pe"},
      {"pi", "Pi"}, {"initialpunctuation", "Pi"},
      {"pf", "Pf"}, {"finalpunctuation", "Pf"},
      {"po", "Po"}, {"otherpunctuation", "Po"},
      {"s", "S"},   {"symbol", "S"},
      {"sm", "Sm"}, {"mathsymbol", "Sm"},
      {"sc", "Sc"}, {"currencysymbol", "Sc"},
      {"sk", "Sk"}, {"modifiersymbol", "Sk"},
      {"so", "So"}, {"othersymbol", "So"},
      {"z", "Z"},   {"separator", "Z"},
      {"zs", "Zs"}, {"spaceseparator", "Zs"},
      {"zl", "Zl"}, {"lineseparator", "Zl"},
      {"zp", "Zp"}, {"paragraphseparator", "Zp"},
      {"c", "C"},   {"other", "C"},
      {"cc", "Cc"}, {"control", "Cc"},
      {"cntrl", "Cc"},
      {"cf", "Cf"}, {"format", "Cf"},
      {"cs", "Cs"}, {"surrogate", "Cs"},
      {"co", "Co"}, {"privateuse", "Co"},
      {"cn", "Cn"}, {"unassigned", "Cn"},
  };
  for (auto [name, pcre] : table) {
    if (name == loose_name) return pcre;
  }
  return std::nullopt;
}

// Braces, backslashes and non-ASCII bytes fail this test. That keeps a user-supplied property name
// from ending the \p{...} it is placed in or adding other syntax to the output.
bool is_property_char(char c) {
  return is_ascii_alnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' ||
         c == '.' || c == '&';
}

// One bracketed class while it is translated. A simple class is a PCRE2 class
// body (matched as [body] or [^body]); a complex one is a PCRE2 expression
// that matches exactly one character.
struct ClassExpr {
  // The negated flag has a meaning for simple classes only; complex ones are built with it false.
  // A simple class with empty text is the empty set, or every character when negated.
  bool simple = true;
  bool negated = false;
  std::string text;
};

// Gives a form that can stand alone in a pattern and consumes exactly one character. Each result
// is a single unit, so it can be repeated or put behind a look-ahead without more grouping.
std::string one_char(const ClassExpr& e) {
  if (!e.simple) return e.text;
  // Empty brackets cannot be written out, since PCRE2 by default reads a ] right after [ as a
  // member of the class. An empty set does arise: [a&&] intersects a with nothing.
  if (e.text.empty()) return std::string(e.negated ? kAnyChar : kNoChar);
  return (e.negated ? "[^" : "[") + e.text + "]";
}

ClassExpr negate(ClassExpr e) {
  if (e.simple) {
    e.negated = !e.negated;
    return e;
  }
  // The look-ahead rejects a character that the expression matches, then any one character is
  // consumed. This works only because a complex expression matches exactly one character.
  return {false, false, "(?:(?!" + e.text + ")" + std::string(kAnyChar) + ")"};
}

// The union of the items of one class level.
struct ClassUnion {
  // Text of the plain items, ready to be put between brackets.
  std::string body;
  // Members that cannot be merged into one bracket body, such as a negated nested class; each is
  // an expression for one character.
  std::vector<std::string> alternatives;

  bool empty() const { return body.empty() && alternatives.empty(); }

  void add(const ClassExpr& e) {
    if (e.simple && !e.negated) {
      // A plain nested class dissolves into its parent: [a[b]] collects the body ab. A negated one
      // cannot, because ^ applies to a whole bracket.
      body += e.text;
    } else {
      alternatives.push_back(one_char(e));
    }
  }

  // With only a body the result stays simple, so it can still be negated or merged cheaply.
  // Otherwise the body becomes the first branch of an alternation: [a[^b]] gives (?:[a]|[^b]).
  ClassExpr expr() const {
    if (alternatives.empty()) return {true, false, body};
    std::string s = "(?:";
    bool first = true;
    if (!body.empty()) {
      s += "[" + body + "]";
      first = false;
    }
    for (const std::string& a : alternatives) {
      if (!first) s += "|";
      s += a;
      first = false;
    }
    return {false, false, s + ")"};
  }
};

// These two see only the simple spellings of the empty and the full set. A complex expression that
// happens to match nothing or everything is not recognized and takes the general path in
// combine().
bool is_none(const ClassExpr& e) { return e.simple && !e.negated && e.text.empty(); }
bool is_all(const ClassExpr& e) { return e.simple && e.negated && e.text.empty(); }

// Computes a op b for one character, where any op other than & and - means symmetric difference. A
// look-ahead tests one operand without moving, and the other operand then consumes the character.
ClassExpr combine(const ClassExpr& a, char op, const ClassExpr& b) {
  // Operations with the empty or the full set need no look-ahead.
  switch (op) {
    case '&':
      if (is_none(a) || is_all(b)) return a;
      if (is_none(b) || is_all(a)) return b;
      break;
    case '-':
      if (is_none(a) || is_none(b)) return a;
      // A default ClassExpr is simple, not negated and has no text, which is the empty set.
      if (is_all(b)) return {};
      break;
    default:
      if (is_none(a)) return b;
      if (is_none(b)) return a;
      // A symmetric difference with the full set leaves exactly the characters that the other
      // operand lacks.
      if (is_all(a)) return negate(b);
      if (is_all(b)) return negate(a);
      break;
  }
  const std::string x = one_char(a), y = one_char(b);
  switch (op) {
    case '&': return {false, false, "(?:(?=" + x + ")" + y + ")"};
    // [a-z--m] arrives here with x = [a-z] and y = [m] and becomes (?:(?![m])[a-z]).
    case '-': return {false, false, "(?:(?!" + y + ")" + x + ")"};
    // Both operands appear twice, so a chain of ~~ roughly doubles the text at each step. The
    // limit in parse_class() is checked after each operation for that reason.
    default: return {false, false, "(?:(?!" + y + ")" + x + "|(?!" + x + ")" + y + ")"};
  }
}

// What one class item is: a single character (which may start a range) or a
// set such as \d or \p{L}.
struct ClassAtom {
  // When true, cp holds the character and set is unused; when false, set holds PCRE2 text and cp
  // is unused. class_range() accepts only literals as ends of a range.
  bool literal = true;
  char32_t cp = 0;
  std::string set;
};

// One object translates one pattern, since run() moves its result out. Parsing methods return
// false or an empty optional after storing a message through fail(), and callers must then stop at
// once without using the partial output.
class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  std::expected<Translation, std::string> run() {
    std::size_t bad = first_invalid_utf8(p_);
    // This has to come first: the rest of the class decodes characters from the middle of the text
    // and compares single bytes with ASCII, both of which rely on valid UTF-8.
    if (bad != std::string_view::npos) {
      return std::unexpected(error_at("the pattern is not valid UTF-8", bad));
    }
    t_.source_size = p_.size();
    for (;;) {
      skip_space();
      if (eof()) break;
      if (!step()) return std::unexpected(err_);
      // Checked after each step, so the text may pass the limit by what one step adds before the
      // translation is refused.
      if (t_.pcre.size() > kMaxOutput) {
        return std::unexpected(error_at("the pattern is too large", pos_));
      }
    }
    if (!frames_.empty()) {
      // Names the innermost group still open: for ((a the offset is 1, not 0.
      return std::unexpected(error_at("unclosed group", frames_.back().open_offset));
    }
    return std::move(t_);
  }

 private:
  // Item and Assertion can be repeated, None and Flags cannot. The text of an Item must be a
  // single PCRE2 unit, because repeat() puts the operator directly behind it.
  enum class Kind { None, Item, Assertion, Flags };

  // The last item of the current sequence: what a following repetition
  // operator applies to.
  struct Atom {
    Kind kind = Kind::None;
    // Where the item begins in t_.pcre, which is the place where repeat() inserts an opening
    // group.
    std::size_t out_start = 0;
    // How many operators have been applied so far. Each one after the first adds a group level, so
    // this counts towards the nesting limit.
    std::size_t repeats = 0;
  };

  // An open group: its offset in the source for messages, its start in the output so that the
  // closed group can be repeated as a whole, and the verbose mode to restore at its end.
  struct Frame {
    std::size_t open_offset;
    std::size_t out_start;
    bool outer_verbose;
  };

  std::string_view p_;
  std::size_t pos_ = 0;
  Translation t_;
  std::vector<Frame> frames_;
  bool verbose_ = false;
  Atom last_;
  // Set by fail() and read by run() once a step has returned false.
  std::string err_;

  bool eof() const { return pos_ >= p_.size(); }
  char32_t cur() const { return decode_utf8(p_, pos_).cp; }
  void bump() { pos_ += decode_utf8(p_, pos_).len; }
  // Looks ahead by bytes, with 0 past the end so that comparisons with ASCII syntax characters
  // simply fail. A real NUL in the pattern also gives 0, so callers that must tell the two apart
  // test the position as well.
  char32_t byte_at(std::size_t i) const {
    return i < p_.size() ? static_cast<unsigned char>(p_[i]) : 0;
  }

  bool fail(std::string_view what, std::size_t at) {
    err_ = error_at(what, at);
    return false;
  }

  // Records the same source offset for each byte of s, keeping t_.origin as long as t_.pcre. Text
  // that reaches t_.pcre by another way must extend t_.origin too, as repeat() does.
  void emit(std::string_view s, std::size_t origin) {
    t_.pcre += s;
    t_.origin.insert(t_.origin.end(), s.size(), origin);
  }

  // The start must be taken before emit() lengthens the output.
  void item(Kind kind, std::string_view text, std::size_t origin) {
    last_ = {kind, t_.pcre.size(), 0};
    emit(text, origin);
  }

  // In verbose mode, skips white space and # comments.
  void skip_space() {
    if (!verbose_) return;
    pos_ = skip_space_from(pos_);
  }

  // Returns the new position without moving the cursor, so class_range() can look past spaces
  // first. A comment stops at its newline, which the next pass takes as white space. Looking for
  // the newline byte by byte is sound, because bytes of multi-byte UTF-8 characters are 0x80 or
  // above.
  std::size_t skip_space_from(std::size_t i) const {
    while (i < p_.size()) {
      Decoded d = decode_utf8(p_, i);
      if (is_white_space(d.cp)) {
        i += d.len;
      } else if (d.cp == '#') {
        while (i < p_.size() && p_[i] != '\n') ++i;
      } else {
        break;
      }
    }
    return i;
  }

  // Translates one construct at the cursor, which must not be at the end. run() has already
  // skipped white space when verbose mode is on.
  bool step() {
    const std::size_t start = pos_;
    const char32_t c = cur();
    switch (c) {
      case '(': return open_group();
      case ')': return close_group();
      case '|':
        bump();
        emit("|", start);
        // A new branch starts empty, so in a|* the star has nothing to repeat.
        last_ = {};
        return true;
      case '*':
      case '+':
      case '?': {
        bump();
        std::string op(1, static_cast<char>(c));
        // The lazy mark must follow directly. In verbose mode "a* ?" is instead a second operator
        // and becomes (?:a*)?.
        if (!eof() && cur() == '?') {
          bump();
          op += '?';
        }
        return repeat(op, start);
      }
      case '{': return counted_repetition();
      case '[': {
        auto cls = parse_class(0);
        if (!cls) return false;
        item(Kind::Item, one_char(*cls), start);
        return true;
      }
      case '.':
        bump();
        item(Kind::Item, ".", start);
        return true;
      case '^':
      case '$':
        bump();
        item(Kind::Assertion, c == '^' ? "^" : "$", start);
        return true;
      case '\\': return escape();
      default:
        bump();
        // A ] or } with no opening partner also lands here and is emitted escaped, as an ordinary
        // character.
        item(Kind::Item, literal_text(c), start);
        return true;
    }
  }

  // Applies a repetition operator to the last item. An assertion or an item
  // that is already repeated is wrapped in a group first, so that `a**`
  // means (a*)* rather than a possessive repetition.
  bool repeat(std::string_view op, std::size_t start) {
    if (last_.kind == Kind::None || last_.kind == Kind::Flags) {
      return fail("repetition operator has nothing to repeat", start);
    }
    // Open groups and stacked operators share one limit, because each further operator on the same
    // item wraps it in another group.
    if (frames_.size() + last_.repeats + 1 > kNestLimit) {
      return fail("nesting is too deep", start);
    }
    if (last_.kind == Kind::Assertion || last_.repeats > 0) {
      // Start offsets held in frames_ stay valid after the insertion, because open groups begin at
      // or before this item. The added group is non-capturing, so capture numbers do not shift.
      // For a** the text goes from a* to (?:a*)*.
      std::size_t at = last_.out_start;
      std::size_t origin = t_.origin[at];
      t_.pcre.insert(at, "(?:");
      // Three entries for the three bytes of "(?:", all blamed on the source offset of the wrapped
      // item.
      t_.origin.insert(t_.origin.begin() + static_cast<std::ptrdiff_t>(at), 3, origin);
      emit(")", origin);
    }
    emit(op, start);
    // The start is left alone, so a further operator wraps the item together with the operators it
    // already has.
    last_.kind = Kind::Item;
    ++last_.repeats;
    return true;
  }

  // Returns nothing, with the cursor unmoved, when no digit is here.
  std::optional<std::uint64_t> decimal() {
    if (eof() || cur() < '0' || cur() > '9') return std::nullopt;
    std::uint64_t n = 0;
    while (!eof() && cur() >= '0' && cur() <= '9') {
      n = n * 10 + (cur() - '0');
      // Holding the value at 2^32 keeps the next n * 10 far from overflowing 64 bits, however many
      // digits follow.
      if (n > 0xFFFFFFFFu) n = 0x100000000u;  // saturate; reported below
      bump();
    }
    return n;
  }

  bool counted_repetition() {
    const std::size_t start = pos_;
    bump();
    skip_space();
    if (!eof() && cur() == ',') {
      return fail("a counted repetition needs a minimum: write {0,n} instead of {,n}", start);
    }
    auto min = decimal();
    if (!min) {
      if (eof()) return fail("unclosed counted repetition", start);
      return fail("a counted repetition needs a number, as in {2} or {1,3}", start);
    }
    skip_space();
    std::optional<std::uint64_t> max = min;
    // For {2,} max keeps its copy of min, and this flag tells the checks and the output below to
    // ignore it.
    bool open = false;
    if (!eof() && cur() == ',') {
      bump();
      skip_space();
      if (!eof() && cur() == '}') {
        open = true;
      } else {
        max = decimal();
        if (!max) {
          if (eof()) return fail("unclosed counted repetition", start);
          return fail("a counted repetition needs a number, as in {2} or {1,3}", start);
        }
        skip_space();
      }
    }
    if (eof() || cur() != '}') return fail("unclosed counted repetition", start);
    bump();
    // Only counts that do not fit in 32 bits are refused here. PCRE2 applies its own, lower limit
    // when it compiles the text.
    if (*min > 0xFFFFFFFFu || (max && *max > 0xFFFFFFFFu)) {
      return fail("repetition count is too large", start);
    }
    if (!open && *min > *max) {
      return fail("invalid repetition range: the minimum is larger than the maximum", start);
    }
    std::string op = "{" + std::to_string(*min);
    if (open) {
      op += ",";
    } else if (*max != *min) {
      // Equal bounds are shortened, so {3,3} is written as {3}.
      op += "," + std::to_string(*max);
    }
    op += "}";
    if (!eof() && cur() == '?') {
      bump();
      op += '?';
    }
    return repeat(op, start);
  }

  bool push_group(std::size_t start, std::string_view text) {
    if (frames_.size() + 1 > kNestLimit) return fail("nesting is too deep", start);
    // The output size and verbose_ must be saved before the group text is emitted and before
    // flags() changes the mode, since close_group() relies on the outer values.
    frames_.push_back({start, t_.pcre.size(), verbose_});
    emit(text, start);
    // Nothing inside the new group can be repeated yet, so (* and (?:+ find no earlier item.
    last_ = {};
    return true;
  }

  bool open_group() {
    const std::size_t start = pos_;
    bump();
    if (!eof() && cur() == '*') return verb(start);
    if (eof() || cur() != '?') {
      // An unnamed capture adds an empty name, so that names[i] belongs to capture group i + 1.
      // For (a)(?<y>b) the list is "" and "y".
      t_.names.emplace_back();
      return push_group(start, "(");
    }
    bump();
    if (eof()) return fail("unclosed group", start);
    const char32_t c = cur();
    // One byte is enough to look ahead, as it is compared only with ASCII characters.
    const char32_t next = byte_at(pos_ + 1);
    switch (c) {
      case '=':
      case '!': return fail("look-around is not supported", start);
      case '<':
        if (next == '=' || next == '!') return fail("look-around is not supported", start);
        bump();
        return named_group(start);
      case 'P':
        if (next == '<') {
          pos_ += 2;
          return named_group(start);
        }
        if (next == '=') return fail("back-references are not supported", start);
        if (next == '>') return fail("recursion is not supported", start);
        return fail("unrecognized group syntax", start);
      case '>': return fail("atomic groups are not supported", start);
      case '|': return fail("branch reset groups are not supported", start);
      case '#': return fail("comment groups are not supported: use (?x) and # comments", start);
      case '(': return fail("conditional groups are not supported", start);
      case 'C': return fail("callouts are not supported", start);
      case '&':
      case '+': return fail("recursion is not supported", start);
      case '\'':
        return fail("groups named with quotes are not supported: use (?<name>...)", start);
      case 'R':
        // Only (?R) is reported as recursion; R followed by something else goes on to flags(),
        // which rejects it as an unrecognized flag.
        if (next == ')') return fail("recursion is not supported", start);
        break;
      case '-':
        // (?-1) would be a relative recursion in PCRE2, while (?-i) turns a flag off and is left
        // to flags().
        if (next >= '0' && next <= '9') return fail("recursion is not supported", start);
        break;
      default:
        if (c >= '0' && c <= '9') return fail("recursion is not supported", start);
        break;
    }
    return flags(start);
  }

  // Every path fails; the word after (* only selects the message. The cursor stays on the star,
  // and the offset reported is that of the parenthesis.
  bool verb(std::size_t start) {
    std::size_t i = pos_ + 1;
    while (i < p_.size() && (is_ascii_alnum(byte_at(i)) || p_[i] == '_')) ++i;
    std::string word = ascii_lower(p_.substr(pos_ + 1, i - pos_ - 1));
    static constexpr std::string_view lookaround[] = {
        "pla", "plb", "nla", "nlb", "napla", "naplb",
        "positive_lookahead", "positive_lookbehind", "negative_lookahead",
        "negative_lookbehind", "non_atomic_positive_lookahead",
        "non_atomic_positive_lookbehind"};
    for (std::string_view w : lookaround) {
      if (word == w) return fail("look-around is not supported", start);
    }
    if (word == "atomic") return fail("atomic groups are not supported", start);
    if (word == "sr" || word == "asr" || word == "script_run" || word == "atomic_script_run") {
      return fail("script runs are not supported", start);
    }
    return fail("backtracking control verbs are not supported", start);
  }

  // The cursor is just past the <. The name is kept in t_.names and a plain ( is emitted, so PCRE2
  // never sees the name and its own rules for names do not apply.
  bool named_group(std::size_t start) {
    const std::size_t name_start = pos_;
    while (!eof() && cur() != '>') {
      const char32_t c = cur();
      const bool first = pos_ == name_start;
      const bool ok = c == '_' || (first ? is_alphabetic(c)
                                          : (is_alphanumeric(c) || c == '.' || c == '[' || c == ']'));
      if (!ok) return fail("invalid character in capture group name", pos_);
      bump();
    }
    if (eof()) return fail("unclosed capture group name", start);
    std::string name(p_.substr(name_start, pos_ - name_start));
    bump();
    // This test must come before the duplicate search, because unnamed groups are stored as empty
    // strings and an empty name would match them.
    if (name.empty()) return fail("empty capture group name", start);
    for (const std::string& n : t_.names) {
      if (n == name) return fail("duplicate capture group name \"" + name + "\"", start);
    }
    t_.names.push_back(std::move(name));
    return push_group(start, "(");
  }

  // Handles both (?flags) and (?flags:...), with the cursor on the first character after the
  // question mark. The x and u flags are dealt with here and not passed on: (?x:a) becomes (?:a).
  bool flags(std::size_t start) {
    std::string on, off, seen;
    // dangling is true between a minus and the first flag after it, which is how (?i-) is caught.
    bool negating = false, dangling = false;
    bool verbose = verbose_;
    for (;;) {
      if (eof()) return fail("unclosed group", start);
      const char32_t c = cur();
      if (c == ':' || c == ')') {
        if (dangling) return fail("dangling flag negation: expected a flag after -", pos_);
        if (c == ')' && seen.empty()) return fail("empty flag group", start);
        break;
      }
      if (c == '-') {
        if (negating) return fail("repeated flag negation", pos_);
        negating = dangling = true;
        bump();
        continue;
      }
      // The range test must come first, because the cast keeps only the low byte: U+0169 would
      // otherwise be taken for i, which is 0x69.
      if (c >= 0x80 || std::string_view("imsUux").find(static_cast<char>(c)) == std::string_view::npos) {
        return fail("unrecognized flag " + shown_char(c), pos_);
      }
      // One list serves both sides of the minus, so (?i-i) is refused as well.
      if (seen.find(static_cast<char>(c)) != std::string::npos) {
        return fail(std::string("duplicate flag ") + static_cast<char>(c), pos_);
      }
      seen += static_cast<char>(c);
      dangling = false;
      if (c == 'u') {
        if (negating) return fail("Unicode mode cannot be turned off with (?-u)", pos_);
      } else if (c == 'x') {
        // Kept in a local until the group is complete, because push_group() must still save the
        // old mode.
        verbose = !negating;
      } else {
        (negating ? off : on) += static_cast<char>(c);
      }
      bump();
    }
    std::string text = "(?" + on + (off.empty() ? "" : "-" + off);
    if (cur() == ')') {
      bump();
      verbose_ = verbose;
      // With only x or u given there is nothing to tell PCRE2, so (?x) leaves no output.
      if (!on.empty() || !off.empty()) emit(text + ")", start);
      // A flag setting is no item, so a repetition operator straight after it is refused.
      last_ = {Kind::Flags, t_.pcre.size(), 0};
      return true;
    }
    bump();
    if (!push_group(start, text + ":")) return false;
    verbose_ = verbose;
    return true;
  }

  bool close_group() {
    const std::size_t start = pos_;
    bump();
    if (frames_.empty()) return fail("unopened group: this ) has no matching (", start);
    Frame f = frames_.back();
    frames_.pop_back();
    emit(")", start);
    // Undoes any (?x) or (?-x) met inside the group, as the setting ends with the group that
    // contains it.
    verbose_ = f.outer_verbose;
    // The item is now the whole group including its parentheses. Its repeat count starts at zero,
    // so (a)* needs no extra wrapping.
    last_ = {Kind::Item, f.out_start, 0};
    return true;
  }

  // Messages for escapes the dialect does not have, outside or inside a class.
  bool unsupported_escape(char32_t c, std::size_t start) {
    switch (c) {
      case 'Q':
      case 'E': return fail("\\Q...\\E quoting is not supported: escape each character", start);
      case 'K': return fail("\\K is not supported", start);
      case 'G': return fail("\\G is not supported", start);
      case 'Z': return fail("\\Z is not supported: use \\z for the end of the text", start);
      case 'X': return fail("\\X is not supported", start);
      case 'R': return fail("\\R is not supported: use \\r?\\n", start);
      case 'h': return fail("\\h is not supported: use [\\t\\p{Zs}]", start);
      case 'N': return fail("\\N is not supported: use [^\\n]", start);
      case 'C': return fail("\\C is not supported", start);
      case 'g':
      case 'k': return fail("back-references are not supported", start);
      case '0': return fail("octal escapes are not supported: use \\x{...}", start);
      default: break;
    }
    if (c >= '1' && c <= '9') return fail("back-references are not supported", start);
    return fail("unrecognized escape sequence \\" + shown_char(c), start);
  }

  static std::optional<char32_t> control_escape(char32_t c) {
    switch (c) {
      case 'a': return U'\x07';
      case 'f': return U'\x0C';
      case 't': return U'\t';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 'v': return U'\x0B';
      default: return std::nullopt;
    }
  }

  // \xHH, \uHHHH, \UHHHHHHHH, or any of them with braces: \x{H...}.
  std::optional<char32_t> hex_escape(std::size_t start) {
    const char32_t kind = cur();
    bump();
    const std::size_t width = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
    std::size_t digits_start = pos_, digits_end;
    if (!eof() && cur() == '{') {
      bump();
      digits_start = pos_;
      while (!eof() && cur() != '}') {
        if (!is_hex(cur())) {
          fail("invalid hexadecimal digit in escape", pos_);
          return std::nullopt;
        }
        bump();
      }
      if (eof()) {
        fail("unclosed hexadecimal escape", start);
        return std::nullopt;
      }
      digits_end = pos_;
      bump();
      if (digits_end == digits_start) {
        fail("empty hexadecimal escape", start);
        return std::nullopt;
      }
    } else {
      for (std::size_t i = 0; i < width; ++i) {
        if (eof() || !is_hex(cur())) {
          fail("expected " + std::to_string(width) + " hexadecimal digits or {...} after \\" +
                   static_cast<char>(kind),
               start);
          return std::nullopt;
        }
        bump();
      }
      digits_end = pos_;
    }
    std::uint64_t cp = 0;
    for (std::size_t i = digits_start; i < digits_end; ++i) {
      const char c = p_[i];
      // Setting bit 0x20 turns A-F into a-f, so both cases give 10 to 15. The digits were checked
      // above, so no other characters get here.
      const unsigned v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      cp = cp * 16 + v;
      // Stopping as soon as the value is out of range keeps a long braced number from overflowing;
      // the check below then reports it.
      if (cp > 0x10FFFF) break;
    }
    // Surrogates are refused because literal_text() would have to write them as UTF-8, which has
    // no valid form for them.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      fail("escape is not a Unicode scalar value", start);
      return std::nullopt;
    }
    return static_cast<char32_t>(cp);
  }

  // \pX, \p{Name}, \p{key=value}, \P... and \p{^...}: a PCRE2 property
  // escape usable inside and outside classes.
  std::optional<std::string> unicode_class(std::size_t start) {
    bool negated = cur() == 'P';
    bump();
    if (eof()) {
      fail("incomplete Unicode class escape", start);
      return std::nullopt;
    }
    std::string_view body;
    if (cur() == '{') {
      bump();
      const std::size_t b = pos_;
      while (!eof() && cur() != '}') bump();
      if (eof()) {
        fail("unclosed Unicode class", start);
        return std::nullopt;
      }
      body = p_.substr(b, pos_ - b);
      bump();
    } else {
      const std::size_t b = pos_;
      bump();
      body = p_.substr(b, pos_ - b);
    }
    if (body.starts_with('^')) {
      negated = !negated;
      body.remove_prefix(1);
    }
    std::string_view key, value = body;
    // Must be tried before a plain =, or the ! would be left at the end of the key. \p{sc!=Greek}
    // gives \P{sc:greek}.
    if (auto ne = body.find("!="); ne != std::string_view::npos) {
      negated = !negated;
      key = body.substr(0, ne);
      value = body.substr(ne + 2);
    } else if (auto eq = body.find_first_of("=:"); eq != std::string_view::npos) {
      key = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    // Also catches the form without braces, where the one character taken may be anything, as in
    // \p}.
    for (char c : std::string(key) + std::string(value)) {
      if (!is_property_char(c)) {
        fail("invalid Unicode class name", start);
        return std::nullopt;
      }
    }
    const std::string k = loose(key), v = loose(value);
    if (v.empty()) {
      fail("empty Unicode class name", start);
      return std::nullopt;
    }
    std::string name;
    if (!key.empty()) {
      if (k == "gc" || k == "generalcategory") {
        auto gc = general_category(v);
        if (!gc) {
          fail("unknown Unicode general category", start);
          return std::nullopt;
        }
        name = *gc;
      } else if (k == "sc" || k == "script") {
        name = "sc:" + v;
      } else if (k == "scx" || k == "scriptextensions") {
        name = "scx:" + v;
      } else {
        fail("unknown Unicode property", start);
        return std::nullopt;
      }
    } else if (auto gc = general_category(v)) {
      name = *gc;
    } else if (v == "assigned") {
      // Assigned is expressed as the opposite of Cn, unassigned, so \p{Assigned} becomes \P{Cn}.
      negated = !negated;
      name = "Cn";
    } else {
      // The name is not checked here, so an unknown one shows up only when PCRE2 compiles the
      // text.
      name = v;  // scripts, binary properties, Any and ASCII
    }
    return std::string(negated ? "\\P{" : "\\p{") + name + "}";
  }

  bool escape() {
    const std::size_t start = pos_;
    bump();
    if (eof()) return fail("incomplete escape sequence: the pattern ends with \\", start);
    const char32_t c = cur();
    switch (c) {
      case 'x':
      case 'u':
      case 'U': {
        auto cp = hex_escape(start);
        if (!cp) return false;
        item(Kind::Item, literal_text(*cp), start);
        return true;
      }
      case 'p':
      case 'P': {
        auto cls = unicode_class(start);
        if (!cls) return false;
        item(Kind::Item, *cls, start);
        return true;
      }
      case 'd':
      case 's':
      case 'w':
      case 'D':
      case 'S':
      case 'W':
        bump();
        item(Kind::Item, std::string("\\") + static_cast<char>(c), start);
        return true;
      case 'A':
      case 'z':
      case 'B':
        bump();
        item(Kind::Assertion, std::string("\\") + static_cast<char>(c), start);
        return true;
      case '<':
        bump();
        // A word boundary with a word character after it is the start of a word. The text is two
        // units, so it has to be an Assertion, which repeat() wraps before adding an operator.
        item(Kind::Assertion, "\\b(?=\\w)", start);
        return true;
      case '>':
        bump();
        item(Kind::Assertion, "\\b(?<=\\w)", start);
        return true;
      case 'b': return word_boundary(start);
      default: break;
    }
    if (auto ctl = control_escape(c)) {
      bump();
      item(Kind::Item, literal_text(*ctl), start);
      return true;
    }
    if (is_escapeable(c)) {
      bump();
      item(Kind::Item, literal_text(c), start);
      return true;
    }
    return unsupported_escape(c, start);
  }

  // \b, or \b{start}, \b{end}, \b{start-half}, \b{end-half}. A brace not
  // followed by a word and "}" is a repetition of \b.
  bool word_boundary(std::size_t start) {
    bump();
    if (!eof() && cur() == '{') {
      // Scans ahead without moving the cursor. For \b{2} no letter follows the brace, so a plain
      // \b is emitted and the brace is left for counted_repetition(), giving (?:\b){2}.
      std::size_t i = pos_ + 1;
      while (i < p_.size() && ((p_[i] >= 'a' && p_[i] <= 'z') || (p_[i] >= 'A' && p_[i] <= 'Z') ||
                               p_[i] == '-')) {
        ++i;
      }
      if (i > pos_ + 1 && i < p_.size() && p_[i] == '}') {
        std::string_view name = p_.substr(pos_ + 1, i - pos_ - 1);
        pos_ = i + 1;
        if (name == "start") {
          item(Kind::Assertion, "\\b(?=\\w)", start);
        } else if (name == "end") {
          item(Kind::Assertion, "\\b(?<=\\w)", start);
        } else if (name == "start-half") {
          item(Kind::Assertion, "(?<!\\w)", start);
        } else if (name == "end-half") {
          item(Kind::Assertion, "(?!\\w)", start);
        } else {
          return fail("unrecognized word boundary \\b{" + std::string(name) + "}", start);
        }
        return true;
      }
    }
    item(Kind::Assertion, "\\b", start);
    return true;
  }

  // [:name:] or [:^name:] at the current "[", or nothing (position unchanged).
  std::optional<std::string> posix_class() {
    if (byte_at(pos_ + 1) != ':') return std::nullopt;
    std::size_t i = pos_ + 2;
    bool negated = false;
    if (byte_at(i) == '^') {
      negated = true;
      ++i;
    }
    const std::size_t name_start = i;
    while (i < p_.size() && p_[i] != ':') ++i;
    if (i + 1 >= p_.size() || p_[i + 1] != ']') return std::nullopt;
    std::string_view name = p_.substr(name_start, i - name_start);
    for (const PosixClass& pc : posix_classes()) {
      if (pc.name == name) {
        pos_ = i + 2;
        return negated ? ascii_complement_text(pc.ranges) : ranges_text(pc.ranges);
      }
    }
    // An unknown name is no error here. parse_class() then reads the bracket as a nested class, so
    // [[:foo:]] is a set of the characters ':', 'f' and 'o'.
    return std::nullopt;
  }

  // Reads one character or escape. An error about the escape itself points at its backslash, while
  // a class that ends too early is blamed on class_start, its opening bracket.
  std::optional<ClassAtom> class_atom(std::size_t class_start) {
    if (cur() != '\\') {
      ClassAtom a{true, cur(), {}};
      bump();
      return a;
    }
    const std::size_t start = pos_;
    bump();
    if (eof()) {
      fail("unclosed character class", class_start);
      return std::nullopt;
    }
    const char32_t c = cur();
    switch (c) {
      case 'd':
      case 's':
      case 'w':
      case 'D':
      case 'S':
      case 'W':
        bump();
        return ClassAtom{false, 0, std::string("\\") + static_cast<char>(c)};
      case 'p':
      case 'P': {
        auto cls = unicode_class(start);
        if (!cls) return std::nullopt;
        return ClassAtom{false, 0, *cls};
      }
      case 'x':
      case 'u':
      case 'U': {
        auto cp = hex_escape(start);
        if (!cp) return std::nullopt;
        return ClassAtom{true, *cp, {}};
      }
      // These are positions, not characters, so they cannot be members of a set. PCRE2 would read
      // \b in a class as a backspace.
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case '<':
      case '>': {
        std::string shown = "\\";
        shown += static_cast<char>(c);
        fail("escape " + shown + " is not allowed in a character class", start);
        return std::nullopt;
      }
      default: break;
    }
    if (auto ctl = control_escape(c)) {
      bump();
      return ClassAtom{true, *ctl, {}};
    }
    if (is_escapeable(c)) {
      bump();
      return ClassAtom{true, c, {}};
    }
    unsupported_escape(c, start);
    return std::nullopt;
  }

  // One item of a class, or a range of two single characters.
  bool class_range(ClassUnion& u, std::size_t class_start) {
    const std::size_t start = pos_;
    auto a = class_atom(class_start);
    if (!a) return false;
    skip_space();
    if (eof()) return fail("unclosed character class", class_start);
    if (cur() == '-') {
      // Looks past the hyphen without moving the cursor, so that a hyphen that forms no range is
      // left for the caller. In verbose mode spaces may stand around it, as in [a - z].
      const std::size_t after = verbose_ ? skip_space_from(pos_ + 1) : pos_ + 1;
      const char32_t peek = byte_at(after);
      // Before ] the hyphen is a literal, as in [a-]. Before another hyphen it belongs to the
      // operator --, so [a--b] is a minus b and not a range.
      if (after < p_.size() && peek != ']' && peek != '-') {
        pos_ = after;
        auto b = class_atom(class_start);
        if (!b) return false;
        // [\d-x] is refused because a set has no single code point to serve as an end of the
        // range.
        if (!a->literal || !b->literal) {
          return fail("invalid range boundary: a range needs a single character on each side",
                      start);
        }
        if (a->cp > b->cp) {
          return fail("invalid character class range: the start is after the end", start);
        }
        u.body += literal_text(a->cp) + "-" + literal_text(b->cp);
        return true;
      }
    }
    u.body += a->literal ? literal_text(a->cp) : a->set;
    return true;
  }

  // A bracketed class at the current "[", with nested classes, POSIX classes
  // and the set operations && (and), -- (minus) and ~~ (either but not
  // both), which bind less tightly than union and apply left to right.
  std::optional<ClassExpr> parse_class(std::size_t depth) {
    const std::size_t start = pos_;
    auto unclosed = [&]() -> std::optional<ClassExpr> {
      fail("unclosed character class", start);
      return std::nullopt;
    };
    // Groups and nested classes count together. The limit also bounds the recursion of this
    // method, and with it the use of the call stack.
    if (frames_.size() + depth + 1 > kNestLimit) {
      fail("nesting is too deep", start);
      return std::nullopt;
    }
    bump();
    skip_space();
    if (eof()) return unclosed();
    bool negated = false;
    if (cur() == '^') {
      negated = true;
      bump();
      skip_space();
      if (eof()) return unclosed();
    }
    ClassUnion u;
    // Leading hyphens are literals and must be taken before operators are looked for: [--a] holds
    // a hyphen and an a, not a subtraction.
    while (!eof() && cur() == '-') {
      u.body += "\\-";
      bump();
      skip_space();
    }
    if (eof()) return unclosed();
    // A ] in first place is a member, so []a] holds ] and a. After a leading hyphen it closes the
    // class, so [-] is complete.
    if (u.empty() && cur() == ']') {
      u.body += "\\]";
      bump();
    }
    // The result of everything left of the last operator, together with that operator; empty until
    // the first one is met.
    std::optional<std::pair<ClassExpr, char>> pending;
    // Applies the waiting operator to the union just finished. In [a-z&&b-y--m] the intersection
    // is folded when -- is reached, and the closing bracket then subtracts m from it.
    auto fold = [&](ClassExpr e) -> std::optional<ClassExpr> {
      if (!pending) return e;
      ClassExpr c = combine(pending->first, pending->second, e);
      if (c.text.size() > kMaxClassText) {
        fail("character class is too complex", start);
        return std::nullopt;
      }
      return c;
    };
    for (;;) {
      skip_space();
      if (eof()) return unclosed();
      const char32_t c = cur();
      if (c == '[') {
        // Must be tried before a nested class, since both start with [. When it declines, the
        // cursor is still on the bracket.
        if (auto posix = posix_class()) {
          u.body += *posix;
          continue;
        }
        auto nested = parse_class(depth + 1);
        if (!nested) return std::nullopt;
        u.add(*nested);
        continue;
      }
      if (c == ']') {
        bump();
        auto e = fold(u.expr());
        if (!e) return std::nullopt;
        // The leading ^ is applied last, to the result of all operations, so [^a-z--m] is
        // everything except the letters a to z without m.
        if (negated) e = negate(std::move(*e));
        // Unions and negations do not pass the check in fold(), so the size is tested again. A
        // simple class is exempt however long it is, because it needs no look-ahead.
        if (!e->simple && e->text.size() > kMaxClassText) {
          fail("character class is too complex", start);
          return std::nullopt;
        }
        return e;
      }
      // A single &, - or ~ is an ordinary member and falls through to class_range().
      if ((c == '&' || c == '-' || c == '~') && byte_at(pos_ + 1) == c) {
        pos_ += 2;
        auto lhs = fold(u.expr());
        if (!lhs) return std::nullopt;
        pending = std::make_pair(std::move(*lhs), static_cast<char>(c));
        // The right operand starts as an empty union. If ] follows at once it stays the empty set,
        // which combine() handles without a look-ahead.
        u = ClassUnion{};
        continue;
      }
      if (!class_range(u, start)) return std::nullopt;
    }
  }
};

}  // namespace

std::expected<Translation, std::string> translate_dialect(std::string_view pattern) {
  return Translator(pattern).run();
}

// The Translation must be the one whose text PCRE2 was given, since the offset is an index into
// that text. For \x41+ the text is A+ with origins 0 and 4, so PCRE2 offset 2 is reported as
// offset 4.
std::string compile_error_text(std::string_view pcre_message, const Translation& t,
                               std::size_t pcre_offset) {
  // PCRE2 points just past the item it could not compile; name that item.
  const std::size_t at = pcre_offset == 0 ? 0 : pcre_offset - 1;
  // A position beyond the translated text, which includes any position when that text is empty, is
  // reported as the end of the source pattern.
  const std::size_t offset = at < t.origin.size() ? t.origin[at] : t.source_size;
  return error_at(pcre_message, offset);
}

}  // namespace brevix::core::detail
