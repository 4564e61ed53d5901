/*
 * Builds the plain text of a document from its XML events. The collector first asks its filter
 * whether an event is shown, then gathers text inside t elements and turns paragraph ends, breaks
 * and tabs into white space. One running size serves as the offset for runs, whether or not the
 * text is kept. A whole XML string and a packaged document both go through the same collector, so
 * their text follows the same rules.
 */
#include "brevix/docx/extract.h"

#include "brevix/core/text.h"
#include "brevix/docx/package.h"
#include "document_stream.h"
#include "text_collector.h"

namespace brevix::docx {

namespace detail {

void TextCollector::append(std::string_view s) {
  // Counted even when the text is not kept, so offsets are the same in every mode.
  size_ += s.size();
  if (keep_text_) {
    proj_.text.append(s);
  } else {
    element_.append(s);
  }
}

// Appends `s`, with every ill-formed UTF-8 sequence replaced by U+FFFD.
void TextCollector::append_sanitized(std::string_view s) {
  while (!s.empty()) {
    const std::size_t bad = core::first_invalid_utf8(s);
    if (bad == std::string_view::npos) {
      append(s);
      return;
    }
    append(s.substr(0, bad));
    append("\xEF\xBF\xBD");
    // Skips a single byte, so the scan resumes right behind it and a broken sequence of several
    // bytes can yield several replacement characters.
    s.remove_prefix(bad + 1);
  }
}

std::string_view TextCollector::element_text() const {
  if (!keep_text_) return element_;
  // Runs to the end of the text, so it is the element's own text only until a later event appends
  // more; read it right after feed() returns an ordinal.
  return std::string_view(proj_.text).substr(t_start_);
}

// Returns the ordinal of a t element when this event completes one, otherwise nullopt.
std::optional<std::uint64_t> TextCollector::feed(const XmlView& e) {
  shown_ = filter_.feed(e);
  if (!shown_) return std::nullopt;
  switch (e.kind) {
    case XmlKind::Start:
      // Only the outermost t opens a run; nested ones just change the depth, so their text joins
      // the outer run.
      if (local_name(e.name) == "t" && t_depth_++ == 0) {
        in_t_ = true;
        t_start_ = size_;
        element_.clear();
      }
      return std::nullopt;
    case XmlKind::End: {
      const std::string_view local = local_name(e.name);
      if (local == "p") {
        if (keep_text_) proj_.text += "\n\n";
        // Must match the two characters appended above: paragraphs "ab" and "c" give runs 0 to 2
        // and 4 to 5.
        size_ += 2;
      } else if (local == "t" && t_depth_ > 0 && --t_depth_ == 0 && in_t_) {
        const std::uint64_t wt = ordinals_++;
        if (keep_runs_) proj_.runs.push_back(RunText{wt, t_start_, size_});
        in_t_ = false;
        return wt;
      }
      return std::nullopt;
    }
    case XmlKind::Empty: {
      const std::string_view local = local_name(e.name);
      if (local == "t") {
        if (t_depth_ > 0) return std::nullopt;
        // An empty t still takes an ordinal and a zero-length run, so later ordinals count every
        // shown outermost t.
        const std::uint64_t wt = ordinals_++;
        if (keep_runs_) proj_.runs.push_back(RunText{wt, size_, size_});
        t_start_ = size_;
        element_.clear();
        return wt;
      }
      if (local == "br" || local == "cr") {
        if (keep_text_) proj_.text += '\n';
        size_ += 1;
      } else if (local == "tab") {
        if (keep_text_) proj_.text += '\t';
        size_ += 1;
      }
      return std::nullopt;
    }
    case XmlKind::Text:
      if (in_t_) {
        if (e.cdata) {
          append_sanitized(e.text);
        } else {
          append(e.text);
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
  explicit ProjectHandler(detail::TextCollector::Keep keep) : collector(keep) {}
  void on_event(const detail::XmlView& e) override { collector.feed(e); }
  detail::TextCollector collector;
};

}  // namespace

std::expected<Projection, DocxError> project(std::string_view document_xml) {
  ProjectHandler handler(detail::TextCollector::Keep::Everything);
  auto ok = detail::read_xml(document_xml, handler);
  if (!ok) return std::unexpected(DocxError::malformed(ok.error()));
  return std::move(handler.collector.projection());
}

std::expected<std::string, DocxError> extract(std::string_view docx_bytes) {
  // The part is read as it is inflated, and only the text is kept.
  ProjectHandler handler(detail::TextCollector::Keep::Text);
  std::optional<DocxError> document_error;
  auto pkg = detail::read_with_document(docx_bytes, handler, document_error);
  if (!pkg) return std::unexpected(pkg.error());
  // Text gathered before the error is discarded, never returned in part.
  if (document_error) return std::unexpected(*document_error);
  return std::move(handler.collector.projection().text);
}

}  // namespace brevix::docx
