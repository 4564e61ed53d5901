#include "brevix/docx/extract.h"

#include "brevix/core/text.h"
#include "brevix/docx/package.h"
#include "text_collector.h"

namespace brevix::docx {

namespace detail {

namespace {

// Appends `s`, with every ill-formed UTF-8 sequence replaced by U+FFFD.
void append_sanitized(std::string& out, std::string_view s) {
  while (!s.empty()) {
    const std::size_t bad = core::first_invalid_utf8(s);
    if (bad == std::string_view::npos) {
      out.append(s);
      return;
    }
    out.append(s.substr(0, bad));
    out += "\xEF\xBF\xBD";
    s.remove_prefix(bad + 1);
  }
}

}  // namespace

std::optional<std::uint64_t> TextCollector::feed(const XmlView& e) {
  std::string& text = proj_.text;
  switch (e.kind) {
    case XmlKind::Start:
      if (local_name(e.name) == "t" && t_depth_++ == 0) {
        in_t_ = true;
        t_start_ = text.size();
      }
      return std::nullopt;
    case XmlKind::End: {
      const std::string_view local = local_name(e.name);
      if (local == "p") {
        text += "\n\n";
      } else if (local == "t" && t_depth_ > 0 && --t_depth_ == 0 && in_t_) {
        const std::uint64_t wt = proj_.runs.size();
        proj_.runs.push_back(RunText{wt, t_start_, text.size()});
        in_t_ = false;
        return wt;
      }
      return std::nullopt;
    }
    case XmlKind::Empty: {
      const std::string_view local = local_name(e.name);
      if (local == "t") {
        if (t_depth_ > 0) return std::nullopt;
        const std::uint64_t wt = proj_.runs.size();
        proj_.runs.push_back(RunText{wt, text.size(), text.size()});
        return wt;
      }
      if (local == "br" || local == "cr") {
        text += '\n';
      } else if (local == "tab") {
        text += '\t';
      }
      return std::nullopt;
    }
    case XmlKind::Text:
      if (in_t_) {
        if (e.cdata) {
          append_sanitized(text, e.text);
        } else {
          text.append(e.text);
        }
      }
      return std::nullopt;
    case XmlKind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

class ProjectHandler : public detail::XmlHandler {
 public:
  void on_event(const detail::XmlView& e) override { collector.feed(e); }
  detail::TextCollector collector;
};

}  // namespace

std::expected<Projection, DocxError> project(std::string_view document_xml) {
  ProjectHandler handler;
  auto ok = detail::read_xml(document_xml, handler);
  if (!ok) return std::unexpected(DocxError::malformed(ok.error()));
  return std::move(handler.collector.projection());
}

std::expected<std::string, DocxError> extract(std::string_view docx_bytes) {
  auto pkg = Package::read(docx_bytes);
  if (!pkg) return std::unexpected(pkg.error());
  auto xml = pkg->get_str("word/document.xml");
  if (!xml) return std::unexpected(xml.error());
  if (!*xml) return std::unexpected(DocxError::missing_part("word/document.xml"));
  auto proj = project(**xml);
  if (!proj) return std::unexpected(proj.error());
  return std::move(proj->text);
}

}  // namespace brevix::docx
