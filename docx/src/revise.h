// The tracked-change writer: rewrites "word/document.xml" so that every
// replacement piece stands as a tracked change (old text in w:del, new text
// in w:ins) and every piece is anchored by a comment range and reference.
//
// Only simple runs are rewritten: a w:r whose direct children are one w:t
// holding nothing but text, plus optional run properties, outside any
// existing revision, with "w" bound to the transitional WordprocessingML
// namespace. Everything outside the rewritten runs is copied byte for
// byte from the input. Pieces that cannot be placed are dropped whole (every
// piece of their comment) and counted once per comment id in `skipped`, so a
// comment range is always written complete or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brevix/docx/error.h"
#include "select.h"

namespace brevix::docx::revise {

// One XML event of a buffered run. `raw` borrows from the XML given to
// apply() and is valid only during that call.
struct XmlEvent {
  enum class Kind : std::uint8_t { Start, End, Empty, Text, Other };
  Kind kind = Kind::Other;
  std::string name;       // qualified name of Start, End and Empty
  std::string text;       // Text: characters with entities resolved
  std::string_view raw;   // the bytes it was read from
  bool declares_namespace = false;     // Start or Empty with an xmlns attribute
  std::optional<std::uint64_t> wt;     // text-element ordinal recorded at this event
};

struct WtInfo {
  std::string text;                 // content, entities resolved, CDATA included
  std::optional<std::uint64_t> wt;  // its ordinal; absent when it cannot be told
  std::string name;                 // qualified name, "w:t" in a usual document
  bool plain = true;                // holds nothing but character data
};

struct RunInfo {
  std::vector<XmlEvent> rpr;  // the run properties element, or empty
  std::vector<WtInfo> texts;  // direct-child text elements, in order
  std::uint64_t other = 0;    // other direct-child elements
  bool rpr_tracked = false;   // the properties hold a tracked formatting change
};

// Analyses one run's events, from its start tag to its end tag inclusive.
RunInfo analyze_run(std::span<const XmlEvent> events);

struct CommentOut {
  std::uint64_t id = 0;
  std::string author;
  std::optional<std::string> date;
  std::string text;
  friend bool operator==(const CommentOut&, const CommentOut&) = default;
};

struct RevisedDocument {
  std::string xml;
  std::vector<CommentOut> comments;  // in document order of their range ends
  std::uint64_t commented = 0;       // comment-only pieces closed
  std::uint64_t skipped = 0;         // distinct comment ids dropped here
};

// Writes the new markup of a rewritten run into a growing buffer, with no
// indentation. Text and attribute values are escaped with the five XML
// entities; characters XML cannot hold are left out.
class Emitter {
 public:
  // An emitter that only counts: out() stays empty and size() says how
  // many bytes the markup would take.
  static Emitter counting() {
    Emitter e;
    e.counting_ = true;
    return e;
  }

  void raw(std::string_view bytes) { put(bytes); }
  void start(std::string_view name) { put("<"), put(name), put(">"); }
  void end(std::string_view name) { put("</"), put(name), put(">"); }

  // <NAME w:id="ID"/>
  void comment_marker(std::string_view name, std::uint64_t id);
  // <NAME xml:space="preserve">TEXT</NAME>
  void text_el(std::string_view name, std::string_view text);
  // <REV w:id w:author [w:date]><w:r>PROPS<TEXTNAME ...>TEXT</TEXTNAME></w:r></REV>,
  // PROPS being the run properties' raw bytes
  void revision(std::string_view revision_name, std::string_view text_name,
                std::span<const std::string_view> props, std::string_view text, std::uint64_t revision_id,
                std::string_view author, const std::optional<std::string>& date);

  std::string& out() { return out_; }
  // The bytes written (or counted) since the start or the last reset().
  std::uint64_t size() const { return counting_ ? counted_ : out_.size(); }
  void reset() {
    out_.clear();
    counted_ = 0;
  }

 private:
  void put(std::string_view bytes) {
    if (counting_) {
      counted_ += bytes.size();
    } else {
      out_.append(bytes);
    }
  }
  void attr(std::string_view name, std::string_view value);
  std::string out_;
  bool counting_ = false;
  std::uint64_t counted_ = 0;
};

// A run that holds a text element with pieces and can be rewritten.
struct RunRecord {
  std::uint64_t begin = 0;  // raw bytes of the whole run in the input
  std::uint64_t end = 0;
  std::vector<std::string_view> rpr;  // the raw bytes of its properties' events, in the input
  std::string text;  // its text element's text (T)
  std::uint64_t wt = 0;
  std::vector<RunEdit> kept;  // pieces retained after the run's own checks
};

// Where writing one run's markup is: its cuts (the offsets in its text
// where a piece opens or closes, with 0 and the text's end), its pieces
// sorted by where they open and where they close, how far each has been
// read, and whether the text being written is deleted.
struct RunCursor {
  std::vector<std::uint64_t> cuts;
  std::vector<std::size_t> by_start;  // pieces that open
  std::vector<std::size_t> by_end;    // pieces that close
  std::size_t cut = 0;
  std::size_t next_open = 0;
  std::size_t next_close = 0;
  bool deleting = false;
};

// A rewrite of the main document part, planned: what it adds (comments,
// counts) known at once, its bytes made as they are read, so that the new
// part is never whole in memory. Borrows the input XML, which must outlive
// it.
class Rewrite {
 public:
  std::vector<CommentOut> comments;  // in document order of their range ends
  std::uint64_t commented = 0;       // comment-only pieces closed
  std::uint64_t skipped = 0;         // distinct comment ids dropped here

  // The size of the new part in bytes.
  std::uint64_t size() const { return size_; }
  // Starts the bytes again from the first.
  void rewind();
  // The next bytes, up to `capacity`; fewer only at the end.
  std::size_t read(char* out, std::size_t capacity);

 private:
  friend std::expected<Rewrite, DocxError> plan(std::string_view, EditMap, std::string_view,
                                                const std::optional<std::string>&, IdCounters&);
  bool next_piece();

  std::string_view xml_;
  std::vector<RunRecord> runs_;  // the rewritten runs, in document order, with their pieces
  std::string author_;
  std::optional<std::string> date_;
  std::uint64_t first_revision_id_ = 0;
  std::uint64_t size_ = 0;
  // Where reading is.
  std::size_t next_run_ = 0;
  std::uint64_t copied_ = 0;  // input bytes handed out or replaced
  bool markup_next_ = false;
  bool done_ = false;
  std::string_view current_;  // the piece being handed out
  std::size_t at_ = 0;
  std::string markup_;  // the part of a run's markup being handed out
  RunCursor cursor_;     // where writing that run's markup is
  std::uint64_t next_revision_id_ = 0;
};

// Plans the rewrite of `document_xml` with the pieces in `edits` (keyed by
// text-element ordinal; taken over, so that a long list is never held
// twice). Revision ids come from ids.next_revision_id, which is left after
// the last one used. Fails with Malformed when the XML cannot be read.
std::expected<Rewrite, DocxError> plan(std::string_view document_xml, EditMap edits,
                                      std::string_view author, const std::optional<std::string>& date,
                                      IdCounters& ids);

// Rewrites `document_xml` with the pieces in `edits` (keyed by text-element
// ordinal), the whole new part at once. Revision ids come from
// ids.next_revision_id. Fails with Malformed when the XML cannot be read.
std::expected<RevisedDocument, DocxError> apply(std::string_view document_xml, const EditMap& edits,
                                                std::string_view author,
                                                const std::optional<std::string>& date, IdCounters& ids);

}  // namespace brevix::docx::revise
