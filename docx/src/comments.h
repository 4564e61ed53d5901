// The main document's comments part ("comments.xml" beside it unless its
// relationship names another) and its registration in the package's content
// types and in the main document's relationships. Every part is read with the
// XML reader, never searched as text, so markup inside XML comments or CDATA
// never counts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brevix/docx/error.h"
#include "brevix/docx/package.h"
#include "parts.h"
#include "revise.h"

namespace brevix::docx {

// The first character of each word of `author` (split at Unicode white
// space), upper-cased with full Unicode mappings; "B" for a blank author.
std::string initials(std::string_view author);

// One <w:comment> element holding the text in a single paragraph and run.
std::string comment_block(const revise::CommentOut& comment);

// The comments part of a document with none whose main part is
// "word/document.xml".
inline constexpr std::string_view kCommentsPart = "word/comments.xml";

// The largest w:id of the comment elements in `comments_xml`, as the XML
// reader sees them (any quoting or spacing; markup inside XML comments or
// CDATA never counts); 0 when there is none. Text that does not read as XML
// is scanned for "<w:comment " tags instead.
std::uint64_t max_comment_id(std::string_view comments_xml);

// "rId" and one more than the largest rIdN among the Id attributes in
// `rels_xml`, as the XML reader sees them ("rId1" when none). Text that does
// not read as XML is scanned for Id="rIdN" instead.
std::string next_rel_id(std::string_view rels_xml);

// The name of the comments part of the main document part `main_part`: the
// target of the first comments relationship in its relationships part
// ("word/_rels/document.xml.rels" for "word/document.xml"), resolved against
// its folder (whatever the part is called, "word/comments1.xml" say) and
// spelt as the package spells it (part names compare without regard to ASCII
// case); "comments.xml" in the main part's folder (kCommentsPart for
// "word/document.xml") when there is no such relationship or no
// relationships part. Errors: those of get_str; Malformed "RELS: MESSAGE"
// when the relationships do not read as XML or hold a document type
// declaration; Xml when the relationship points outside the package or at
// the main part.
std::expected<std::string, DocxError> comments_part_name(const Package& pkg,
                                                         std::string_view main_part = detail::kDocumentPart);

// The comments part `part_name` with `comments` added: inserted before the
// existing part's real closing </w:comments> (found by the XML reader; every
// other byte copied unchanged), or a new part when there is no existing part,
// or it holds no comment (blank, a comments root without comments). Errors:
// Malformed "PART: MESSAGE" when the existing part does not read as XML or
// holds a document type declaration; Xml when its root is not a comments
// element, or when it holds comments that cannot be extended safely (a root
// under another prefix): an existing part is never replaced when that would
// lose anything.
std::expected<std::string, DocxError> build_comments_xml(const std::optional<std::string>& existing,
                                                         std::span<const revise::CommentOut> comments,
                                                         std::string_view part_name = kCommentsPart);

// Registers the comments part `part_name` of the main document part
// `main_part`: an Override in "[Content_Types].xml" and a comments
// relationship in the main part's relationships part (for
// "word/document.xml", "word/_rels/document.xml.rels"), each added (before
// the part's real closing tag) only when the XML reader finds none: an
// Override element whose PartName names the part (ignoring ASCII case), a
// Relationship element of the comments type. Fails with MissingPart when
// either part is absent, with Malformed "PART: MESSAGE" when one does not
// read as XML or holds a document type declaration, and with Xml when one
// has no closing "</Types>" or "</Relationships>" root tag to add to (a
// document whose comments Word could not find is never produced).
std::expected<void, DocxError> wire_comments_part(Package& pkg, std::string_view part_name = kCommentsPart,
                                                  std::string_view main_part = detail::kDocumentPart);

}  // namespace brevix::docx
