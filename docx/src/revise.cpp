// The tracked-change writer.
//
// One reading of the XML collects, for every run that holds a text element
// with pieces, what the rewrite needs (its byte range, properties and text),
// numbering text elements with the projection's own state machine. The
// pieces are then checked all together, so that a comment whose pieces
// cannot all be placed is dropped whole, and the output is spliced: the input
// bytes up to a rewritten run, its new markup, and so on to the end.
#include "revise.h"

#include <algorithm>
#include <utility>
#include <map>
#include <unordered_set>

#include "brevix/core/text.h"
#include "brevix/docx/xml_escape.h"
#include "text_collector.h"
#include "xml_reader.h"

namespace brevix::docx::revise {

namespace {

using detail::local_name;
using detail::XmlKind;
using detail::XmlView;

// The markup written here, and the comments part, content type and
// relationship added beside it, are those of transitional WordprocessingML.
// Runs where the prefix "w" means anything else (a strict document, say) are
// left alone.
constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

bool is_revision_container(std::string_view local) {
  return local == "ins" || local == "del" || local == "moveFrom" || local == "moveTo";
}

XmlEvent::Kind kind_of(XmlKind k) {
  switch (k) {
    case XmlKind::Start: return XmlEvent::Kind::Start;
    case XmlKind::End: return XmlEvent::Kind::End;
    case XmlKind::Empty: return XmlEvent::Kind::Empty;
    case XmlKind::Text: return XmlEvent::Kind::Text;
    case XmlKind::Other: return XmlEvent::Kind::Other;
  }
  return XmlEvent::Kind::Other;
}

bool declares_namespace(const char** attrs) {
  for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
    std::string_view n = *a;
    if (n == "xmlns" || n.starts_with("xmlns:")) return true;
  }
  return false;
}

class Collector : public detail::XmlHandler {
 public:
  Collector(std::string_view xml, const EditMap& edits) : xml_(xml), edits_(edits) {}

  void on_event(const XmlView& e) override {
    const std::optional<std::uint64_t> wt = texts_.feed(e);
    // The projected text of an element with pieces, for the check below.
    if (wt && in_run_ && edits_.contains(*wt)) projected_.emplace_back(*wt, texts_.element_text());
    if (e.kind == XmlKind::Start) {
      ++depth_;
      for (const char** a = e.attrs; a != nullptr && *a != nullptr; a += 2) {
        if (std::string_view(*a) == "xmlns:w") w_binding_.emplace_back(depth_, a[1]);
      }
      const std::string_view local = local_name(e.name);
      if (!in_run_ && local == "r") {
        in_run_ = true;
        run_depth_ = depth_;
        run_in_revision_ = revision_depth_ > 0;
        run_w_bound_ = !w_binding_.empty() && w_binding_.back().second == kWordMain;
        buffer_.clear();
        projected_.clear();
      }
      if (is_revision_container(local)) ++revision_depth_;
    }
    if (in_run_) buffer(e, wt);
    if (e.kind == XmlKind::End) {
      if (is_revision_container(local_name(e.name)) && revision_depth_ > 0) --revision_depth_;
      if (in_run_ && depth_ == run_depth_) {
        in_run_ = false;
        finish_run();
      }
      if (!w_binding_.empty() && w_binding_.back().first == depth_) w_binding_.pop_back();
      --depth_;
    }
  }

  std::vector<RunRecord> records;
  std::unordered_set<std::uint64_t> consumed;  // ordinals of rewritable text elements

 private:
  void buffer(const XmlView& e, std::optional<std::uint64_t> wt) {
    XmlEvent ev;
    ev.kind = kind_of(e.kind);
    ev.name = std::string(e.name);
    if (e.kind == XmlKind::Text) ev.text = std::string(e.text);
    if (e.kind == XmlKind::Text && e.cdata && !core::is_valid_utf8(ev.text)) {
      // The projection replaces ill-formed CDATA bytes; mark the run so it
      // is left alone rather than risk a different text.
      ev.kind = XmlEvent::Kind::Other;
    }
    ev.raw = xml_.substr(e.begin, e.end - e.begin);
    ev.declares_namespace = declares_namespace(e.attrs);
    ev.wt = wt;
    buffer_.push_back(std::move(ev));
  }

