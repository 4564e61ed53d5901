#include "brevix/docx/tracked_changes.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "comments.h"
#include "brevix/docx/package.h"
#include "brevix/docx/extract.h"
#include "parts.h"
#include "revise.h"
#include "text_collector.h"
#include "xml_reader.h"
#include "select.h"

namespace brevix::docx {

namespace {

constexpr std::uint64_t kFirstRevisionId = 900000;

// Revision ids start at 900000, above the small ids Word and LibreOffice
// hand out. A document revised before already holds ids from there on (the
// ids of w:ins, w:del and comments share one space), so the count continues
// after the largest w:id found rather than writing a duplicate.
std::uint64_t first_revision_id(std::string_view xml) {
  constexpr std::string_view kId = "w:id=\"";
  std::uint64_t next = kFirstRevisionId;
  for (std::size_t at = xml.find(kId); at != std::string_view::npos; at = xml.find(kId, at + 1)) {
    const std::size_t value = at + kId.size();
    std::size_t end = value;
    while (end < xml.size() && xml[end] >= '0' && xml[end] <= '9') ++end;
    if (end == value || end - value > 18 || end >= xml.size() || xml[end] != '"') continue;
    const std::uint64_t id = std::stoull(std::string(xml.substr(value, end - value)));
    if (id >= next) next = id + 1;
  }
  return next;
}

}  // namespace

std::string format_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto secs = duration_cast<seconds>(t.time_since_epoch()).count();
  if (secs < 0) secs = 0;
  const auto days = static_cast<std::int64_t>(secs / 86400);
  const auto rem = static_cast<std::int64_t>(secs % 86400);
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(rem / 3600), static_cast<long long>(rem % 3600 / 60),
                static_cast<long long>(rem % 60));
  return buf;
}

namespace {

// `owned`, when given, holds `diagnostics` and is emptied once they are used.
std::expected<TrackedChangesReport, DocxError> revise_package(std::string_view docx_bytes,
                                                             std::span<const core::Diagnostic> diagnostics,
                                                             const ReviseOptions& options,
                                                             std::vector<core::Diagnostic>* owned) {
  auto pkg = Package::read(docx_bytes);
  if (!pkg) return std::unexpected(pkg.error());
  // The main document part is the one the package relationships name.
  auto main_name = detail::main_part_name(*pkg);
  if (!main_name) return std::unexpected(main_name.error());
  const Part* found = detail::find_part(*pkg, *main_name);
  if (found == nullptr) return std::unexpected(DocxError::missing_part(detail::shown(*main_name)));
  const std::string document_part = found->name;
  // The main document is held once: moved out of the package, read in place,
  // and written back into the archive as its new bytes are made.
  auto document = pkg->take_str(document_part);
  if (!document) return std::unexpected(document.error());
  detail::TextCollector projection(detail::TextCollector::Keep::Runs);
  {
    struct Feed : detail::XmlHandler {
      explicit Feed(detail::TextCollector& c) : collector(c) {}
      void on_event(const detail::XmlView& e) override { collector.feed(e); }
      detail::TextCollector& collector;
    } feed(projection);
    if (auto ok = detail::read_xml(**document, feed); !ok) return std::unexpected(DocxError::malformed(ok.error()));
  }
  auto comments_name = comments_part_name(*pkg, document_part);
  if (!comments_name) return std::unexpected(comments_name.error());
  auto existing = pkg->get_str(*comments_name);
  if (!existing) return std::unexpected(existing.error());

  IdCounters ids;
  ids.next_revision_id = first_revision_id(**document);
  ids.next_comment_id = 1;
  if (*existing) {
    const std::uint64_t top = max_comment_id(**existing);
    if (top == std::numeric_limits<std::uint64_t>::max()) {
      return std::unexpected(DocxError::xml(*comments_name + " already uses the largest possible comment id"));
    }
    ids.next_comment_id = top + 1;
  }

  // The findings are released as soon as they are read.
  Selection selection = select_edits(projection.projection().runs, projection.size(), diagnostics, owned,
                                     options.allow_maybe_incorrect, options.comment_unfixed, ids);
  // The text elements' places are no longer needed.
  std::vector<RunText>().swap(projection.projection().runs);
  TrackedChangesReport report;
  report.skipped = selection.skipped;
  if (selection.edits.empty()) {
    report.bytes = std::string(docx_bytes);
    return report;
  }

  auto rewrite = revise::plan(**document, std::move(selection.edits), options.author, options.date, ids);
  if (!rewrite) return std::unexpected(rewrite.error());
  report.skipped += rewrite->skipped;
  if (rewrite->comments.empty()) {
    // Nothing was placed: the document is unchanged, so is the file.
    report.bytes = std::string(docx_bytes);
    return report;
  }

  auto comments = build_comments_xml(*existing, rewrite->comments, *comments_name);
  if (!comments) return std::unexpected(comments.error());
  pkg->set(*comments_name, std::move(*comments));
  report.commented = rewrite->commented;
  report.applied = rewrite->comments.size() - rewrite->commented;
  report.maybe_incorrect = std::min(report.applied, selection.maybe_incorrect);
  std::vector<revise::CommentOut>().swap(rewrite->comments);  // they are in the comments part now
  if (auto wired = wire_comments_part(*pkg, *comments_name, document_part); !wired) return std::unexpected(wired.error());

  Package::PartSource source;
  source.size = rewrite->size();
  source.read = [&](char* out, std::size_t capacity) { return rewrite->read(out, capacity); };
  source.rewind = [&] { rewrite->rewind(); };
  auto bytes = pkg->write(document_part, source);
  if (!bytes) return std::unexpected(bytes.error());
  report.bytes = std::move(*bytes);
  return report;
}

}  // namespace

std::expected<TrackedChangesReport, DocxError> apply_tracked_changes(
    std::string_view docx_bytes, std::span<const core::Diagnostic> diagnostics,
    const ReviseOptions& options) {
  return revise_package(docx_bytes, diagnostics, options, nullptr);
}

std::expected<TrackedChangesReport, DocxError> apply_tracked_changes(
    std::string_view docx_bytes, std::vector<core::Diagnostic>&& diagnostics, const ReviseOptions& options) {
  return revise_package(docx_bytes, diagnostics, options, &diagnostics);
}

}  // namespace brevix::docx
