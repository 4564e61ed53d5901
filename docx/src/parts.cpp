/*
 * Walks the links inside a package from one part to the next. main_part_name and related_part take
 * the same path: fetch a relationships part as text, flatten it with read_shape, pick the first
 * child whose Type matches, and turn its Target into a package path with resolve_target.
 * main_part_name then also checks the content type of what it found. An absent part travels as an
 * empty optional and a failed step as a DocxError, so callers must test both layers. Nothing is
 * cached between calls; each lookup parses its relationships part again.
 */
#include "parts.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "xml_reader.h"

namespace brevix::docx::detail {

namespace {

// Both bases end in a slash because is_relationship_type expects the bare type name to follow
// directly.
constexpr std::string_view kTransitionalRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kStrictRels = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

// The content types of a main part Word opens as a document.
constexpr std::array<std::string_view, 4> kMainTypes = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};

constexpr std::string_view kAdvice = "; open and save the document in Word, then try again";

// Flattens a document to its root and the root's direct children. depth_ counts the open elements:
// in <a><b><c/></b></a>, a arrives at depth 0 and becomes the root, b at depth 1 becomes a child,
// and c at depth 2 is dropped.
class ShapeReader : public XmlHandler {
 public:
  void on_event(const XmlView& e) override {
    if (e.kind == XmlKind::Start || e.kind == XmlKind::Empty) {
      if (depth_ == 0) {
        shape.root = std::string(e.name);
      } else if (depth_ == 1) {
        Child c;
        c.name = std::string(e.name);
        // attrs is a flat list of name, value, name, value, ended by null, hence the step of two.
        for (const char** a = e.attrs; a != nullptr && *a != nullptr; a += 2) c.attrs.emplace_back(a[0], a[1]);
        shape.children.push_back(std::move(c));
      }
      // An Empty element leaves the depth alone, as it opens nothing to be closed. A self-closing
      // root thus never reaches the End branch, and end_tag stays unset.
      if (e.kind == XmlKind::Start) ++depth_;
    } else if (e.kind == XmlKind::End) {
      if (--depth_ == 0) shape.end_tag = e.begin;
    }
  }
  Shape shape;

 private:
  std::uint64_t depth_ = 0;
};

// The text of a part found by find_part, or nothing when there is none.
std::expected<std::optional<std::string>, DocxError> part_text(const Package& pkg, std::string_view name) {
  // get_str compares names exactly, so the lookup goes through find_part first and passes on the
  // package's own spelling.
  const Part* part = find_part(pkg, name);
  if (part == nullptr) return std::optional<std::string>();
  return pkg.get_str(part->name);
}

// The content type "[Content_Types].xml" gives `part`: its Override, else
// the Default of its extension; empty when neither.
std::string content_type_of(const Shape& types, std::string_view part) {
  // Content types name parts from the root with a leading slash, while package names have none:
  // "word/document.xml" is looked up as "/word/document.xml".
  const std::string uri = "/" + std::string(part);
  for (const Child& c : types.children) {
    const std::string* name = c.attr("PartName");
    const std::string* type = c.attr("ContentType");
    if (local_name(c.name) == "Override" && name != nullptr && type != nullptr && ascii_iequal(*name, uri)) {
      return *type;
    }
  }
  const std::size_t dot = part.rfind('.');
  const std::size_t slash = part.rfind('/');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension, so no Default can
  // apply.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const std::string_view extension = part.substr(dot + 1);
  // A second pass, so that an Override wins even when a matching Default stands before it.
  for (const Child& c : types.children) {
    const std::string* ext = c.attr("Extension");
    const std::string* type = c.attr("ContentType");
    if (local_name(c.name) == "Default" && ext != nullptr && type != nullptr && ascii_iequal(*ext, extension)) {
      return *type;
    }
  }
  return {};
}

}  // namespace

// Folds only A to Z, independent of the locale; bytes of multi-byte UTF-8 characters must match
// exactly. Strings of different length compare unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Without the unsigned conversion, bytes from 0x80 up would be negative where char is signed
    // and would be escaped as control characters. This way UTF-8 text passes through, and a
    // newline becomes \x0A.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown(std::string_view s) {
  constexpr std::size_t kMaxShown = 200;
  if (s.size() <= kMaxShown) return printable(s);
  // s[end] is the first byte left out. If it is a continuation byte, the cut would split a
  // character, so end moves back to that character's first byte: with a three-byte character at
  // 199 to 201, 199 bytes are kept. The cut comes before escaping, so the result can be longer
  // than 200 bytes.
  std::size_t end = kMaxShown;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return printable(s.substr(0, end)) + "\u2026";
}

// Two passes, so that an exact match late in the list beats an earlier one that differs in case.
// The pointer leads into pkg.parts and is valid only as long as that vector is not changed.
const Part* find_part(const Package& pkg, std::string_view name) {
  for (const Part& p : pkg.parts) {
    if (p.name == name) return &p;
  }
  for (const Part& p : pkg.parts) {
    if (ascii_iequal(p.name, name)) return &p;
  }
  return nullptr;
}

std::string_view folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