  void finish_run() {
    if (edits_.empty()) return;
    RunInfo info = analyze_run(buffer_);
    if (info.texts.size() != 1) return;
    const WtInfo& t = info.texts.front();
    if (!t.wt || !edits_.contains(*t.wt)) return;
    const XmlEvent& start = buffer_.front();
    std::string_view projected;
    for (const auto& [wt, text] : projected_) {
      if (wt == *t.wt) projected = text;
    }
    const bool simple = !run_in_revision_ && run_w_bound_ && start.name == "w:r" && t.name == "w:t" &&
                        t.plain && info.other == 0 && !info.rpr_tracked && !start.declares_namespace &&
                        t.text == projected;
    if (!simple) return;
    consumed.insert(*t.wt);
    RunRecord rec;
    rec.begin = static_cast<std::uint64_t>(start.raw.data() - xml_.data());
    rec.end = static_cast<std::uint64_t>(buffer_.back().raw.data() - xml_.data()) + buffer_.back().raw.size();
    for (const XmlEvent& e : info.rpr) rec.rpr.push_back(e.raw);
    rec.text = t.text;
    rec.wt = *t.wt;
    records.push_back(std::move(rec));
  }

  std::string_view xml_;
  const EditMap& edits_;
  detail::TextCollector texts_{detail::TextCollector::Keep::Length};
  std::vector<std::pair<std::uint64_t, std::string>> projected_;  // of the current run's elements with pieces
  std::uint64_t depth_ = 0;
  std::uint64_t revision_depth_ = 0;
  std::vector<std::pair<std::uint64_t, std::string>> w_binding_;
  bool in_run_ = false;
  std::uint64_t run_depth_ = 0;
  bool run_in_revision_ = false;
  bool run_w_bound_ = false;
  std::vector<XmlEvent> buffer_;
};

bool piece_order(const RunEdit& a, const RunEdit& b) {
  if (a.start != b.start) return a.start < b.start;
  if (a.end != b.end) return a.end < b.end;
  return a.comment_id < b.comment_id;
}

// The run's own checks: a piece must lie inside T with its cuts on character
// boundaries, must open or close, and a replacement must do both and must not
// overlap an earlier replacement. Dropped pieces block their comment id.
void check_pieces(RunRecord& rec, std::vector<RunEdit>&& pieces, std::unordered_set<std::uint64_t>& blocked) {
  const std::string_view t = rec.text;
  const std::uint64_t n = t.size();
  std::vector<RunEdit> kept;
  kept.reserve(pieces.size());
  for (RunEdit& p : pieces) {
    const bool valid = p.start <= p.end && p.end <= n && (p.opens || p.closes) &&
                       (!p.replacement || (p.opens && p.closes)) &&
                       (!p.opens || core::is_char_boundary(t, p.start)) &&
                       (!p.closes || core::is_char_boundary(t, p.end));
    if (valid) {
      kept.push_back(std::move(p));
    } else {
      blocked.insert(p.comment_id);
    }
  }
  std::vector<RunEdit>().swap(pieces);
  std::stable_sort(kept.begin(), kept.end(), piece_order);
  std::uint64_t replacement_end = 0;
  rec.kept.reserve(kept.size());
  for (RunEdit& p : kept) {
    if (!p.replacement) {
      rec.kept.push_back(std::move(p));
    } else if (p.start >= replacement_end) {
      replacement_end = p.end;
      rec.kept.push_back(std::move(p));
    } else {
      blocked.insert(p.comment_id);
    }
  }
}

// Every comment must be opened exactly once and closed exactly once, the
// opening before the closing; otherwise its range would be left dangling.
void check_pairs(const std::vector<RunRecord>& records, std::unordered_set<std::uint64_t>& blocked) {
  struct Ends {
    int opens = 0;
    int closes = 0;
    bool joined = false;  // one piece both opens and closes
    std::pair<std::size_t, std::uint64_t> open_at{0, 0};
    std::pair<std::size_t, std::uint64_t> close_at{0, 0};
  };
  std::map<std::uint64_t, Ends> ends;
  for (std::size_t r = 0; r < records.size(); ++r) {
    for (const RunEdit& p : records[r].kept) {
      Ends& e = ends[p.comment_id];
      if (p.opens) ++e.opens, e.open_at = {r, p.start};
      if (p.closes) ++e.closes, e.close_at = {r, p.end};
      if (p.opens && p.closes) e.joined = true;
    }
  }
  for (const auto& [id, e] : ends) {
    const bool ok = e.opens == 1 && e.closes == 1 && (e.joined || e.open_at < e.close_at);
    if (!ok) blocked.insert(id);
  }
}

// Writes a run's markup cut by cut (see RunCursor), so that a run with many
// pieces can be handed out in parts. `doc`, when given, receives the
// comments and the count of comment-only pieces.
struct RunWriter {
  Emitter& em;
  const RunRecord& rec;
  std::string_view author;
  const std::optional<std::string>& date;
  IdCounters& ids;
  RevisedDocument* doc;
  RunCursor& at;

