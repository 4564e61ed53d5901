// Finding a package's parts as Word finds them: the main document through
// the package relationships ("_rels/.rels") and its content type, the parts
// the main document uses (numbering, styles, comments) through its own
// relationships, part names compared without regard to ASCII case. Every
// part is read with the XML reader, never searched as text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brevix/docx/error.h"
#include "brevix/docx/package.h"

namespace brevix::docx::detail {

inline constexpr std::string_view kPackageRels = "_rels/.rels";
inline constexpr std::string_view kContentTypes = "[Content_Types].xml";
// The main document part of a package without package relationships.
inline constexpr std::string_view kDocumentPart = "word/document.xml";

bool ascii_iequal(std::string_view a, std::string_view b);

// A name taken from a package fit for a one-line message: control
// characters written as \xNN.
std::string printable(std::string_view s);

// The same, cut after 200 bytes (at a character boundary) with "…" when
// longer: for a value of any length, such as a relationship's target.
std::string shown(std::string_view s);

// The part named `name` as the package spells it: the part of that exact
// name, else the first whose name differs only in ASCII case; null when
// there is none.
const Part* find_part(const Package& pkg, std::string_view name);

// The relationships part of `part`: "word/_rels/document.xml.rels" for
// "word/document.xml".
std::string rels_part_of(std::string_view part);

// The folder of `part` with its closing slash ("word/"), or "" for a part
// at the package root.
std::string_view folder_of(std::string_view part);

// The part a relationship target of `source` names: relative to the folder
// of `source` ("" for the package's own relationships), or from the package
// root when it starts with "/". Nothing when it leaves the package or names
// no file.
std::optional<std::string> resolve_target(std::string_view source, std::string_view target);

// A child element of a part's root, with its attributes.
struct Child {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;

  const std::string* attr(std::string_view key) const;
};

// What the package code needs of a small part (relationships, content
// types, the comments part): its root element, where the root's end tag
// begins, and the root's child elements.
struct Shape {
  std::string root;                      // qualified name of the root element
  std::optional<std::uint64_t> end_tag;  // where the root's end tag begins; none when self-closing
  std::vector<Child> children;
};

// Reads `xml` as the part `name`; Malformed "NAME: MESSAGE" when it is not
// well-formed or has a document type declaration.
std::expected<Shape, DocxError> read_shape(std::string_view name, std::string_view xml);

// True when `type` is the relationship type NAME in the transitional
// ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/NAME")
// or the strict ("http://purl.oclc.org/ooxml/officeDocument/relationships/NAME")
// spelling.
bool is_relationship_type(std::string_view type, std::string_view name);

// The main document part's name, as the package relationships resolve it
// (find it with find_part): the target of the first officeDocument
// relationship in "_rels/.rels", whose content type in
// "[Content_Types].xml" (when the package has that part) must be that of a
// Word document's, template's or macro-enabled document's main part;
// "word/document.xml" when the package has no "_rels/.rels". Errors:
// those of get_str; Malformed "PART: MESSAGE" when either part does not read
// as XML; MissingPart when "_rels/.rels" holds no officeDocument
// relationship; Xml when its target leaves the package or its content type
// is another.
std::expected<std::string, DocxError> main_part_name(const Package& pkg);

// The part that the first relationship of type NAME (see
// is_relationship_type) of the part `source` names, as the package spells it
// when it has the part; nothing when `source` has no relationships part or
// none of that type. Errors: those of get_str; Malformed when the
// relationships part does not read as XML; Xml when the relationship's
// target is external or leaves the package.
std::expected<std::optional<std::string>, DocxError> related_part(const Package& pkg, std::string_view source,
                                                                   std::string_view name);

}  // namespace brevix::docx::detail