// An empty `part` gives "_rels/.rels", the package's own relationships.
std::string rels_part_of(std::string_view part) {
  const std::string_view folder = folder_of(part);
  return std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// Keeps a stack of path segments, starting with the folders of `source`. From "word/document.xml",
// the target "../media/a.png" starts with [word], pops it, and ends as "media/a.png".
std::optional<std::string> resolve_target(std::string_view source, std::string_view target) {
  std::vector<std::string_view> segments;
  std::size_t from = 0;
  if (target.starts_with('/')) {
    from = 1;
  } else {
    std::string_view folder = folder_of(source);
    // folder_of ends in a slash whenever it is not empty, so each round finds one and the loop
    // ends exactly at the empty string.
    while (!folder.empty()) {
      const std::size_t slash = folder.find('/');
      segments.push_back(folder.substr(0, slash));
      folder.remove_prefix(slash + 1);
    }
  }
  // The <= gives a trailing slash, or an empty target, one last empty segment, which is refused
  // below. For "media/" of size 6, from reaches 6 and the segment there is empty.
  while (from <= target.size()) {
    std::size_t slash = target.find('/', from);
    if (slash == std::string_view::npos) slash = target.size();
    const std::string_view seg = target.substr(from, slash - from);
    if (seg == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (seg.empty()) {
      return std::nullopt;
    } else if (seg != ".") {
      segments.push_back(seg);
    }
    from = slash + 1;
  }
  if (segments.empty()) return std::nullopt;
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

// Null means the attribute is absent, which callers tell apart from an empty value. The key is
// matched against the qualified name as written, prefix included.
const std::string* Child::attr(std::string_view key) const {
  for (const auto& [k, v] : attrs) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::expected<Shape, DocxError> read_shape(std::string_view name, std::string_view xml) {
  ShapeReader reader;
  auto ok = read_xml(xml, reader);
  if (!ok) return std::unexpected(DocxError::malformed(std::string(name) + ": " + ok.error()));
  return std::move(reader.shape);
}

bool is_relationship_type(std::string_view type, std::string_view name) {
  for (std::string_view base : {kTransitionalRels, kStrictRels}) {
    // The length test makes prefix and suffix together an exact match without building a string.
    // Without it, a type with extra text between base and name would pass.
    if (type.size() == base.size() + name.size() && type.starts_with(base) && type.ends_with(name)) return true;
  }
  return false;
}

std::expected<std::string, DocxError> main_part_name(const Package& pkg) {
  auto rels = part_text(pkg, kPackageRels);
  if (!rels) return std::unexpected(rels.error());
  // The fallback name is returned without a look at the content types.
  if (!*rels) return std::string(kDocumentPart);
  auto shape = read_shape(kPackageRels, **rels);
  if (!shape) return std::unexpected(shape.error());
  const Child* relationship = nullptr;
  for (const Child& c : shape->children) {
    const std::string* type = c.attr("Type");
    if (local_name(c.name) == "Relationship" && type != nullptr && is_relationship_type(*type, "officeDocument")) {
      relationship = &c;
      break;
    }
  }
  if (relationship == nullptr) {
    return std::unexpected(DocxError::missing_part("the main document relationship in " + std::string(kPackageRels)));
  }
  const std::string* target = relationship->attr("Target");
  const std::string* mode = relationship->attr("TargetMode");
  std::optional<std::string> name;
  // An empty source resolves the target from the package root. An external target leaves name
  // empty and ends in the error below.
  if (target != nullptr && (mode == nullptr || *mode == "Internal")) name = resolve_target("", *target);
  if (!name) {
    return std::unexpected(DocxError::xml(std::string(kPackageRels) + ": the main document relationship's target \"" +
                                          (target == nullptr ? std::string() : shown(*target)) +
                                          "\" is not a part of the package" + std::string(kAdvice)));
  }

  auto types = part_text(pkg, kContentTypes);
  if (!types) return std::unexpected(types.error());
  if (!*types) return *name;
  auto type_shape = read_shape(kContentTypes, **types);
  if (!type_shape) return std::unexpected(type_shape.error());
  const std::string type = content_type_of(*type_shape, *name);
  // A part without a content type has type "", which equals none of the main types and so is
  // refused too.
  const bool is_main = std::ranges::any_of(kMainTypes, [&](std::string_view t) { return ascii_iequal(t, type); });
  if (!is_main) {
    return std::unexpected(DocxError::xml(std::string(kContentTypes) + " gives the main document part " + shown(*name) +
                                          (type.empty() ? std::string(" no content type")
                                                        : " the content type \"" + shown(type) + "\"") +
                                          ", not that of a Word document" + std::string(kAdvice)));
  }
  return *name;
}

std::expected<std::optional<std::string>, DocxError> related_part(const Package& pkg, std::string_view source,
                                                                   std::string_view name) {
  const std::string rels_name = rels_part_of(source);
  auto rels = part_text(pkg, rels_name);
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return std::optional<std::string>();
  auto shape = read_shape(shown(rels_name), **rels);
  if (!shape) return std::unexpected(shape.error());
  for (const Child& c : shape->children) {
    const std::string* type = c.attr("Type");
    if (local_name(c.name) != "Relationship" || type == nullptr || !is_relationship_type(*type, name)) continue;
    const std::string* target = c.attr("Target");
    const std::string* mode = c.attr("TargetMode");
    std::optional<std::string> part;
    if (target != nullptr && (mode == nullptr || *mode == "Internal")) part = resolve_target(source, *target);
    if (!part) {
      return std::unexpected(DocxError::xml(shown(rels_name) + ": the " + std::string(name) +
                                            " relationship's target \"" +
                                            (target == nullptr ? std::string() : shown(*target)) +
                                            "\" is not a part of the package" + std::string(kAdvice)));
    }
    // Prefer the package's spelling, which exact lookups such as get_str need. When the package
    // lacks the part, the resolved name is still returned, so a result does not prove that the
    // part exists.
    if (const Part* found = find_part(pkg, *part)) return std::optional<std::string>(found->name);
    return part;
  }
  return std::optional<std::string>();
}

}  // namespace brevix::docx::detail