  // Sets `at` to the start of writing `rec`'s pieces: its cuts, and the
  // pieces sorted by where they open and where they close.
  static void begin(RunCursor& at, const RunRecord& rec) {
    const std::vector<RunEdit>& pieces = rec.kept;
    at = RunCursor{};
    at.cuts = {0, rec.text.size()};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const RunEdit& p = pieces[k];
      if (p.opens) at.cuts.push_back(p.start), at.by_start.push_back(k);
      if (p.closes) at.cuts.push_back(p.end), at.by_end.push_back(k);
    }
    std::sort(at.cuts.begin(), at.cuts.end());
    at.cuts.erase(std::unique(at.cuts.begin(), at.cuts.end()), at.cuts.end());
    std::stable_sort(at.by_start.begin(), at.by_start.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].start < pieces[b].start; });
    std::stable_sort(at.by_end.begin(), at.by_end.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].end < pieces[b].end; });
  }

  void plain_run(std::string_view segment) {
    em.start("w:r");
    for (std::string_view raw : rec.rpr) em.raw(raw);
    em.text_el("w:t", segment);
    em.end("w:r");
  }

  void open_piece(const RunEdit& p) {
    em.comment_marker("w:commentRangeStart", p.comment_id);
    if (p.replacement) at.deleting = true;
  }

  void close_piece(const RunEdit& p) {
    if (!p.replacement) {
      if (doc != nullptr) ++doc->commented;
    } else {
      if (!p.replacement->empty()) {
        em.revision("w:ins", "w:t", rec.rpr, *p.replacement, ids.next_revision_id++, author, date);
      }
      at.deleting = false;
    }
    em.comment_marker("w:commentRangeEnd", p.comment_id);
    em.start("w:r");
    for (std::string_view raw : rec.rpr) em.raw(raw);
    em.comment_marker("w:commentReference", p.comment_id);
    em.end("w:r");
    if (doc != nullptr) doc->comments.push_back(CommentOut{p.comment_id, std::string(author), date, p.comment});
  }

  // Writes the next cut: in the pieces' own order among those concerned,
  // the pieces closing there (that did not open there), then the empty
  // pieces there (opened and closed at once), then the pieces opening
  // there, then the text up to the next cut (deleted while a replacement is
  // open). Each piece is met once, so a run is written in time linear in
  // its pieces (after sorting), however many it holds. False when the run
  // is written.
  bool step() {
    if (at.cut >= at.cuts.size()) return false;
    const std::vector<RunEdit>& pieces = rec.kept;
    const std::uint64_t p = at.cuts[at.cut];
    for (; at.next_close < at.by_end.size() && pieces[at.by_end[at.next_close]].end == p; ++at.next_close) {
      const RunEdit& e = pieces[at.by_end[at.next_close]];
      if (!(e.opens && e.start == p)) close_piece(e);
    }
    // The pieces opening here: by_start[next_open, opening_end).
    std::size_t opening_end = at.next_open;
    while (opening_end < at.by_start.size() && pieces[at.by_start[opening_end]].start == p) ++opening_end;
    for (std::size_t k = at.next_open; k < opening_end; ++k) {
      const RunEdit& e = pieces[at.by_start[k]];
      if (e.closes && e.end == p) {
        open_piece(e);
        close_piece(e);
      }
    }
    for (std::size_t k = at.next_open; k < opening_end; ++k) {
      const RunEdit& e = pieces[at.by_start[k]];
      if (!(e.closes && e.end == p)) open_piece(e);
    }
    at.next_open = opening_end;
    if (++at.cut < at.cuts.size()) {
      const std::string_view segment = std::string_view(rec.text).substr(p, at.cuts[at.cut] - p);
      if (!at.deleting) {
        plain_run(segment);
      } else {
        em.revision("w:del", "w:delText", rec.rpr, segment, ids.next_revision_id++, author, date);
      }
      return true;
    }
    at.deleting = false;
    return false;
  }

  void write() {
    begin(at, rec);
    while (step()) {
    }
  }
};

}  // namespace

