// The comments part "word/comments.xml" and its registration in the
// package's content types and in the main document's relationships.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brevix/docx/error.h"
#include "brevix/docx/package.h"
#include "brevix/docx/revise.h"

namespace brevix::docx {

// & < > and the quotation mark become entities; everything else, the
// apostrophe included, is copied unchanged.
std::string xml_escape(std::string_view s);

// The first character of each word of `author` (split at Unicode white
// space), upper-cased with full Unicode mappings; "B" for a blank author.
std::string initials(std::string_view author);

// One <w:comment> element holding the text in a single paragraph and run.
std::string comment_block(const revise::CommentOut& comment);

// The largest w:id of the <w:comment> elements in `comments_xml`, or 0.
std::uint64_t max_comment_id(std::string_view comments_xml);

// "rId" and one more than the largest rIdN in `rels_xml` ("rId1" when none).
std::string next_rel_id(std::string_view rels_xml);

// The comments part with `comments` added: appended before the existing
// part's "</w:comments>", or a new part when there is no existing part, or
// it holds no comment (an empty part, a self-closing root). An existing part
// whose comments cannot be extended safely (a root under another prefix) is
// refused with an Xml error rather than replaced, so no comment is lost.
std::expected<std::string, DocxError> build_comments_xml(const std::optional<std::string>& existing,
                                                         std::span<const revise::CommentOut> comments);

// Registers "word/comments.xml": an Override in "[Content_Types].xml" and a
// comments relationship in "word/_rels/document.xml.rels", each added only
// when missing. Fails with MissingPart when either part is absent, and with
// Xml when one has no closing "</Types>" or "</Relationships>" to add to (a
// document whose comments Word could not find is never produced).
std::expected<void, DocxError> wire_comments_part(Package& pkg);

}  // namespace brevix::docx
