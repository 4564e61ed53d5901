#include "brevix/docx/comments.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "brevix/core/text.h"
#include "brevix/core/unicode_case.h"
#include "xml_reader.h"

namespace brevix::docx {

namespace {

constexpr std::string_view kCommentsType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
constexpr std::string_view kCommentsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// `s` as well-formed UTF-8 holding only characters XML 1.0 allows.
std::string xml_clean(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t bad = core::first_invalid_utf8(s.substr(i));
    const std::size_t good_end = bad == std::string_view::npos ? s.size() : i + bad;
    while (i < good_end) {
      const core::Decoded d = core::decode_utf8(s, i);
      const char32_t c = d.cp;
      if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
          c >= 0x10000) {
        out.append(s.substr(i, d.len));
      }
      i += d.len;
    }
    if (i < s.size()) {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Reads an unsigned decimal with an optional leading plus sign; nothing for
// anything else (empty, a lone sign, a minus, a non-digit, too large).
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string u128_to_string(unsigned __int128 v) {
  std::string s;
  do {
    s += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::reverse(s.begin(), s.end());
  return s;
}

// Looks at an existing comments part that has no "</w:comments>": how many
// comment elements it holds, and whether it is a self-closing w:comments.
struct CommentsShape : detail::XmlHandler {
  void on_event(const detail::XmlView& e) override {
    if (e.kind == detail::XmlKind::Start || e.kind == detail::XmlKind::Empty) {
      if (detail::local_name(e.name) == "comment") ++comments;
    }
  }
  std::uint64_t comments = 0;
};

std::string new_comments_part(std::string_view blocks) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments xmlns:w=\"";
  out += kWordMain;
  out += "\">";
  out += blocks;
  out += "</w:comments>";
  return out;
}

// Replaces the first `closing` in `text` by `element` + `closing`.
bool insert_before(std::string& text, std::string_view closing, std::string_view element) {
  const std::size_t pos = text.find(closing);
  if (pos == std::string::npos) return false;
  text.insert(pos, element);
  return true;
}

}  // namespace

std::string xml_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string initials(std::string_view author) {
  const std::string clean = xml_clean(author);
  const std::string_view s = clean;
  std::string out;
  bool at_word_start = true;
  for (std::size_t i = 0; i < s.size();) {
    const core::Decoded d = core::decode_utf8(s, i);
    if (core::is_white_space(d.cp)) {
      at_word_start = true;
    } else if (at_word_start) {
      core::append_upper(out, d.cp);
      at_word_start = false;
    }
    i += d.len;
  }
  if (out.empty()) out = "B";  // "brevix", the default author
  return out;
}

std::string comment_block(const revise::CommentOut& c) {
  std::string out = "<w:comment w:id=\"";
  out += std::to_string(c.id);
  out += "\" w:author=\"";
  out += xml_escape(xml_clean(c.author));
  out += "\" w:initials=\"";
  out += xml_escape(initials(c.author));
  out += '"';
  if (c.date) {
    out += " w:date=\"";
    out += xml_escape(xml_clean(*c.date));
    out += '"';
  }
  out += "><w:p><w:r><w:t xml:space=\"preserve\">";
  out += xml_escape(xml_clean(c.text));
  out += "</w:t></w:r></w:p></w:comment>";
  return out;
}

std::uint64_t max_comment_id(std::string_view xml) {
  constexpr std::string_view kOpen = "<w:comment ";
  constexpr std::string_view kId = "w:id=\"";
  std::uint64_t best = 0;
  for (std::size_t pos = xml.find(kOpen); pos != std::string_view::npos; pos = xml.find(kOpen, pos + 1)) {
    const std::size_t id = xml.find(kId, pos + kOpen.size());
    if (id == std::string_view::npos) break;  // no later occurrence can have one either
    const std::size_t value = id + kId.size();
    const std::size_t quote = xml.find('"', value);
    if (quote == std::string_view::npos) break;
    if (auto v = parse_u64(xml.substr(value, quote - value))) best = std::max(best, *v);
  }
  return best;
}

std::string next_rel_id(std::string_view xml) {
  std::optional<std::uint64_t> best;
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
  const unsigned __int128 next = best ? static_cast<unsigned __int128>(*best) + 1 : 1;
  return "rId" + u128_to_string(next);
}

std::expected<std::string, DocxError> build_comments_xml(const std::optional<std::string>& existing,
                                                         std::span<const revise::CommentOut> comments) {
  std::string blocks;
  for (const revise::CommentOut& c : comments) blocks += comment_block(c);
  if (!existing) return new_comments_part(blocks);

  std::string text = *existing;
  if (insert_before(text, "</w:comments>", blocks)) return text;

  // No closing tag to add to: safe to replace only when nothing would be lost.
  if (core::trim(text).empty()) return new_comments_part(blocks);
  CommentsShape shape;
  if (detail::read_xml(text, shape) && shape.comments == 0) return new_comments_part(blocks);
  return std::unexpected(DocxError::xml(
      "word/comments.xml holds comments in a form that cannot be extended safely (no </w:comments> "
      "end tag); open and save the document in Word, then try again"));
}

std::expected<void, DocxError> wire_comments_part(Package& pkg) {
  auto types = pkg.get_str("[Content_Types].xml");
  if (!types) return std::unexpected(types.error());
  if (!*types) return std::unexpected(DocxError::missing_part("[Content_Types].xml"));
  auto rels = pkg.get_str("word/_rels/document.xml.rels");
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return std::unexpected(DocxError::missing_part("word/_rels/document.xml.rels"));

  std::string& t = **types;
  if (t.find("/word/comments.xml") == std::string::npos) {
    std::string element = "<Override PartName=\"/word/comments.xml\" ContentType=\"";
    element += kCommentsType;
    element += "\"/>";
    if (!insert_before(t, "</Types>", element)) {
      return std::unexpected(DocxError::xml(
          "cannot register the comments part: [Content_Types].xml has no </Types> end tag"));
    }
    pkg.set("[Content_Types].xml", std::move(t));
  }

  std::string& r = **rels;
  if (r.find(kCommentsRel) == std::string::npos) {
    std::string element = "<Relationship Id=\"" + next_rel_id(r) + "\" Type=\"";
    element += kCommentsRel;
    element += "\" Target=\"comments.xml\"/>";
    if (!insert_before(r, "</Relationships>", element)) {
      return std::unexpected(DocxError::xml(
          "cannot register the comments part: word/_rels/document.xml.rels has no </Relationships> end tag"));
    }
    pkg.set("word/_rels/document.xml.rels", std::move(r));
  }
  return {};
}

}  // namespace brevix::docx
