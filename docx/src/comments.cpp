/*
 * Adds comments to a Word package by inserting text into its XML parts, not by writing a parsed
 * tree back. comments_part_name finds the part that holds them, max_comment_id and next_rel_id
 * find the ids in use, build_comments_xml returns that part's new text, and wire_comments_part
 * declares the part in the content types and relationships. The last two should get the name the
 * first one gave, or an existing relationship would lead to another part. Insertions go at the
 * root's end tag, whose offset read_shape reports, so the bytes around them stay as they were.
 */
#include "comments.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "brevix/core/text.h"
#include "brevix/docx/xml_escape.h"
#include "brevix/core/unicode_case.h"
#include "parts.h"
#include "xml_reader.h"

namespace brevix::docx {

namespace {

using detail::ascii_iequal;
using detail::Child;
using detail::kContentTypes;
using detail::read_shape;
using detail::shown;

constexpr std::string_view kCommentsType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
// Compared byte for byte with a relationship's Type, and written as it stands when a relationship
// is added.
constexpr std::string_view kCommentsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Reads an unsigned decimal with an optional leading plus sign; nothing for
// anything else (empty, a lone sign, a minus, a non-digit, too large).
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  // from_chars accepts no plus sign, so one is taken off here: "+7" gives 7, while "++7" still
  // fails.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The pointer check refuses trailing characters: "12x" would otherwise pass as 12.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string u128_to_string(unsigned __int128 v) {
  std::string s;
  // Digits come out lowest first and are reversed afterwards, so 120 is built as "021". The body
  // runs before the test so that zero gives "0" and not an empty string.
  do {
    s += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

// The start of a new comments part, up to its first comment.
std::string new_comments_head() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments xmlns:w=\"";
  out += kWordMain;
  out += "\">";
  return out;
}

// Calls `visit` with the qualified name and attributes of every element of
// `xml`, at any depth; false when `xml` does not read as XML.
bool each_element(std::string_view xml,
                  const std::function<void(std::string_view, const char** attrs)>& visit) {
  struct Visitor : detail::XmlHandler {
    explicit Visitor(const std::function<void(std::string_view, const char**)>& f) : visit(f) {}
    void on_event(const detail::XmlView& e) override {
      // "<a>" and "<a/>" arrive as different kinds, and both count as one element; other events
      // are passed over.
      if (e.kind == detail::XmlKind::Start || e.kind == detail::XmlKind::Empty) visit(e.name, e.attrs);
    }
    const std::function<void(std::string_view, const char**)>& visit;
  } visitor(visit);
  // The text may turn out to be broken after some elements were visited, so on false a caller must
  // discard what its visitor gathered.
  return detail::read_xml(xml, visitor).has_value();
}

// `text` with `element` inserted at byte `at`; every other byte unchanged.
std::string insert_at(std::string text, std::uint64_t at, std::string_view element) {
  text.insert(static_cast<std::size_t>(at), element);
  return text;
}

// The relationships part of `main_part` as the package spells it, or its
// usual spelling when there is none.
std::string rels_part_name(const Package& pkg, std::string_view main_part) {
  std::string name = detail::rels_part_of(main_part);
  // get_str and set match names byte for byte. Using another spelling would miss the part on
  // reading and append a second one on writing.
  if (const Part* p = detail::find_part(pkg, name)) return p->name;
  return name;
}

// The comments part of a main part with none: "comments.xml" beside it.
std::string default_comments_part(std::string_view main_part) {
  return std::string(detail::folder_of(main_part)) + "comments.xml";
}

// The largest id the lexical scans below find; used only for text that does
// not read as XML.
std::uint64_t scan_comment_ids(std::string_view xml) {
  // The trailing space keeps the root "<w:comments" from matching.
  constexpr std::string_view kOpen = "<w:comment ";
  constexpr std::string_view kId = "w:id=\"";
  std::uint64_t best = 0;
  for (std::size_t pos = xml.find(kOpen); pos != std::string_view::npos; pos = xml.find(kOpen, pos + 1)) {
    const std::size_t id = xml.find(kId, pos + kOpen.size());
    if (id == std::string_view::npos) break;  // no later occurrence can have one either
    const std::size_t value = id + kId.size();
    const std::size_t quote = xml.find('"', value);
    if (quote == std::string_view::npos) break;
    // A value that is no unsigned number is skipped and the search goes on.
    if (auto v = parse_u64(xml.substr(value, quote - value))) best = std::max(best, *v);
  }
  return best;
}

// "rId7" gives 7; "rId", "rId7a" and "rid7" give nothing, and neither does a number too large for
// 64 bits. Such ids play no part in choosing the next one.
std::optional<std::uint64_t> rel_number(std::string_view id) {
  if (!id.starts_with("rId") || id.size() == 3) return std::nullopt;
  id.remove_prefix(3);
  if (!std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  if (ec != std::errc() || ptr != id.data() + id.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> scan_rel_ids(std::string_view xml) {
  std::optional<std::uint64_t> best;
  // XML allows either quotation mark around an attribute value, so both forms are searched.
  for (std::string_view marker : {std::string_view("Id=\"rId"), std::string_view("Id='rId")}) {
    for (std::size_t pos = xml.find(marker); pos != std::string_view::npos; pos = xml.find(marker, pos + 4)) {
      std::size_t i = pos + marker.size();
      std::size_t j = i;
      while (j < xml.size() && xml[j] >= '0' && xml[j] <= '9') ++j;
      if (j == i) continue;
      std::uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(xml.data() + i, xml.data() + j, v);
      if (ec != std::errc() || ptr != xml.data() + j) continue;
      if (!best || v > *best) best = v;
    }
  }
  return best;
}

std::string rel_id_after(std::optional<std::uint64_t> best) {
  // Widened before adding, so that the largest 64-bit number is followed by 18446744073709551616
  // instead of wrapping round to 0, which could repeat an id in use.
  const unsigned __int128 next = best ? static_cast<unsigned __int128>(*best) + 1 : 1;
  return "rId" + u128_to_string(next);
}

}  // namespace

std::string initials(std::string_view author) {
  // Cleaned first so that a character XML can't hold never becomes an initial: with a control
  // character before "ada", the initial is still "A".
  const std::string clean = xml_clean(author);
  const std::string_view s = clean;
  std::string out;
  bool at_word_start = true;
  for (std::size_t i = 0; i < s.size();) {
    const core::Decoded d = core::decode_utf8(s, i);
    if (core::is_white_space(d.cp)) {
      at_word_start = true;
    } else if (at_word_start) {
      // Full case mapping can append more than one character for a single letter, such as "SS" for
      // "ß".
      core::append_upper(out, d.cp);
      at_word_start = false;
    }
    i += d.len;
  }
  if (out.empty()) out = "B";  // "brevix", the default author
  return out;
}

// The initials are worked out from the author here, so "Ada Lovelace" is written with w:initials
// "AL". The id is written as given; keeping it unique is up to the caller.
std::string comment_block(const revise::CommentOut& c) {
  std::string out = "<w:comment w:id=\"";
  out += std::to_string(c.id);
  out += "\" w:author=\"";
  out += xml_escape(c.author, XmlPlace::Attribute);
  out += "\" w:initials=\"";
  out += xml_escape(initials(c.author), XmlPlace::Attribute);
  out += '"';
  // Without a date the attribute is left out altogether, not written empty.
  if (c.date) {
    out += " w:date=\"";
    out += xml_escape(*c.date, XmlPlace::Attribute);
    out += '"';
  }
  out += "><w:p><w:r><w:t xml:space=\"preserve\">";
  out += xml_escape(c.text);
  out += "</w:t></w:r></w:p></w:comment>";
  return out;
}

// Elements and attributes are matched by local name, so comments under another prefix than "w"
// count too, while ids on other elements do not. An id that does not parse is ignored.
std::uint64_t max_comment_id(std::string_view xml) {
  std::uint64_t best = 0;
  const bool read = each_element(xml, [&](std::string_view name, const char** attrs) {
    if (detail::local_name(name) != "comment") return;
    // The attributes are a null-terminated array of alternating names and values, hence the step
    // of two.
    for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
      if (detail::local_name(*a) != "id") continue;
      if (auto id = parse_u64(a[1])) best = std::max(best, *id);
    }
  });
  // When reading broke off, `best` covers only the elements before the break, so it is dropped and
  // the whole text is scanned instead.
  return read ? best : scan_comment_ids(xml);
}

// The Id of any element counts, and gaps are not filled: with rId1 and rId7 the result is "rId8".
std::string next_rel_id(std::string_view xml) {
  std::optional<std::uint64_t> best;
  const bool read = each_element(xml, [&](std::string_view, const char** attrs) {
    for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
      if (std::string_view(*a) != "Id") continue;
      if (auto v = rel_number(a[1]); v && (!best || *v > *best)) best = v;
    }
  });
  return rel_id_after(read ? best : scan_rel_ids(xml));
}

// The first relationship of the comments type decides. Its target is resolved against the main
// part, and the package's own spelling is returned if the part exists. The name may also belong to
// a part not there yet, which the caller then creates. With no relationships part or no such
// relationship, the default beside the main part is used.
std::expected<std::string, DocxError> comments_part_name(const Package& pkg, std::string_view main_part) {
  const std::string rels_name = rels_part_name(pkg, main_part);
  const std::string fallback = default_comments_part(main_part);
  auto rels = pkg.get_str(rels_name);
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return fallback;
  auto shape = read_shape(shown(rels_name), **rels);
  if (!shape) return std::unexpected(shape.error());
  for (const Child& c : shape->children) {
    const std::string* type = c.attr("Type");
    if (detail::local_name(c.name) != "Relationship" || type == nullptr || *type != kCommentsRel) continue;
    const std::string* target = c.attr("Target");
    const std::string* mode = c.attr("TargetMode");
    std::optional<std::string> name;
    // An external target lies outside the package, so it leaves `name` empty and ends in the error
    // below, as a missing target does.
    if (target != nullptr && (mode == nullptr || *mode == "Internal")) name = detail::resolve_target(main_part, *target);
    if (!name) {
      return std::unexpected(DocxError::xml(
          shown(rels_name) + ": the comments relationship's target \"" +
          (target == nullptr ? std::string() : shown(*target)) +
          "\" is not a part of the package; open and save the document in Word, then try again"));
    }
    // Going on would put the comments into the document's own text part.
    if (ascii_iequal(*name, main_part)) {
      return std::unexpected(DocxError::xml(shown(rels_name) +
                                            ": the comments relationship names the main document part " +
                                            shown(*name) + "; open and save the document in Word, then try again"));
    }
    // Part names compare without regard to ASCII case.
    if (const Part* p = detail::find_part(pkg, *name)) return p->name;
    return *name;
  }
  return fallback;
}

std::expected<std::string, DocxError> build_comments_xml(const std::optional<std::string>& existing,
                                                         std::span<const revise::CommentOut> comments,
                                                         std::string_view part_name) {
  // The comments are written once, after the start of a new part; an
  // existing part takes them without that start.
  std::string part = new_comments_head();
  // Marks where the comments begin, so that the same buffer serves both outcomes: whole for a new
  // part, from here on for an existing one.
  const std::size_t head = part.size();
  // Room for the comments as they usually come out (their own text, the
  // author twice, the date and the markup), so that a long list is not
  // copied as the part grows.
  std::size_t room = head + 16;
  for (const revise::CommentOut& c : comments) {
    room += 160 + c.text.size() + 2 * c.author.size() + (c.date ? c.date->size() : 0);
  }
  // Only an estimate: escaping can lengthen the text, and the string then grows as usual. The 16
  // spare bytes hold the 13 of "</w:comments>".
  part.reserve(room);
  for (const revise::CommentOut& c : comments) part += comment_block(c);
  // A view into `part`, so it must not be used once new_part() has appended to the string or moved
  // it away.
  const std::string_view blocks = std::string_view(part).substr(head);
  auto new_part = [&] { return std::move(part += "</w:comments>"); };
  if (!existing || core::trim(*existing).empty()) return new_part();

  // A part that doesn't read as XML is reported, not replaced, as it may still hold someone's
  // comments.
  auto shape = read_shape(part_name, *existing);
  if (!shape) return std::unexpected(shape.error());
  // The root must be spelled exactly "w:comments" because the new blocks use the "w" prefix, which
  // another root might not declare.
  if (shape->root == "w:comments" && shape->end_tag) return insert_at(*existing, *shape->end_tag, blocks);

  // No end tag to add to: replaced only when nothing would be lost, an
  // empty comments root; a part of any other kind is never replaced.
  if (detail::local_name(shape->root) != "comments") {
    return std::unexpected(DocxError::xml(std::string(part_name) + " is not a comments part (its root element is " +
                                          shape->root + "); open and save the document in Word, then try again"));
  }
  const bool holds_comments = std::ranges::any_of(
      shape->children, [](const Child& c) { return detail::local_name(c.name) == "comment"; });
  // Reached by a self-closing "<w:comments/>", for one: it has no end tag to insert before and no
  // comment to lose.
  if (!holds_comments) return new_part();
  return std::unexpected(DocxError::xml(
      std::string(part_name) +
      " holds comments in a form that cannot be extended safely (no </w:comments> end tag); open and "
      "save the document in Word, then try again"));
}

// Both parts have to exist before either is edited. Each entry is added only when missing, so a
// second call with the same names changes nothing.
std::expected<void, DocxError> wire_comments_part(Package& pkg, std::string_view part_name,
                                                  std::string_view main_part) {
  const Part* types_part = detail::find_part(pkg, kContentTypes);
  const std::string types_name = types_part != nullptr ? types_part->name : std::string(kContentTypes);
  auto types = pkg.get_str(types_name);
  if (!types) return std::unexpected(types.error());
  if (!*types) return std::unexpected(DocxError::missing_part(std::string(kContentTypes)));
  const std::string rels_name = rels_part_name(pkg, main_part);
  auto rels = pkg.get_str(rels_name);
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return std::unexpected(DocxError::missing_part(shown(rels_name)));

  // Content types name parts from the package root with a leading slash, which the part's own name
  // lacks.
  const std::string part_uri = "/" + std::string(part_name);
  auto type_shape = read_shape(kContentTypes, **types);
  if (!type_shape) return std::unexpected(type_shape.error());
  const bool has_override = std::ranges::any_of(type_shape->children, [&](const Child& c) {
    const std::string* at = c.attr("PartName");
    return detail::local_name(c.name) == "Override" && at != nullptr && ascii_iequal(*at, part_uri);
  });
  if (!has_override) {
    if (type_shape->root != "Types" || !type_shape->end_tag) {
      return std::unexpected(DocxError::xml(
          "cannot register the comments part: [Content_Types].xml has no </Types> end tag"));
    }
    std::string element = "<Override PartName=\"" + xml_escape(part_uri, XmlPlace::Attribute) + "\" ContentType=\"";
    element += kCommentsType;
    element += "\"/>";
    // The offset was measured in this very text, so nothing may be inserted before it is used. The
    // text is moved out here and must not be read afterwards.
    pkg.set(types_name, insert_at(std::move(**types), *type_shape->end_tag, element));
  }

  auto rel_shape = read_shape(shown(rels_name), **rels);
  if (!rel_shape) return std::unexpected(rel_shape.error());
  // Looks at the Type alone and leaves the target unread; comments_part_name is what follows it.
  const bool has_rel = std::ranges::any_of(rel_shape->children, [](const Child& c) {
    const std::string* type = c.attr("Type");
    return detail::local_name(c.name) == "Relationship" && type != nullptr && *type == kCommentsRel;
  });
  if (!has_rel) {
    if (rel_shape->root != "Relationships" || !rel_shape->end_tag) {
      return std::unexpected(DocxError::xml("cannot register the comments part: " + shown(rels_name) +
                                            " has no </Relationships> end tag"));
    }
    // Targets are relative to the main part's folder: for "word/document.xml", "word/comments.xml"
    // becomes "comments.xml". A part outside that folder gets an absolute target with a leading
    // slash.
    const std::string_view folder = detail::folder_of(main_part);
    const std::string target = part_name.starts_with(folder) ? std::string(part_name.substr(folder.size()))
                                                             : "/" + std::string(part_name);
    // The free id has to be found before the relationships text is moved away below.
    std::string element = "<Relationship Id=\"" + next_rel_id(**rels) + "\" Type=\"";
    element += kCommentsRel;
    element += "\" Target=\"" + xml_escape(target, XmlPlace::Attribute) + "\"/>";
    pkg.set(rels_name, insert_at(std::move(**rels), *rel_shape->end_tag, element));
  }
  return {};
}

}  // namespace brevix::docx
