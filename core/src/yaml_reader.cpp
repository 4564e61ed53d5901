/*
 * Turns YAML text into rule definitions and package manifests in two stages. parse() runs
 * libyaml's event stream into a flat Document, whose nodes refer to their children by index, and
 * refuses deep nesting, unknown anchors and second documents. to_rule_def() and to_manifest() then
 * walk the root mapping through a Mapper, which checks the type of a node as it is read and
 * reports failures with a path and a position. Scalars stay as written text until resolve() is
 * asked how they read. The first error ends either stage, and map_yaml_error() turns it into the
 * LoadError shown to the caller.
 */
#include "yaml_reader.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <span>

#include "brevix/core/load_error.h"
#include "brevix/core/text.h"

namespace brevix::core::yaml {

std::string Error::render() const {
  std::string out;
  if (!path.empty()) out = path + ": ";
  out += message;
  if (mark && (mark->line != 0 || mark->column != 0)) {
    out += " at line " + std::to_string(mark->line + 1) + " column " +
           std::to_string(mark->column + 1);
  }
  return out;
}

namespace {

// Rule files and configuration nest a few levels; past this a document is
// refused before the parser's work grows with the depth.
constexpr std::size_t kMaxDepth = 64;

// libyaml expands the `!!` shorthand before it reports a tag, so `!!str` arrives in this long form
// and resolve() has to compare against the whole string.
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";
constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

Error plain_error(std::string message) {
  Error e;
  e.message = std::move(message);
  return e;
}

Mark to_mark(const yaml_mark_t& m) { return Mark{m.line, m.column}; }

std::string mark_text(const yaml_mark_t& m) {
  return "line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
}

// libyaml's own error: "problem at line L column C, context at line L column C".
Error syntax_error(const yaml_parser_t& p) {
  std::string msg = p.problem ? p.problem : "invalid YAML";
  // A problem mark at the very start says nothing useful, so the byte offset is tried in its
  // place, and no position is given when that is zero too.
  if (p.problem_mark.line != 0 || p.problem_mark.column != 0) {
    msg += " at " + mark_text(p.problem_mark);
  } else if (p.problem_offset != 0) {
    msg += " at position " + std::to_string(p.problem_offset);
  }
  if (p.context) {
    msg += std::string(", ") + p.context;
    const bool at_start = p.context_mark.line == 0 && p.context_mark.column == 0;
    const bool same = p.context_mark.line == p.problem_mark.line &&
                      p.context_mark.column == p.problem_mark.column;
    // The context position is left out when it would repeat the problem's own position or just
    // point at the start of the text.
    if (!at_start && !same) msg += " at " + mark_text(p.context_mark);
  }
  return plain_error(std::move(msg));
}

// Owns the libyaml parser, so each return from parse() releases it. Copying is disabled because
// two copies would free the same buffers.
struct Parser {
  yaml_parser_t p;
  Parser() {
    if (!yaml_parser_initialize(&p)) fatal("out of memory creating a YAML parser");
  }
  ~Parser() { yaml_parser_delete(&p); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

// Owns one event from yaml_parser_parse(). The strings inside it are freed with it, so anything a
// Node keeps must be copied out first.
struct Event {
  yaml_event_t e;
  ~Event() { yaml_event_delete(&e); }
};

// Turns a missing anchor or tag into an empty string, which is how later code recognises that none
// was given.
std::string c_str(const yaml_char_t* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

}  // namespace

std::expected<Document, Error> parse(std::string_view text) {
  Parser parser;
  // libyaml keeps a pointer to this text instead of copying it, so `text` has to stay valid until
  // the last event is read.
  yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  Document doc;
  // A collection whose end event has not come yet. It holds an index and not a pointer, because
  // adding nodes can reallocate `doc.nodes`.
  struct Open {
    std::uint32_t node;
    std::string anchor;
  };
  std::vector<Open> open;
  std::map<std::string, std::uint32_t> anchors;
  bool have_root = false;
  int documents = 0;

  auto add_node = [&](Node n) -> std::uint32_t {
    // Children are stored as 32-bit indexes, so the count is checked before the narrowing cast
    // below could wrap round to an earlier node.
    if (doc.nodes.size() >= std::numeric_limits<std::uint32_t>::max()) {
      fatal("YAML document has too many nodes");
    }
    doc.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(doc.nodes.size() - 1);
  };
  auto attach = [&](std::uint32_t idx) {
    // With nothing open the node is the root; otherwise it joins the innermost open collection. A
    // mapping therefore collects key, value, key, value in `children`, the layout that visit() and
    // params() step through in pairs.
    if (open.empty()) {
      doc.root = idx;
      have_root = true;
    } else {
      doc.nodes[open.back().node].children.push_back(idx);
    }
  };

  for (;;) {
    // A fresh event on each pass lets the destructor free it on every way out, the early returns
    // included.
    Event ev;
    if (!yaml_parser_parse(&parser.p, &ev.e)) return std::unexpected(syntax_error(parser.p));
    switch (ev.e.type) {
      case YAML_DOCUMENT_START_EVENT:
        // Refused at the start of the second document, before its root could overwrite `doc.root`.
        if (++documents > 1) {
          return std::unexpected(plain_error(
              "deserializing from YAML containing more than one document is not supported"));
        }
        break;
      case YAML_STREAM_END_EVENT:
        // Text that is empty or holds only comments reaches the end without a node. It gets its
        // own kind so that callers can tell it from broken YAML.
        if (!have_root) {
          Error empty = plain_error("EOF while parsing a value");
          empty.kind = Error::Kind::EmptyDocument;
          return std::unexpected(std::move(empty));
        }
        return doc;
      case YAML_ALIAS_EVENT: {
        // An alias adds no node: it attaches the index of the anchored one, so a node can have
        // several parents. Reusing an anchor name later changes the map entry but not the aliases
        // already attached.
        auto it = anchors.find(c_str(ev.e.data.alias.anchor));
        if (it == anchors.end()) {
          Error e = plain_error("unknown anchor");
          e.mark = to_mark(ev.e.start_mark);
          return std::unexpected(e);
        }
        attach(it->second);
        break;
      }
      case YAML_SCALAR_EVENT: {
        Node n;
        n.kind = NodeKind::Scalar;
        n.mark = to_mark(ev.e.start_mark);
        n.plain = ev.e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        n.tag = c_str(ev.e.data.scalar.tag);
        // The length is passed on because a double-quoted scalar may contain an escaped NUL, which
        // would cut a C string short.
        n.text.assign(reinterpret_cast<const char*>(ev.e.data.scalar.value),
                      ev.e.data.scalar.length);
        std::uint32_t idx = add_node(std::move(n));
        if (ev.e.data.scalar.anchor) anchors[c_str(ev.e.data.scalar.anchor)] = idx;
        attach(idx);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool seq = ev.e.type == YAML_SEQUENCE_START_EVENT;
        // `open` does not yet include this collection, so 64 nested levels are accepted and the
        // 65th is refused, with the mark of the collection that went too far.
        if (open.size() >= kMaxDepth) {
          Error e = plain_error("collections nested more than " + std::to_string(kMaxDepth) + " levels deep");
          e.mark = to_mark(ev.e.start_mark);
          return std::unexpected(e);
        }
        Node n;
        n.kind = seq ? NodeKind::Sequence : NodeKind::Mapping;
        n.mark = to_mark(ev.e.start_mark);
        n.tag = c_str(seq ? ev.e.data.sequence_start.tag : ev.e.data.mapping_start.tag);
        std::uint32_t idx = add_node(std::move(n));
        // Must come before the push below; afterwards this collection would be the innermost open
        // one and would be attached to itself.
        attach(idx);
        // The anchor is defined once the collection is complete, so an
        // alias can never refer to a collection that contains it.
        open.push_back({idx, c_str(seq ? ev.e.data.sequence_start.anchor
                                        : ev.e.data.mapping_start.anchor)});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        if (!open.empty()) {
          if (!open.back().anchor.empty()) anchors[open.back().anchor] = open.back().node;
          open.pop_back();
        }
        break;
      // Stream start and document end carry nothing that the Document stores.
      default: break;
    }
  }
}

namespace {

// What a scalar's text stands for once its tag and quoting are taken into account. It is worked
// out on demand by resolve() and not stored in the Node.
enum class Scalar : std::uint8_t { Null, Bool, Int, Float, String };

bool all_of(std::string_view s, bool (*pred)(char)) {
  // An empty run counts as no match, so a bare "0x", "0o", "-" or "+" is not taken for an integer
  // by is_int().
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hexdigit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A sign is accepted only before decimal digits, so "-0x1F" is not an integer. Leading zeros do
// not mean octal: "010" passes here and whole() reads it as 10.
bool is_int(std::string_view s) {
  if (s.starts_with("0x")) return all_of(s.substr(2), is_hexdigit);
  if (s.starts_with("0o")) return all_of(s.substr(2), is_oct);
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  return all_of(s, is_digit);
}

// Checks the whole text and converts nothing. Plain integers pass too, so resolve() has to ask
// is_int() first. ".5", "1." and "1e5" are accepted; "." has no digit and "1e" has no exponent, so
// both fail. A sign may stand before the infinity spellings but not before the NaN ones.
bool is_float(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  // [0-9]*(\.[0-9]*)?([eE][-+]?[0-9]+)? with at least one digit
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // The exponent needs at least one digit, and the loop that follows would accept none.
    if (i == s.size()) return false;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i == s.size();
}

// How a scalar reads under the YAML core schema: plain scalars may be null,
// booleans or numbers; quoted and block scalars are always strings.
Scalar resolve(const Node& n) {
  // The order of the tests matters. An explicit string or null tag decides whatever the text says,
  // and a quoted or block scalar without a tag is a string before its text is looked at. So `"5"`
  // is a string, `5` is an integer and `!!str 5` is a string.
  if (n.tag == kStrTag || n.tag == "!") return Scalar::String;
  if (n.tag == kNullTag) return Scalar::Null;
  if (!n.plain && n.tag.empty()) return Scalar::String;
  const std::string_view s = n.text;
  // From here on a tag limits which readings are tried, and an absent tag allows them all. A
  // tagged scalar whose text does not fit, such as `!!bool maybe`, falls through to String.
  if (n.tag == kBoolTag || n.tag.empty()) {
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" ||
        s == "FALSE") {
      return Scalar::Bool;
    }
  }
  if (n.tag.empty() && (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL")) {
    return Scalar::Null;
  }
  if ((n.tag == kIntTag || n.tag.empty()) && is_int(s)) return Scalar::Int;
  // The integer tag is tried here as well, so `!!int 1.5` reads as a Float, which number() accepts
  // and whole() refuses.
  if ((n.tag == kFloatTag || n.tag == kIntTag || n.tag.empty()) && is_float(s)) {
    return Scalar::Float;
  }
  return Scalar::String;
}

bool is_null(const Node& n) { return n.kind == NodeKind::Scalar && resolve(n) == Scalar::Null; }

// The value of a number scalar (Int or Float).
double number_value(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0o")) {
    const double base = s[1] == 'x' ? 16 : 8;
    double v = 0;
    for (char c : s.substr(2)) {
      // Setting bit 0x20 makes a hex letter lower case, so "0xFF" gives 15 and then 15 * 16 + 15 =
      // 255. Values with more bits than a double holds are rounded.
      const int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      v = v * base + d;
    }
    return v;
  }
  bool negative = false;
  // from_chars() does not accept a leading plus, so the sign is taken off here and put back at the
  // end.
  if (s.starts_with('-') || s.starts_with('+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double v = 0;
  if (s == ".inf" || s == ".Inf" || s == ".INF") {
    v = std::numeric_limits<double>::infinity();
  } else if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // Too large or too small for a double: decide which from the exponent
      // and the digits before the point.
      const std::size_t point = s.find_first_of(".eE");
      const bool tiny = s.find("e-") != std::string_view::npos ||
                        s.find("E-") != std::string_view::npos ||
                        s.substr(0, point).find_first_not_of('0') == std::string_view::npos;
      v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    (void)ptr;
  }
  return negative ? -v : v;
}

// Completes "invalid type: ..." and "invalid value: ..." messages. The scalar is named by the type
// it resolves to, so a user who wrote an unquoted number where a string was needed can see how it
// was read. Echoed text is shortened to keep the message readable.
std::string describe(const Node& n) {
  switch (n.kind) {
    case NodeKind::Sequence: return "a list";
    case NodeKind::Mapping: return "a mapping";
    case NodeKind::Scalar: break;
  }
  switch (resolve(n)) {
    case Scalar::Null: return "null";
    case Scalar::Bool: return "boolean `" + shorten(n.text, kMaxEchoedChars) + "`";
    case Scalar::Int: return "integer `" + shorten(n.text, kMaxEchoedChars) + "`";
    case Scalar::Float: return "floating point `" + shorten(n.text, kMaxEchoedChars) + "`";
    case Scalar::String: break;
  }
  return "string " + quoted(n.text);
}

// A key as shown in a message: control characters are escaped so that the
// message stays on one line, and a long key is cut as quoted() cuts values.
std::string shown_key(std::string_view whole) {
  const std::string cut = shorten(whole, kMaxEchoedChars);
  const std::string_view key = cut;
  bool control = false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    // The control characters U+0080 to U+009F are two bytes in UTF-8, 0xC2 followed by 0x80 to
    // 0x9F, so the second byte is needed to tell them from printable characters that also start
    // with 0xC2.
    const bool c1 = c == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) < 0xA0;
    control = control || c < 0x20 || c == 0x7F || c1;
  }
  if (!control) return std::string(key);
  const std::string q = quoted(key);
  // Uses the escaping of quoted() but drops its first and last characters, the quotes, since a key
  // is shown bare in a path.
  return q.substr(1, q.size() - 2);
}

// Gives "allow_context.window" for key `window` under `allow_context`, and just the key at the top
// level, where the path is empty.
std::string child_path(const std::string& path, std::string_view key) {
  return path.empty() ? shown_key(key) : path + "." + shown_key(key);
}

std::string item_path(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// A key that visit() accepts, with an optional second spelling. An empty `alias` means there is
// none, and visit() tests for that so an empty key in the document does not match it.
struct Field {
  std::string_view name;
  std::string_view alias = {};
};

// Lists main names only, in table order. One, two and more fields are worded differently:
// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_fields(std::span<const Field> fields) {
  auto tick = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (fields.empty()) return "there are no fields";
  if (fields.size() == 1) return "expected " + tick(fields[0].name);
  if (fields.size() == 2) return "expected " + tick(fields[0].name) + " or " + tick(fields[1].name);
  std::string s = "expected one of ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) s += ", ";
    s += tick(fields[i].name);
  }
  return s;
}

// Reads typed values out of a parsed Document. It takes node indexes, so errors can use the node's
// mark, and a path that is used just for messages. Methods returning std::expected explain a
// failure, while those returning std::optional only say that the node has a different shape. It
// holds a reference, so the Document must outlive it.
class Mapper {
 public:
  explicit Mapper(const Document& doc) : doc_(doc) {}

  const Node& node(std::uint32_t i) const { return doc_.nodes[i]; }

  // For a node of the wrong kind; value_error() is for one of the right kind whose value is out of
  // range, such as -3 for a count.
  Error type_error(std::uint32_t i, const std::string& path, std::string_view expected) const {
    Error e;
    e.path = path;
    e.message = "invalid type: " + describe(node(i)) + ", expected " + std::string(expected);
    e.mark = node(i).mark;
    return e;
  }

  Error value_error(std::uint32_t i, const std::string& path, std::string_view expected) const {
    Error e;
    e.path = path;
    e.message = "invalid value: " + describe(node(i)) + ", expected " + std::string(expected);
    e.mark = node(i).mark;
    return e;
  }

  Error missing(std::uint32_t map, const std::string& path, std::string_view field) const {
    Error e;
    e.kind = Error::Kind::MissingField;
    e.field = field;
    e.path = path;
    e.message = "missing field `" + std::string(field) + "`";
    // An absent field has no position of its own, so the mark of the mapping that lacks it is
    // used.
    e.mark = node(map).mark;
    return e;
  }

  // Walks the keys of mapping `map` in document order as the fields of a
  // record, calling on_field(field index, value node) for each known key.
  // Unknown keys are an error when `deny_unknown` and skipped otherwise; a
  // known key given twice is an error. Returns which fields were present.
  template <typename OnField>
  std::expected<std::vector<bool>, Error> visit(std::uint32_t map, const std::string& path,
                                                std::span<const Field> fields, bool deny_unknown,
                                                OnField&& on_field) const {
    std::vector<bool> seen(fields.size(), false);
    const auto& kids = node(map).children;
    // Children alternate between key and value, so each step takes two.
    for (std::size_t k = 0; k + 1 < kids.size(); k += 2) {
      const Node& key = node(kids[k]);
      if (key.kind != NodeKind::Scalar) {
        return std::unexpected(type_error(kids[k], path, "a field name"));
      }
      std::size_t idx = fields.size();
      for (std::size_t f = 0; f < fields.size(); ++f) {
        // Keys are compared by their text alone, so `id` and `"id"` are the same field.
        if (key.text == fields[f].name || (!fields[f].alias.empty() && key.text == fields[f].alias)) {
          idx = f;
          break;
        }
      }
      if (idx == fields.size()) {
        if (!deny_unknown) continue;
        Error e;
        e.kind = Error::Kind::UnknownField;
        e.field = shown_key(key.text);
        e.path = path;
        e.message = "unknown field `" + e.field + "`, " + expected_fields(fields);
        e.mark = key.mark;
        return std::unexpected(e);
      }
      // `seen` is kept per field and not per spelling, so `fixTemplate` together with
      // `fix_template` counts as a duplicate. The check comes before on_field(), which keeps a
      // second value from replacing the first.
      if (seen[idx]) {
        Error e;
        e.path = path;
        e.message = "duplicate field `" + std::string(fields[idx].name) + "`";
        e.mark = key.mark;
        return std::unexpected(e);
      }
      seen[idx] = true;
      std::expected<void, Error> r = on_field(idx, kids[k + 1]);
      // The first failing field ends the walk. Fields handled before it have already been stored
      // by the callback, so callers drop the half-filled result.
      if (!r) return std::unexpected(std::move(r.error()));
    }
    return seen;
  }

  // Any scalar, as written.
  std::expected<std::string, Error> text(std::uint32_t i, const std::string& path) const {
    // Numbers and booleans are accepted with their spelling kept: `version: 1.10` gives "1.10" and
    // not "1.1". A null is also returned as written, which is why opt_text() tests for it first.
    if (node(i).kind != NodeKind::Scalar) return std::unexpected(type_error(i, path, "a string"));
    return node(i).text;
  }

  // Any scalar, as written; a YAML null is absent.
  std::expected<std::optional<std::string>, Error> opt_text(std::uint32_t i,
                                                            const std::string& path) const {
    if (is_null(node(i))) return std::optional<std::string>();
    auto t = text(i, path);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<std::string>(std::move(*t));
  }

  std::expected<double, Error> number(std::uint32_t i, const std::string& path) const {
    const Node& n = node(i);
    if (n.kind == NodeKind::Scalar) {
      Scalar s = resolve(n);
      // `.inf` and `.nan` resolve to Float, so the result is not necessarily finite.
      if (s == Scalar::Int || s == Scalar::Float) return number_value(n.text);
    }
    return std::unexpected(type_error(i, path, "a number"));
  }

  // Reads an unsigned 64-bit count without going through double, which would round values above
  // 2^53. A Float is a type error even when it has no fraction, so `3.0` is refused.
  std::expected<std::uint64_t, Error> whole(std::uint32_t i, const std::string& path) const {
    const Node& n = node(i);
    constexpr std::string_view kExpected = "a whole number of 0 or more";
    if (n.kind != NodeKind::Scalar || resolve(n) != Scalar::Int) {
      return std::unexpected(type_error(i, path, kExpected));
    }
    std::string_view s = n.text;
    if (s.starts_with('-')) {
      // "-0" and "-00" are still zero, so they are accepted; other negative numbers are value
      // errors.
      if (s.find_first_not_of("-0") == std::string_view::npos) return 0;
      return std::unexpected(value_error(i, path, kExpected));
    }
    if (s.starts_with('+')) s.remove_prefix(1);
    int base = 10;
    // from_chars() does not skip a base prefix, so it is removed and turned into the base: "0x10"
    // becomes "10" in base 16, which is 16.
    if (s.starts_with("0x") || s.starts_with("0o")) {
      base = s[1] == 'x' ? 16 : 8;
      s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // resolve() has already checked the digits, so what fails here is overflow, starting at
    // 18446744073709551616.
    if (ec != std::errc() || p != s.data() + s.size()) {
      return std::unexpected(value_error(i, path, "a whole number below 2^64"));
    }
    return v;
  }

  // A list of scalars as written; a YAML null is the empty list.
  std::expected<std::vector<std::string>, Error> text_list(std::uint32_t i,
                                                           const std::string& path) const {
    std::vector<std::string> out;
    if (is_null(node(i))) return out;
    if (node(i).kind != NodeKind::Sequence) {
      return std::unexpected(type_error(i, path, "a list of strings"));
    }
    const auto& items = node(i).children;
    for (std::size_t k = 0; k < items.size(); ++k) {
      // The item's index goes into the path, so a bad second entry of `flag_examples` is reported
      // at `flag_examples[1]`.
      auto t = text(items[k], item_path(path, k));
      if (!t) return std::unexpected(std::move(t.error()));
      out.push_back(std::move(*t));
    }
    return out;
  }

  // A scalar that is a YAML string (not a plain null, boolean or number).
  std::optional<std::string> strict_string(std::uint32_t i) const {
    const Node& n = node(i);
    if (n.kind != NodeKind::Scalar || resolve(n) != Scalar::String) return std::nullopt;
    return n.text;
  }

  // Tries the short form, a plain string, and then the detailed mapping. An empty result covers
  // every mismatch, and patterns() turns it into one message for the item.
  std::optional<PatternDef> pattern_def(std::uint32_t i) const {
    if (auto s = strict_string(i)) return PatternDef{std::move(*s)};
    if (node(i).kind != NodeKind::Mapping) return std::nullopt;
    static constexpr Field kFields[] = {
        {"pattern"}, {"message"}, {"suggestion"}, {"fix"}, {"fixTemplate", "fix_template"}};
    DetailedPattern d;
    // Runs parallel to `kFields`, so both must be changed together. Slot 0 is null because
    // `pattern` is a plain string, and the callback handles index 0 before it uses a slot.
    std::optional<std::string>* slots[] = {nullptr, &d.message, &d.suggestion, &d.fix,
                                           &d.fix_template};
    auto seen = visit(i, "", kFields, false,
                      [&](std::size_t f, std::uint32_t v) -> std::expected<void, Error> {
                        auto s = strict_string(v);
                        // The blank error only stops the walk; its content is dropped when
                        // pattern_def() returns an empty result. An optional field that is present
                        // must be a string too, so `message: ~` rejects the whole entry.
                        if (!s) return std::unexpected(Error{});
                        if (f == 0) {
                          d.pattern = std::move(*s);
                        } else {
                          *slots[f] = std::move(*s);
                        }
                        return {};
                      });
    // Unknown keys were skipped by visit(), but a missing `pattern` or a duplicate key still makes
    // the entry unusable.
    if (!seen || !(*seen)[0]) return std::nullopt;
    return PatternDef{std::move(d)};
  }

  // One example: a mapping with `bad` and `good`, or a list of two strings.
  std::optional<RuleExample> example(std::uint32_t i) const {
    const Node& n = node(i);
    if (n.kind == NodeKind::Sequence) {
      // The two-string form is ordered, bad first and good second.
      if (n.children.size() != 2) return std::nullopt;
      auto bad = strict_string(n.children[0]);
      auto good = strict_string(n.children[1]);
      if (!bad || !good) return std::nullopt;
      return RuleExample{std::move(*bad), std::move(*good)};
    }
    if (n.kind != NodeKind::Mapping) return std::nullopt;
    static constexpr Field kFields[] = {{"bad"}, {"good"}};
    RuleExample ex;
    auto seen = visit(i, "", kFields, false,
                      [&](std::size_t f, std::uint32_t v) -> std::expected<void, Error> {
                        auto s = strict_string(v);
                        if (!s) return std::unexpected(Error{});
                        (f == 0 ? ex.bad : ex.good) = std::move(*s);
                        return {};
                      });
    // Both halves are required; an example with just one of them is no match.
    if (!seen || !(*seen)[0] || !(*seen)[1]) return std::nullopt;
    return ex;
  }

  // Used where a value may take several forms and none fitted, so no single expected type can be
  // named.
  Error untagged(std::uint32_t i, const std::string& path, std::string_view type) const {
    Error e;
    e.path = path;
    e.message = "data did not match any variant of untagged enum " + std::string(type);
    e.mark = node(i).mark;
    return e;
  }

  std::expected<std::vector<PatternDef>, Error> patterns(std::uint32_t i,
                                                         const std::string& path) const {
    std::vector<PatternDef> out;
    if (is_null(node(i))) return out;
    if (node(i).kind != NodeKind::Sequence) {
      return std::unexpected(type_error(i, path, "a list of patterns"));
    }
    const auto& items = node(i).children;
    for (std::size_t k = 0; k < items.size(); ++k) {
      auto p = pattern_def(items[k]);
      // Carries the path and mark of the failing item, for instance `patterns[2]`, and not those
      // of the whole list.
      if (!p) return std::unexpected(untagged(items[k], item_path(path, k), "PatternDef"));
      out.push_back(std::move(*p));
    }
    return out;
  }

  // One example, or a list of them.
  std::expected<std::vector<RuleExample>, Error> examples(std::uint32_t i,
                                                          const std::string& path) const {
    std::vector<RuleExample> out;
    if (is_null(node(i))) return out;
    // The single form has to be tried first, because a list of two strings is one example and not
    // two. A list of two mappings or two pairs fails that test, as its items are not strings, and
    // goes on to the loop below. An empty list fails it as well and gives no examples.
    if (auto one = example(i)) {
      out.push_back(std::move(*one));
      return out;
    }
    if (node(i).kind == NodeKind::Sequence) {
      for (std::uint32_t item : node(i).children) {
        auto ex = example(item);
        // Unlike patterns(), this reports the whole value, since it fitted neither the single form
        // nor the list form.
        if (!ex) return std::unexpected(untagged(i, path, "OneOrMany"));
        out.push_back(std::move(*ex));
      }
      return out;
    }
    return std::unexpected(untagged(i, path, "OneOrMany"));
  }

  // A null means no context is set. A mapping must have both keys and nothing else, because
  // visit() is told to refuse unknown ones.
  std::expected<std::optional<AllowContextDef>, Error> allow_context(
      std::uint32_t i, const std::string& path) const {
    if (is_null(node(i))) return std::optional<AllowContextDef>();
    if (node(i).kind != NodeKind::Mapping) {
      return std::unexpected(type_error(i, path, "a mapping with `pattern` and `window`"));
    }
    static constexpr Field kFields[] = {{"pattern"}, {"window"}};
    AllowContextDef ac;
    auto seen = visit(i, path, kFields, true,
                      [&](std::size_t f, std::uint32_t v) -> std::expected<void, Error> {
                        // Builds the full path, such as `allow_context.window`, for errors in the
                        // value.
                        const std::string p = child_path(path, kFields[f].name);
                        if (f == 0) {
                          auto t = text(v, p);
                          if (!t) return std::unexpected(std::move(t.error()));
                          ac.pattern = std::move(*t);
                        } else {
                          auto w = whole(v, p);
                          if (!w) return std::unexpected(std::move(w.error()));
                          ac.window = *w;
                        }
                        return {};
                      });
    if (!seen) return std::unexpected(std::move(seen.error()));
    for (std::size_t f = 0; f < 2; ++f) {
      // Fields are tested in table order, so `pattern` is reported first when both are absent. The
      // bound of the loop has to match the size of `kFields`.
      if (!(*seen)[f]) return std::unexpected(missing(i, path, kFields[f].name));
    }
    return std::optional<AllowContextDef>(std::move(ac));
  }

  // Keys are free names here, so visit() with its fixed field table does not fit and the pairs are
  // walked directly. A null gives no map at all, while `{}` gives an empty one.
  std::expected<std::optional<std::map<std::string, double>>, Error> params(
      std::uint32_t i, const std::string& path) const {
    using Params = std::map<std::string, double>;
    if (is_null(node(i))) return std::optional<Params>();
    if (node(i).kind != NodeKind::Mapping) {
      return std::unexpected(type_error(i, path, "a mapping of names to numbers"));
    }
    Params out;
    const auto& kids = node(i).children;
    for (std::size_t k = 0; k + 1 < kids.size(); k += 2) {
      auto key = text(kids[k], path);
      if (!key) return std::unexpected(std::move(key.error()));
      // Keys are compared as text, so `5` and `"5"` clash. Without this test emplace() would
      // silently keep the first value.
      if (out.contains(*key)) {
        Error e;
        e.path = path;
        e.message = "duplicate entry with key " + quoted(*key);
        e.mark = node(kids[k]).mark;
        return std::unexpected(e);
      }
      auto v = number(kids[k + 1], child_path(path, *key));
      if (!v) return std::unexpected(std::move(v.error()));
      // The key is moved from here, so it must not be used afterwards; the path for number() was
      // built before this.
      out.emplace(std::move(*key), *v);
    }
    return std::optional<Params>(std::move(out));
  }

 private:
  const Document& doc_;
};

// Keys of a rule file's front matter, in declaration order.
constexpr Field kRuleFields[] = {
    {"id"},          {"engine"},        {"scope"},        {"severity"},   {"intent"},
    {"description"}, {"rationale"},     {"docs"},         {"message"},    {"examples"},
    {"patterns"},    {"allow_context"}, {"threshold"},    {"metric"},     {"params"},
    {"direction"},   {"granularity"},   {"rubric"},       {"flag_examples"},
    {"pass_examples"}, {"explanation"},
};

// Names the positions in `kRuleFields`, so both lists must keep the same order. It is unscoped so
// that its values work directly as indexes and as cases for the index visit() passes.
enum RuleField : std::size_t {
  kId, kEngine, kScope, kSeverity, kIntent, kDescription, kRationale, kDocs, kMessage,
  kExamples, kPatterns, kAllowContext, kThreshold, kMetric, kParams, kDirection,
  kGranularity, kRubric, kFlagExamples, kPassExamples, kExplanation,
};

// Stores a value or passes its error on, leaving `slot` unchanged on failure. It lets a field
// callback be a single return statement.
template <typename T>
std::expected<void, Error> assign(T& slot, std::expected<T, Error> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

}  // namespace

// Expects a Document from a successful parse(), which guarantees a valid `root`. Only `id` and
// `engine` are required; other fields keep their defaults when absent.
std::expected<RuleDef, Error> to_rule_def(const Document& doc) {
  Mapper m(doc);
  if (m.node(doc.root).kind != NodeKind::Mapping) {
    return std::unexpected(m.type_error(doc.root, "", "a mapping of rule settings"));
  }
  RuleDef r;
  auto on_field = [&](std::size_t f, std::uint32_t v) -> std::expected<void, Error> {
    const std::string path(kRuleFields[f].name);
    // Third table in the same order: entry `f` is where an optional text field is stored. A null
    // entry belongs to a field with its own case in the switch, so a new field needs either a
    // pointer here or a case there, otherwise the default branch would dereference null.
    std::optional<std::string>* optional_text[] = {
        nullptr,       nullptr,      &r.scope,     &r.severity, &r.intent,  &r.description,
        &r.rationale,  &r.docs,      &r.message,   nullptr,     nullptr,    nullptr,
        nullptr,       &r.metric,    nullptr,      &r.direction, &r.granularity, &r.rubric,
        nullptr,       nullptr,      &r.explanation};
    switch (f) {
      case kId: return assign(r.id, m.text(v, path));
      case kEngine: return assign(r.engine, m.text(v, path));
      case kExamples: return assign(r.examples, m.examples(v, path));
      case kPatterns: return assign(r.patterns, m.patterns(v, path));
      case kAllowContext: return assign(r.allow_context, m.allow_context(v, path));
      // number() has no reading for null, so null is handled here and leaves the threshold unset.
      case kThreshold: {
        if (is_null(m.node(v))) {
          r.threshold.reset();
          return {};
        }
        auto n = m.number(v, path);
        if (!n) return std::unexpected(std::move(n.error()));
        r.threshold = *n;
        return {};
      }
      case kParams: return assign(r.params, m.params(v, path));
      case kFlagExamples: return assign(r.flag_examples, m.text_list(v, path));
      case kPassExamples: return assign(r.pass_examples, m.text_list(v, path));
      default: return assign(*optional_text[f], m.opt_text(v, path));
    }
  };
  // Errors in present keys come out before the missing-field checks below, so a misspelt `engine`
  // is reported as an unknown field and not as a missing one.
  auto seen = m.visit(doc.root, "", kRuleFields, true, on_field);
  if (!seen) return std::unexpected(std::move(seen.error()));
  if (!(*seen)[kId]) return std::unexpected(m.missing(doc.root, "", "id"));
  if (!(*seen)[kEngine]) return std::unexpected(m.missing(doc.root, "", "engine"));
  return r;
}

// Works like to_rule_def() with three text fields. `name` and `version` are required, unknown keys
// are refused, and a null `description` counts as absent.
std::expected<PackageManifest, Error> to_manifest(const Document& doc) {
  Mapper m(doc);
  if (m.node(doc.root).kind != NodeKind::Mapping) {
    return std::unexpected(m.type_error(doc.root, "", "a mapping with `name` and `version`"));
  }
  static constexpr Field kFields[] = {{"name"}, {"version"}, {"description"}};
  PackageManifest man;
  auto seen = m.visit(doc.root, "", kFields, true,
                      [&](std::size_t f, std::uint32_t v) -> std::expected<void, Error> {
                        const std::string path(kFields[f].name);
                        // text() keeps the spelling, so an unquoted name or version that looks
                        // like a number is accepted unchanged.
                        if (f == 0) return assign(man.name, m.text(v, path));
                        if (f == 1) return assign(man.version, m.text(v, path));
                        return assign(man.description, m.opt_text(v, path));
                      });
  if (!seen) return std::unexpected(std::move(seen.error()));
  if (!(*seen)[0]) return std::unexpected(m.missing(doc.root, "", "name"));
  if (!(*seen)[1]) return std::unexpected(m.missing(doc.root, "", "version"));
  return man;
}

}  // namespace brevix::core::yaml

namespace brevix::core {

LoadError map_yaml_error(std::string_view source, const yaml::Error& error) {
  const std::string message = error.render();
  const std::string src(source);
  // An empty path means the error is at the top level, where the field name alone identifies it.
  // The same kind inside `allow_context` has a path and goes to the general case, whose rendered
  // message includes that path.
  if (error.path.empty() && error.kind == yaml::Error::Kind::MissingField) {
    return LoadError{LoadError::MissingField{src, error.field}};
  }
  if (error.path.empty() && error.kind == yaml::Error::Kind::UnknownField) {
    return invalid_field(source, error.field, message);
  }
  // Syntax errors, wrong types and duplicates end up here with their path and position already in
  // the text.
  return LoadError{LoadError::Yaml{src, message}};
}

}  // namespace brevix::core