void Emitter::attr(std::string_view name, std::string_view value) {
  put(" ");
  put(name);
  put("=\"");
  put(xml_escape(value, XmlPlace::Attribute));
  put("\"");
}

void Emitter::comment_marker(std::string_view name, std::uint64_t id) {
  put("<");
  put(name);
  attr("w:id", std::to_string(id));
  put("/>");
}

void Emitter::text_el(std::string_view name, std::string_view text) {
  put("<");
  put(name);
  attr("xml:space", "preserve");
  put(">");
  put(xml_escape(text, XmlPlace::TextWithApostrophes));
  end(name);
}

void Emitter::revision(std::string_view revision_name, std::string_view text_name,
                       std::span<const std::string_view> props, std::string_view text, std::uint64_t revision_id,
                       std::string_view author, const std::optional<std::string>& date) {
  put("<");
  put(revision_name);
  attr("w:id", std::to_string(revision_id));
  attr("w:author", author);
  if (date) attr("w:date", *date);
  put(">");
  start("w:r");
  for (std::string_view bytes : props) raw(bytes);
  text_el(text_name, text);
  end("w:r");
  end(revision_name);
}

RunInfo analyze_run(std::span<const XmlEvent> events) {
  RunInfo info;
  if (events.size() < 2) return info;
  const std::size_t last = events.size() - 1;
  std::size_t i = 1;
  while (i < last) {
    const XmlEvent& e = events[i];
    if (e.kind == XmlEvent::Kind::Empty) {
      const std::string_view local = local_name(e.name);
      if (local == "t") {
        info.texts.push_back(WtInfo{"", e.wt, e.name, true});
      } else if (local == "rPr") {
        info.rpr.assign(events.begin() + static_cast<std::ptrdiff_t>(i),
                        events.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        info.rpr_tracked = false;
      } else {
        ++info.other;
      }
      ++i;
      continue;
    }
    if (e.kind != XmlEvent::Kind::Start) {
      ++i;
      continue;
    }
    // Find the matching end tag.
    std::size_t j = i + 1;
    for (int nest = 0; j < last; ++j) {
      if (events[j].kind == XmlEvent::Kind::Start) {
        ++nest;
      } else if (events[j].kind == XmlEvent::Kind::End) {
        if (nest == 0) break;
        --nest;
      }
    }
    if (j >= last) {  // not closed inside the run: cannot be told apart
      ++info.other;
      break;
    }
    const std::string_view local = local_name(e.name);
    if (local == "rPr") {
      info.rpr.assign(events.begin() + static_cast<std::ptrdiff_t>(i),
                      events.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      info.rpr_tracked = false;
      for (std::size_t k = i + 1; k < j; ++k) {
        const XmlEvent& x = events[k];
        if (x.kind != XmlEvent::Kind::Start && x.kind != XmlEvent::Kind::Empty) continue;
        const std::string_view l = local_name(x.name);
        if (is_revision_container(l) || l == "rPrChange") info.rpr_tracked = true;
      }
    } else if (local == "t") {
      WtInfo w{"", events[j].wt, e.name, true};
      for (std::size_t k = i + 1; k < j; ++k) {
        if (events[k].kind == XmlEvent::Kind::Text) {
          w.text += events[k].text;
        } else {
          w.plain = false;
        }
      }
      info.texts.push_back(std::move(w));
    } else {
      ++info.other;
    }
    i = j + 1;
  }
  return info;
}

std::expected<Rewrite, DocxError> plan(std::string_view document_xml, EditMap edits,
                                      std::string_view author, const std::optional<std::string>& date,
                                      IdCounters& ids) {
  Collector collector(document_xml, edits);
  auto read = detail::read_xml(document_xml, collector);
  if (!read) return std::unexpected(DocxError::malformed(read.error()));

  std::unordered_set<std::uint64_t> blocked;
  for (const auto& [wt, pieces] : edits) {
    if (collector.consumed.contains(wt)) continue;
    for (const RunEdit& p : pieces) blocked.insert(p.comment_id);
  }
  for (RunRecord& rec : collector.records) check_pieces(rec, std::move(edits.at(rec.wt)), blocked);
  EditMap().swap(edits);
  check_pairs(collector.records, blocked);

  // Each rewritten run's markup is counted here, for the comments, the ids
  // and the size, and made when the bytes are read.
  Rewrite out;
  out.xml_ = document_xml;
  out.author_ = std::string(author);
  out.date_ = date;
  out.first_revision_id_ = ids.next_revision_id;
  out.size_ = document_xml.size();
  Emitter em = Emitter::counting();
  std::vector<RunRecord>& runs = collector.records;
  std::size_t closing = 0;  // the comments written: one per piece that closes
  for (RunRecord& rec : runs) {
    std::erase_if(rec.kept, [&](const RunEdit& p) { return blocked.contains(p.comment_id); });
    closing += static_cast<std::size_t>(std::ranges::count_if(rec.kept, [](const RunEdit& p) { return p.closes; }));
  }
  out.comments.reserve(closing);
  std::size_t kept_runs = 0;
  for (RunRecord& rec : runs) {
    if (rec.kept.empty()) continue;
    em.reset();
    RevisedDocument doc;
    doc.comments = std::move(out.comments);  // the writer appends to them
    RunCursor cursor;
    RunWriter{em, rec, author, date, ids, &doc, cursor}.write();
    out.size_ += em.size();
    out.size_ -= rec.end - rec.begin;
    out.commented += doc.commented;
    out.comments = std::move(doc.comments);
    // Making the markup again needs the pieces' places, not their comments.
    for (RunEdit& p : rec.kept) std::string().swap(p.comment);
    if (&runs[kept_runs] != &rec) runs[kept_runs] = std::move(rec);
    ++kept_runs;
  }
  runs.resize(kept_runs);
  out.runs_ = std::move(runs);
  out.skipped = blocked.size();
  out.rewind();
  return out;
}

void Rewrite::rewind() {
  next_run_ = 0;
  copied_ = 0;
  markup_next_ = false;
  done_ = false;
  current_ = {};
  at_ = 0;
  next_revision_id_ = first_revision_id_;
  cursor_ = RunCursor{};
}

std::size_t Rewrite::read(char* out, std::size_t capacity) {
  std::size_t given = 0;
  while (given < capacity) {
    if (at_ == current_.size()) {
      if (!next_piece()) break;
      continue;
    }
    const std::size_t n = std::min(capacity - given, current_.size() - at_);
    std::copy_n(current_.data() + at_, n, out + given);
    at_ += n;
    given += n;
  }
  return given;
}

// In turn: the input up to the next rewritten run, that run's markup in
// parts of about kMarkupPiece bytes, and so on, then the input after the
// last run.
bool Rewrite::next_piece() {
  constexpr std::uint64_t kMarkupPiece = 1 << 16;
  at_ = 0;
  if (done_) {
    current_ = {};
    return false;
  }
  if (!markup_next_) {
    const bool last = next_run_ == runs_.size();
    const std::uint64_t until = last ? xml_.size() : runs_[next_run_].begin;
    current_ = xml_.substr(copied_, until - copied_);
    copied_ = until;
    markup_next_ = !last;
    done_ = last;
    if (!last) RunWriter::begin(cursor_, runs_[next_run_]);
    return true;
  }
  const RunRecord& rec = runs_[next_run_];
  Emitter em;
  std::swap(em.out(), markup_);
  em.reset();
  IdCounters ids{next_revision_id_, 0};
  RunWriter writer{em, rec, author_, date_, ids, nullptr, cursor_};
  bool more = true;
  while (more && em.size() < kMarkupPiece) more = writer.step();
  next_revision_id_ = ids.next_revision_id;
  std::swap(em.out(), markup_);
  current_ = markup_;
  if (!more) {
    copied_ = rec.end;
    ++next_run_;
    markup_next_ = false;
    cursor_ = RunCursor{};
  }
  return true;
}

std::expected<RevisedDocument, DocxError> apply(std::string_view document_xml, const EditMap& edits,
                                                std::string_view author,
                                                const std::optional<std::string>& date, IdCounters& ids) {
  auto rewrite = plan(document_xml, edits, author, date, ids);
  if (!rewrite) return std::unexpected(rewrite.error());
  RevisedDocument doc;
  doc.xml.resize(rewrite->size());
  rewrite->rewind();
  doc.xml.resize(rewrite->read(doc.xml.data(), doc.xml.size()));
  doc.comments = std::move(rewrite->comments);
  doc.commented = rewrite->commented;
  doc.skipped = rewrite->skipped;
  return doc;
}

}  // namespace brevix::docx::revise
