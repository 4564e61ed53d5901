#include "brevix/docx/numbering.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

#include "brevix/docx/extract.h"
#include "brevix/docx/package.h"
#include "document_stream.h"
#include "parts.h"
#include "text_collector.h"
#include "xml_reader.h"

namespace brevix::docx {

namespace {

std::string attr(const detail::XmlView& e, std::string_view local) {
  if (!e.attrs) return {};
  for (const char** a = e.attrs; a[0]; a += 2) {
    if (detail::local_name(a[0]) == local) return a[1];
  }
  return {};
}

std::uint64_t to_number(const std::string& s, std::uint64_t fallback) {
  if (s.empty() || s.size() > 9) return fallback;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// The number formats a label can show; every other (bullet, none, those
// not handled) shows no number.
enum class NumFormat : std::uint8_t { Decimal, DecimalZero, LowerLetter, UpperLetter, LowerRoman, UpperRoman, None };

NumFormat parse_format(std::string_view s) {
  if (s == "decimal") return NumFormat::Decimal;
  if (s == "decimalZero") return NumFormat::DecimalZero;
  if (s == "lowerLetter") return NumFormat::LowerLetter;
  if (s == "upperLetter") return NumFormat::UpperLetter;
  if (s == "lowerRoman") return NumFormat::LowerRoman;
  if (s == "upperRoman") return NumFormat::UpperRoman;
  return NumFormat::None;
}

// Word numbers at most nine levels, 0 to 8.
constexpr std::size_t kLevels = 9;

struct Level {
  std::uint64_t start = 1;
  NumFormat format = NumFormat::Decimal;
  std::string text;
};
using Levels = std::map<std::uint64_t, Level>;

struct Definitions {
  std::map<std::string, Levels> abstract;                                           // abstractNumId
  std::map<std::string, std::string> num_to_abstract;                               // numId -> abstractNumId
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>> start_override;     // numId
  std::map<std::string, std::pair<std::string, std::uint64_t>> style_numbering;     // styleId -> numId, ilvl
  std::map<std::string, std::string> num_style_link;  // abstractNumId -> the list style it takes its levels from
  std::map<std::string, std::string> style_link;      // list style -> the abstractNumId that defines it
};

// numbering.xml: abstract definitions, their levels, and the numbers using them.
class NumberingHandler : public detail::XmlHandler {
 public:
  explicit NumberingHandler(Definitions& d) : d_(d) {}
  void on_event(const detail::XmlView& e) override {
    if (e.kind != detail::XmlKind::Start && e.kind != detail::XmlKind::Empty) {
      if (e.kind == detail::XmlKind::End) {
        const std::string_view l = detail::local_name(e.name);
        if (l == "abstractNum") abstract_.clear();
        if (l == "num") num_.clear();
        if (l == "lvl" || l == "lvlOverride") has_level_ = false;
      }
      return;
    }
    const std::string_view l = detail::local_name(e.name);
    if (l == "abstractNum") {
      abstract_ = attr(e, "abstractNumId");
    } else if (l == "lvl" && !abstract_.empty()) {
      level_ = to_number(attr(e, "ilvl"), 0);
      has_level_ = true;
      d_.abstract[abstract_][level_];
    } else if (has_level_ && !abstract_.empty() && (l == "start" || l == "numFmt" || l == "lvlText")) {
      Level& lv = d_.abstract[abstract_][level_];
      if (l == "start") lv.start = to_number(attr(e, "val"), 1);
      if (l == "numFmt") lv.format = parse_format(attr(e, "val"));
      if (l == "lvlText") lv.text = attr(e, "val");
    } else if (!has_level_ && !abstract_.empty() && l == "numStyleLink") {
      d_.num_style_link[abstract_] = attr(e, "val");
    } else if (!has_level_ && !abstract_.empty() && l == "styleLink") {
      d_.style_link.try_emplace(attr(e, "val"), abstract_);
    } else if (l == "num") {
      num_ = attr(e, "numId");
    } else if (l == "abstractNumId" && !num_.empty()) {
      d_.num_to_abstract[num_] = attr(e, "val");
    } else if (l == "lvlOverride" && !num_.empty()) {
      level_ = to_number(attr(e, "ilvl"), 0);
      has_level_ = true;
    } else if (l == "startOverride" && !num_.empty() && has_level_) {
      d_.start_override[num_][level_] = to_number(attr(e, "val"), 1);
    }
  }

 private:
  Definitions& d_;
  std::string abstract_, num_;
  std::uint64_t level_ = 0;
  bool has_level_ = false;
};

// styles.xml: paragraph styles that carry numbering (numbered headings) and
// list styles, whose numbering is what a numStyleLink names.
class StylesHandler : public detail::XmlHandler {
 public:
  explicit StylesHandler(Definitions& d) : d_(d) {}
  void on_event(const detail::XmlView& e) override {
    const std::string_view l = detail::local_name(e.name);
    if (e.kind == detail::XmlKind::End) {
      if (l == "style") style_.clear();
      return;
    }
    if (e.kind != detail::XmlKind::Start && e.kind != detail::XmlKind::Empty) return;
    if (l == "style") {
      style_ = attr(e, "styleId");
    } else if (!style_.empty() && l == "numId") {
      d_.style_numbering[style_].first = attr(e, "val");
    } else if (!style_.empty() && l == "ilvl") {
      d_.style_numbering[style_].second = to_number(attr(e, "val"), 0);
    }
  }

 private:
  Definitions& d_;
  std::string style_;
};

std::string roman(std::uint64_t v, bool upper) {
  static constexpr std::pair<std::uint64_t, std::string_view> kParts[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [n, s] : kParts) {
    while (v >= n) {
      out += s;
      v -= n;
    }
  }
  if (upper) {
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool has_number(NumFormat format) { return format != NumFormat::None; }

// `v` as `format` shows it, at most kMaxNumberChars long.
std::optional<std::string> format_number(std::uint64_t v, NumFormat format) {
  switch (format) {
    case NumFormat::Decimal:
    case NumFormat::DecimalZero: {
      std::string s = std::to_string(v);
      if (format == NumFormat::DecimalZero && v < 10) s = "0" + s;
      return s;
    }
    case NumFormat::LowerLetter:
    case NumFormat::UpperLetter: {
      if (v == 0) return std::nullopt;
      // Word repeats the letter past z: aa, bb, …
      const std::uint64_t repeat = (v - 1) / 26 + 1;
      if (repeat > kMaxNumberChars) return std::nullopt;
      const char c = static_cast<char>((format == NumFormat::LowerLetter ? 'a' : 'A') + (v - 1) % 26);
      return std::string(repeat, c);
    }
    case NumFormat::LowerRoman:
    case NumFormat::UpperRoman:
      if (v == 0 || v > 3999) return std::nullopt;
      return roman(v, format == NumFormat::UpperRoman);
    case NumFormat::None:
      return std::nullopt;
  }
  return std::nullopt;
}

// format_level_text() on parsed formats: stops as soon as the label is too
// long, so a long level text costs no more than a short one.
std::optional<std::string> expand_level_text(std::string_view lvl_text, std::span<const std::uint64_t> counters,
                                             std::span<const NumFormat> formats) {
  std::string out;
  for (std::size_t i = 0; i < lvl_text.size(); ++i) {
    if (out.size() > kMaxLabelChars) return std::nullopt;
    if (lvl_text[i] == '%' && i + 1 < lvl_text.size() && lvl_text[i + 1] >= '1' && lvl_text[i + 1] <= '9') {
      const std::size_t k = static_cast<std::size_t>(lvl_text[i + 1] - '1');
      if (k >= counters.size() || k >= formats.size()) return std::nullopt;
      auto s = format_number(counters[k], formats[k]);
      if (!s) return std::nullopt;
      out += *s;
      ++i;
    } else {
      out += lvl_text[i];
    }
  }
  if (out.size() > kMaxLabelChars) return std::nullopt;
  return out;
}

// document.xml, as it is read: what each paragraph says about its numbering,
// kept for the paragraphs that say anything (a number or a style), with the
// paragraph's start in the text. The numbers are counted afterwards, when
// the definitions are known, whatever order the package holds its parts in.
struct ParagraphNumbering {
  std::uint64_t start = 0;  // the paragraph's start in the text
  std::uint32_t num = 0;    // index of its numId in ParagraphRecorder::names, 0 for none
  std::uint32_t style = 0;  // index of its style id, 0 for none
  std::uint64_t ilvl = 0;
  bool has_ilvl = false;
};

class ParagraphRecorder : public detail::XmlHandler {
 public:
  ParagraphRecorder() { names.emplace_back(); }

  void on_event(const detail::XmlView& e) override {
    part_bytes = std::max(part_bytes, e.end);
    // Paragraphs Word does not show have no number.
    collector_.feed(e);
    if (!collector_.shown()) return;
    const std::string_view l = detail::local_name(e.name);
    if (e.kind == detail::XmlKind::Start && l == "p") {
      current_ = ParagraphNumbering{};
      current_.start = collector_.size();
    } else if ((e.kind == detail::XmlKind::Start || e.kind == detail::XmlKind::Empty) &&
               (l == "numId" || l == "ilvl" || l == "pStyle")) {
      if (l == "numId") current_.num = intern(attr(e, "val"));
      if (l == "ilvl") {
        current_.ilvl = to_number(attr(e, "val"), 0);
        current_.has_ilvl = true;
      }
      if (l == "pStyle") current_.style = intern(attr(e, "val"));
    } else if (e.kind == detail::XmlKind::End && l == "p") {
      if (current_.num != 0 || current_.style != 0) paragraphs.push_back(current_);
    }
  }

  std::vector<std::string> names;  // interned ids; names[0] is the empty id
  std::vector<ParagraphNumbering> paragraphs;
  std::uint64_t part_bytes = 0;  // the size of the part read so far

 private:
  std::uint32_t intern(const std::string& id) {
    if (id.empty()) return 0;
    auto [it, added] = index_.try_emplace(id, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(id);
    return it->second;
  }

  detail::TextCollector collector_{detail::TextCollector::Keep::Length};
  ParagraphNumbering current_;
  std::unordered_map<std::string, std::uint32_t> index_;
};

// Each recorded paragraph's number, counted as Word counts it. Every list
// and style is resolved once, when a paragraph first names it, so each
// paragraph costs the same whatever the definitions hold.
class Numberer {
 public:
  Numberer(const Definitions& d, const ParagraphRecorder& recorded)
      : d_(d),
        names_(recorded.names),
        by_num_(recorded.names.size()),
        by_style_(recorded.names.size()),
        budget_(recorded.part_bytes + kLabelSlack) {}

  // Counts `p` and adds its label; false once the labels have used up their
  // budget, when no later paragraph gets one.
  bool paragraph(const ParagraphNumbering& p) {
    List* list = nullptr;
    std::uint64_t level = p.ilvl;
    if (p.num != 0) {
      list = list_of_num(p.num);
    } else if (p.style != 0) {
      const StyleNumbering& s = style_of(p.style);
      list = s.list;
      if (!p.has_ilvl) level = s.ilvl;
    }
    if (list == nullptr || level >= kLevels) return true;
    auto label = count(*list, level);
    if (!label || label->empty()) return true;
    if (label->size() > budget_) return false;
    budget_ -= label->size();
    labels.push_back(core::ListLabel{p.start, std::move(*label)});
    return true;
  }

  std::vector<core::ListLabel> labels;

 private:
  // The counters of the lists that share one abstract definition, which
  // continue each other.
  using Counters = std::array<std::optional<std::uint64_t>, kLevels>;

  // One list (a numId) that has levels to number with.
  struct List {
    const Levels* levels = nullptr;
    const std::map<std::uint64_t, std::uint64_t>* overrides = nullptr;  // its start overrides, if any
    Counters* counters = nullptr;
    std::bitset<kLevels> started;  // levels counted in this list so far
  };
  struct StyleNumbering {
    bool resolved = false;
    List* list = nullptr;
    std::uint64_t ilvl = 0;
  };

  // The list numId `num` names; nullptr for "0" (numbering removed) and for
  // one without levels.
  List* list_named(const std::string& num) {
    if (num.empty() || num == "0") return nullptr;
    auto [it, added] = lists_.try_emplace(num);
    if (!added) return it->second.get();
    auto a = d_.num_to_abstract.find(num);
    if (a == d_.num_to_abstract.end()) return nullptr;
    const std::string* abstract = definition_of(a->second);
    if (abstract == nullptr) return nullptr;
    auto levels = d_.abstract.find(*abstract);
    if (levels == d_.abstract.end()) return nullptr;
    auto list = std::make_unique<List>();
    list->levels = &levels->second;
    if (auto o = d_.start_override.find(num); o != d_.start_override.end()) list->overrides = &o->second;
    list->counters = &counters_[*abstract];
    it->second = std::move(list);
    return it->second.get();
  }

  // The abstract definition whose levels number the lists of definition
  // `id`: `id` itself, or for one that takes its numbering from a list
  // style (numStyleLink), the definition of that style (the one whose
  // styleLink names it, else the one the style's own numbering names),
  // followed as long as it links on. Nullptr when a link leads nowhere or
  // back to a definition already passed. Each link is followed once in all.
  const std::string* definition_of(const std::string& id) {
    std::vector<std::string_view> path;
    std::set<std::string_view> on_path;
    const std::string* at = &id;
    const std::string* found = nullptr;
    for (;;) {
      if (auto known = definitions_.find(*at); known != definitions_.end()) {
        found = known->second;
        break;
      }
      auto link = d_.num_style_link.find(*at);
      if (link == d_.num_style_link.end()) {
        found = at;
        break;
      }
      if (!on_path.insert(*at).second) break;
      path.push_back(*at);
      at = style_definition(link->second);
      if (at == nullptr) break;
    }
    for (std::string_view passed : path) definitions_.emplace(passed, found);
    return found;
  }

  // The abstract definition a list style names, if any.
  const std::string* style_definition(const std::string& style) const {
    if (auto defining = d_.style_link.find(style); defining != d_.style_link.end()) return &defining->second;
    auto numbering = d_.style_numbering.find(style);
    if (numbering == d_.style_numbering.end()) return nullptr;
    auto n = d_.num_to_abstract.find(numbering->second.first);
    return n == d_.num_to_abstract.end() ? nullptr : &n->second;
  }

  List* list_of_num(std::uint32_t index) {
    if (!by_num_[index]) by_num_[index] = list_named(names_[index]);
    return *by_num_[index];
  }

  const StyleNumbering& style_of(std::uint32_t index) {
    StyleNumbering& s = by_style_[index];
    if (!s.resolved) {
      s.resolved = true;
      if (auto it = d_.style_numbering.find(names_[index]); it != d_.style_numbering.end()) {
        s.list = list_named(it->second.first);
        s.ilvl = it->second.second;
      }
    }
    return s;
  }

  // Counts a paragraph at `level` of `list`; its label, if the level shows one.
  std::optional<std::string> count(List& list, std::uint64_t level) {
    // A start override applies to the first paragraph of its level in this
    // list; after it, the level counts on.
    auto override_of = [&](std::uint64_t lv) -> std::optional<std::uint64_t> {
      if (list.overrides == nullptr || list.started[lv]) return std::nullopt;
      auto x = list.overrides->find(lv);
      if (x == list.overrides->end()) return std::nullopt;
      return x->second;
    };
    auto start_of = [&](std::uint64_t lv) {
      if (auto o = override_of(lv)) return *o;
      auto it = list.levels->find(lv);
      return it == list.levels->end() ? std::uint64_t{1} : it->second.start;
    };
    Counters& counters = *list.counters;
    if (counters[level] && !override_of(level)) {
      ++*counters[level];
    } else {
      counters[level] = start_of(level);
    }
    list.started.set(level);
    for (std::size_t k = level + 1; k < kLevels; ++k) counters[k].reset();
    auto lv = list.levels->find(level);
    // Bullets and unnumbered levels show no number.
    if (lv == list.levels->end() || !has_number(lv->second.format)) return std::nullopt;
    std::array<std::uint64_t, kLevels> values{};
    std::array<NumFormat, kLevels> formats{};
    for (std::uint64_t k = 0; k <= level; ++k) {
      auto def = list.levels->find(k);
      // A level never used before counts as its start value, as Word shows it.
      values[k] = counters[k] ? *counters[k] : start_of(k);
      formats[k] = def == list.levels->end() ? NumFormat::Decimal : def->second.format;
    }
    return expand_level_text(lv->second.text, std::span(values).first(level + 1),
                             std::span(formats).first(level + 1));
  }

  const Definitions& d_;
  const std::vector<std::string>& names_;
  std::vector<std::optional<List*>> by_num_;  // by interned numId
  std::vector<StyleNumbering> by_style_;      // by interned style id
  std::map<std::string, std::unique_ptr<List>> lists_;  // by numId; nullptr for none
  std::map<std::string, Counters> counters_;            // by abstractNumId
  std::map<std::string_view, const std::string*> definitions_;  // definition_of() of linked definitions
  std::uint64_t budget_;                                // label bytes still allowed
};

}  // namespace

std::optional<std::string> format_level_text(std::string_view lvl_text,
                                             const std::vector<std::uint64_t>& counters,
                                             const std::vector<std::string>& formats) {
  std::vector<NumFormat> parsed;
  parsed.reserve(formats.size());
  for (const std::string& f : formats) parsed.push_back(parse_format(f));
  return expand_level_text(lvl_text, counters, parsed);
}

namespace {


// Reads the part `name` of `pkg` into `handler`, if there is one; false
// when there is none. Malformed XML fails with the part's name before the
// reader's message.
std::expected<bool, DocxError> read_part(const Package& pkg, std::string_view name, detail::XmlHandler& handler) {
  auto xml = pkg.get_str(name);
  if (!xml) return std::unexpected(xml.error());
  if (!*xml) return false;
  if (auto ok = detail::read_xml(**xml, handler); !ok) {
    return std::unexpected(DocxError::malformed(std::string(name) + ": " + ok.error()));
  }
  return true;
}

// The labels of the recorded paragraphs. Errors, in this order: those of
// the numbering definitions and styles, then `document_error`.
std::expected<std::vector<core::ListLabel>, DocxError> count_labels(
    const Package& pkg, const std::optional<DocxError>& document_error, const ParagraphRecorder& recorded,
    std::string_view main_part) {
  // The parts the main part's relationships name; beside it under their
  // usual names when it has no such relationship.
  const std::string folder(detail::folder_of(main_part));
  auto numbering_name = detail::related_part(pkg, main_part, "numbering");
  if (!numbering_name) return std::unexpected(numbering_name.error());
  auto styles_name = detail::related_part(pkg, main_part, "styles");
  if (!styles_name) return std::unexpected(styles_name.error());
  Definitions defs;
  NumberingHandler nh(defs);
  auto numbering = read_part(pkg, numbering_name->value_or(folder + "numbering.xml"), nh);
  if (!numbering) return std::unexpected(numbering.error());
  if (!*numbering) return std::vector<core::ListLabel>{};
  StylesHandler sh(defs);
  if (auto styles = read_part(pkg, styles_name->value_or(folder + "styles.xml"), sh); !styles) {
    return std::unexpected(styles.error());
  }
  if (document_error) return std::unexpected(*document_error);
  Numberer numberer(defs, recorded);
  for (const ParagraphNumbering& p : recorded.paragraphs) {
    if (!numberer.paragraph(p)) break;
  }
  return std::move(numberer.labels);
}

}  // namespace

std::expected<std::vector<core::ListLabel>, DocxError> list_labels(std::string_view docx_bytes) {
  ParagraphRecorder recorder;
  std::optional<DocxError> document_error;
  std::string main_part;
  auto pkg = detail::read_with_document(docx_bytes, recorder, document_error, &main_part);
  if (!pkg) return std::unexpected(pkg.error());
  return count_labels(*pkg, document_error, recorder, main_part);
}

std::expected<DocumentText, DocxError> read_document(std::string_view docx_bytes) {
  struct Both : detail::XmlHandler {
    void on_event(const detail::XmlView& e) override {
      text.feed(e);
      paragraphs.on_event(e);
    }
    detail::TextCollector text{detail::TextCollector::Keep::Text};
    ParagraphRecorder paragraphs;
  } both;
  std::optional<DocxError> document_error;
  std::string main_part;
  auto pkg = detail::read_with_document(docx_bytes, both, document_error, &main_part);
  if (!pkg) return std::unexpected(pkg.error());
  if (document_error) return std::unexpected(*document_error);
  DocumentText out{std::move(both.text.projection().text), std::vector<core::ListLabel>{}};
  out.labels = count_labels(*pkg, std::nullopt, both.paragraphs, main_part);
  return out;
}

}  // namespace brevix::docx
