#include "brevix/docx/numbering.h"

#include <map>
#include <set>
#include <optional>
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

struct Level {
  std::uint64_t start = 1;
  std::string format = "decimal";
  std::string text;
};

struct Definitions {
  std::map<std::string, std::map<std::uint64_t, Level>> abstract;  // abstractNumId -> levels
  std::map<std::string, std::string> num_to_abstract;              // numId -> abstractNumId
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>> start_override;  // numId
  std::map<std::string, std::pair<std::string, std::uint64_t>> style_numbering;  // styleId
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
      if (l == "numFmt") lv.format = attr(e, "val");
      if (l == "lvlText") lv.text = attr(e, "val");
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

// styles.xml: paragraph styles that carry numbering (numbered headings).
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

std::optional<std::string> format_number(std::uint64_t v, std::string_view format) {
  if (format == "decimal" || format == "decimalZero") {
    std::string s = std::to_string(v);
    if (format == "decimalZero" && v < 10) s = "0" + s;
    return s;
  }
  if (format == "lowerLetter" || format == "upperLetter") {
    if (v == 0) return std::nullopt;
    // Word repeats the letter past z: aa, bb, …
    const char c = static_cast<char>((format == "lowerLetter" ? 'a' : 'A') + (v - 1) % 26);
    return std::string((v - 1) / 26 + 1, c);
  }
  if (format == "lowerRoman" || format == "upperRoman") {
    if (v == 0 || v > 3999) return std::nullopt;
    return roman(v, format == "upperRoman");
  }
  return std::nullopt;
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

// Each recorded paragraph's number, counted as Word counts it.
class Numberer {
 public:
  explicit Numberer(const Definitions& d) : d_(d) {}

  void paragraph(const ParagraphNumbering& p, const std::vector<std::string>& names) {
    para_start_ = p.start;
    num_id_ = names[p.num];
    style_ = names[p.style];
    ilvl_ = p.ilvl;
    has_ilvl_ = p.has_ilvl;
    finish_paragraph();
  }
  std::vector<core::ListLabel> labels;

 private:
  void finish_paragraph() {
    std::string num = num_id_;
    std::uint64_t level = ilvl_;
    if (num.empty() && !style_.empty()) {
      auto s = d_.style_numbering.find(style_);
      if (s != d_.style_numbering.end()) {
        num = s->second.first;
        if (!has_ilvl_) level = s->second.second;
      }
    }
    if (num.empty() || num == "0" || level > 8) return;
    auto a = d_.num_to_abstract.find(num);
    if (a == d_.num_to_abstract.end()) return;
    auto levels = d_.abstract.find(a->second);
    if (levels == d_.abstract.end()) return;
    // Counters are kept per abstract definition, so lists sharing one
    // continue each other; a number with a start override restarts.
    std::vector<std::optional<std::uint64_t>>& counters = counters_[a->second];
    counters.resize(9);
    auto start_of = [&](std::uint64_t lv) {
      auto o = d_.start_override.find(num);
      if (o != d_.start_override.end()) {
        auto x = o->second.find(lv);
        if (x != o->second.end() && !started_[num].count(lv)) return x->second;
      }
      auto it = levels->second.find(lv);
      return it == levels->second.end() ? std::uint64_t{1} : it->second.start;
    };
    if (counters[level] && !(d_.start_override.count(num) && d_.start_override.at(num).count(level) &&
                            !started_[num].count(level))) {
      ++*counters[level];
    } else {
      counters[level] = start_of(level);
    }
    started_[num].insert(level);
    for (std::size_t k = level + 1; k < counters.size(); ++k) counters[k].reset();
    auto lv = levels->second.find(level);
    // Bullets and unnumbered levels show no number.
    if (lv == levels->second.end() || !format_number(1, lv->second.format)) return;
    std::vector<std::uint64_t> values;
    std::vector<std::string> formats;
    for (std::uint64_t k = 0; k <= level; ++k) {
      auto def = levels->second.find(k);
      // A level never used before counts as its start value, as Word shows it.
      values.push_back(counters[k] ? *counters[k] : start_of(k));
      formats.push_back(def == levels->second.end() ? "decimal" : def->second.format);
    }
    auto label = format_level_text(lv->second.text, values, formats);
    if (label && !label->empty()) labels.push_back(core::ListLabel{para_start_, *label});
  }

  const Definitions& d_;
  std::uint64_t para_start_ = 0;
  std::string num_id_, style_;
  std::uint64_t ilvl_ = 0;
  bool has_ilvl_ = false;
  std::map<std::string, std::vector<std::optional<std::uint64_t>>> counters_;
  std::map<std::string, std::set<std::uint64_t>> started_;
};

}  // namespace

std::optional<std::string> format_level_text(std::string_view lvl_text,
                                             const std::vector<std::uint64_t>& counters,
                                             const std::vector<std::string>& formats) {
  std::string out;
  for (std::size_t i = 0; i < lvl_text.size(); ++i) {
    if (lvl_text[i] == '%' && i + 1 < lvl_text.size() && lvl_text[i + 1] >= '1' &&
        lvl_text[i + 1] <= '9') {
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
  return out;
}

namespace {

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
  auto numbering = pkg.get_str(numbering_name->value_or(folder + "numbering.xml"));
  if (!numbering) return std::unexpected(numbering.error());
  if (!*numbering) return std::vector<core::ListLabel>{};
  Definitions defs;
  NumberingHandler nh(defs);
  if (auto ok = detail::read_xml(**numbering, nh); !ok) {
    return std::unexpected(DocxError::malformed(ok.error()));
  }
  auto styles = pkg.get_str(styles_name->value_or(folder + "styles.xml"));
  if (!styles) return std::unexpected(styles.error());
  if (*styles) {
    StylesHandler sh(defs);
    if (auto ok = detail::read_xml(**styles, sh); !ok) {
      return std::unexpected(DocxError::malformed(ok.error()));
    }
  }
  if (document_error) return std::unexpected(*document_error);
  Numberer numberer(defs);
  for (const ParagraphNumbering& p : recorded.paragraphs) numberer.paragraph(p, recorded.names);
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
