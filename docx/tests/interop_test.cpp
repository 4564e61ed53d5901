// Real office clients read what the reviser writes.
//
// LibreOffice turns an HTML text (headings, bold runs, lists, a table) into a
// realistic .docx; the reviser applies hand-made findings to it; LibreOffice
// reads the result back (converted to flat ODF) and pandoc accepts its
// tracked changes. Every deletion and insertion must be there with its
// author, every comment an annotation with its range and text, and the
// accepted text must equal the fixes applied to the extracted text. A second
// revision of the revised file must leave the first one's changes as they
// were. The clients run once for all documents, in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "brevix/docx/tracked_changes.h"
#include "brevix/docx/package.h"
#include "brevix/docx/extract.h"
#include "file_util.h"
#include "xml_reader.h"

namespace brevix::docx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHtml = R"(<html><body>
<h1>Supply Agreement</h1>
<p>It is important to note that the <b>Supplier</b> shall deliver the goods.</p>
<ul><li>First item</li><li>Second item</li></ul>
<ol><li>Payment is due in thirty days.</li></ol>
<table border="1"><tr><td>Party</td><td>Role</td></tr><tr><td>Acme</td><td>Buyer</td></tr></table>
<p>Signed &amp; delivered.</p>
</body></html>
)";

constexpr const char* kDate = "2024-05-06T07:08:09Z";

using brevix::testing::slurp;
using brevix::testing::spill;


std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command; its output goes to `log`.
bool run(const std::string& command, const fs::path& log) {
  return std::system((command + " >" + quote(log) + " 2>&1").c_str()) == 0;
}

struct Change {
  std::string kind;     // "deletion" or "insertion"
  std::string creator;
  std::string text;     // deleted text, or the inline inserted text
};

struct Annotation {
  std::string creator;
  std::string text;
  std::string range;    // the visible text between the annotation and its end
  bool has_end = false;
};

// What LibreOffice shows of a document: its tracked changes and comments.
struct OdfView {
  std::map<std::string, Change> changes;
  std::vector<Annotation> annotations;
};

class OdfReader : public detail::XmlHandler {
 public:
  OdfView view;

  void on_event(const detail::XmlView& e) override {
    using detail::XmlKind;
    const std::string name(e.name);
    if (e.kind == XmlKind::Start || e.kind == XmlKind::Empty) start(name, e.attrs, e.kind == XmlKind::Empty);
    if (e.kind == XmlKind::End) end(name);
    if (e.kind == XmlKind::Text) text(e.text);
  }

 private:
  static std::string attr(const char** attrs, std::string_view key) {
    for (const char** a = attrs; a && *a; a += 2) {
      if (key == *a) return a[1];
    }
    return "";
  }

  void start(const std::string& name, const char** attrs, bool empty) {
    if (!empty) stack_.push_back(name);
    if (name == "text:changed-region") region_ = attr(attrs, "text:id");
    if (!region_.empty() && (name == "text:deletion" || name == "text:insertion")) {
      view.changes[region_].kind = name.substr(5);
    }
    if (name == "office:annotation") {
      annotation_depth_ = stack_.size() - 1;
      view.annotations.push_back({});
      annotation_ = &view.annotations.back();
      annotation_name_ = attr(attrs, "office:name");
      if (!annotation_name_.empty()) open_ranges_[annotation_name_] = view.annotations.size() - 1;
    }
    if (name == "office:annotation-end") {
      auto it = open_ranges_.find(attr(attrs, "office:name"));
      if (it != open_ranges_.end()) {
        view.annotations[it->second].has_end = true;
        open_ranges_.erase(it);
      }
    }
    if (name == "text:change-start") open_changes_.push_back(attr(attrs, "text:change-id"));
    if (name == "text:change-end") std::erase(open_changes_, attr(attrs, "text:change-id"));
    if (name == "text:p" && annotation_ && !annotation_->text.empty()) annotation_->text += "\n";
    if (name == "text:s") {
      const std::string c = attr(attrs, "text:c");
      body_text(std::string(c.empty() ? 1 : std::stoul(c), ' '));
    }
    if (name == "text:tab") body_text("\t");
  }

  void end(const std::string& name) {
    if (!stack_.empty()) stack_.pop_back();
    if (name == "text:changed-region") region_.clear();
    if (name == "office:annotation") annotation_ = nullptr;
  }

  bool inside(std::string_view name, std::size_t from = 0) const {
    return std::find(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(from, stack_.size())), stack_.end(),
                     name) != stack_.end();
  }

  void text(std::string_view t) {
    if (!region_.empty()) {
      if (inside("dc:creator")) view.changes[region_].creator += t;
      if (inside("text:deletion") && inside("text:p")) view.changes[region_].text += t;
      return;
    }
    if (annotation_) {
      if (inside("dc:creator", annotation_depth_)) annotation_->creator += t;
      if (inside("text:p", annotation_depth_)) annotation_->text += t;
      return;
    }
    if (inside("office:text")) body_text(t);
  }

  void body_text(std::string_view t) {
    if (annotation_ || !region_.empty()) return;
    for (auto& [name, index] : open_ranges_) view.annotations[index].range += t;
    for (const std::string& id : open_changes_) view.changes[id].text += t;
  }

  std::vector<std::string> stack_;
  std::string region_;
  Annotation* annotation_ = nullptr;
  std::size_t annotation_depth_ = 0;
  std::string annotation_name_;
  std::map<std::string, std::size_t> open_ranges_;
  std::vector<std::string> open_changes_;
};

OdfView read_odf(const fs::path& fodt) {
  OdfReader reader;
  const std::string xml = slurp(fodt);
  auto ok = detail::read_xml(xml, reader);
  EXPECT_TRUE(ok) << fodt << ": " << (ok ? "" : ok.error());
  return reader.view;
}

// The words pandoc finds in a document after accepting its changes.
std::vector<std::string> accepted_words(const fs::path& docx, const fs::path& log) {
  const fs::path json_path = docx.string() + ".json";
  EXPECT_TRUE(run("pandoc --track-changes=accept -t json -o " + quote(json_path) + " " + quote(docx), log))
      << slurp(log);
  std::vector<std::string> words;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      if (j.value("t", "") == "Str") {
        words.push_back(j["c"].get<std::string>());
        return;
      }
      for (const auto& [k, v] : j.items()) walk(v);
    } else if (j.is_array()) {
      for (const auto& v : j) walk(v);
    }
  };
  walk(nlohmann::json::parse(slurp(json_path))["blocks"]);
  return words;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One finding: a fix when `replacement` is given, else a comment.
struct Finding {
  std::string find;  // the text it is about (first occurrence after `after`)
  std::optional<std::string> replacement;
  std::string message;
  std::string after = "";
};

std::uint64_t locate(const std::string& text, const Finding& f) {
  const std::size_t from = f.after.empty() ? 0 : text.find(f.after);
  const std::size_t at = text.find(f.find, from == std::string::npos ? 0 : from);
  EXPECT_NE(at, std::string::npos) << f.find;
  return at;
}

std::vector<core::Diagnostic> diagnostics(const std::string& text, const std::vector<Finding>& findings) {
  std::vector<core::Diagnostic> out;
  for (const Finding& f : findings) {
    core::Diagnostic d;
    d.rule_id = "test/interop";
    const std::uint64_t at = locate(text, f);
    d.span = {at, at + f.find.size()};
    d.message = f.message;
    if (f.replacement) d.fix = core::Fix{{core::Edit{d.span, *f.replacement}}, core::Applicability::MachineApplicable};
    out.push_back(std::move(d));
  }
  return out;
}

// The text with the fixes applied, for fixes that do not overlap.
std::string with_fixes(std::string text, std::vector<std::pair<core::TextRange, std::string>> fixes) {
  std::sort(fixes.begin(), fixes.end(), [](auto& a, auto& b) { return a.first.start > b.first.start; });
  for (const auto& [r, s] : fixes) text.replace(r.start, r.end - r.start, s);
  return text;
}

class OfficeInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/brevix-interop-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_ = dir_ / "log.txt";
    ASSERT_TRUE(run("command -v soffice && command -v pandoc", log_))
        << "LibreOffice (soffice) and pandoc are needed: run scripts/install-deps.sh";
    spill(dir_ / "contract.html", kHtml);
    soffice("'docx:MS Word 2007 XML'", {dir_ / "contract.html"});
    input_ = slurp(dir_ / "contract.docx");
    ASSERT_FALSE(input_.empty()) << "LibreOffice wrote no contract.docx: " << slurp(log_);
  }
  // BREVIX_KEEP_INTEROP=1 keeps the folder for a look at the files.
  static void TearDownTestSuite() {
    if (std::getenv("BREVIX_KEEP_INTEROP") == nullptr) fs::remove_all(dir_);
  }

  // LibreOffice exits 0 even when it cannot load a file: callers check that
  // the output exists.
  static void soffice(const std::string& format, const std::vector<fs::path>& files) {
    std::string cmd = "soffice -env:UserInstallation=file://" + (dir_ / "profile").string() +
                      " --headless --norestore --convert-to " + format + " --outdir " + quote(dir_);
    for (const fs::path& f : files) cmd += " " + quote(f);
    EXPECT_TRUE(run(cmd, log_)) << slurp(log_);
  }

  static inline fs::path dir_;
  static inline fs::path log_;
  static inline std::string input_;
};

ReviseOptions options() {
  ReviseOptions o;
  o.author = "Ann Lee";
  o.date = kDate;
  return o;
}

TEST_F(OfficeInterop, ClientsReadTheChangesAndCommentsAndASecondRunKeepsThem) {
  // First revision.
  auto text = extract(input_);
  ASSERT_TRUE(text) << text.error().render();
  const std::vector<Finding> first = {
      {"It is important to note that ", "", "Filler opener."},
      {"Supplier", "Seller", "Defined term."},
      {"shall", "must", "Use must."},
      {"First", "The first", "Say which.", "Supply"},
      {"Supplier shall", "Seller must", "Spans two runs."},
      {"the Supplier", std::nullopt, "Across runs."},
      {"Acme", std::nullopt, "Full name?"},
      {"Second item", std::nullopt, "Vague."},
      {"goods.\n\n", std::nullopt, "Ends in a break."},
  };
  const auto ds = diagnostics(*text, first);
  auto one = apply_tracked_changes(input_, ds, options());
  ASSERT_TRUE(one) << one.error().render();
  EXPECT_EQ(one->applied, 4u);
  EXPECT_EQ(one->commented, 4u);
  EXPECT_EQ(one->skipped, 1u);
  const fs::path out1 = dir_ / "first.docx";
  spill(out1, one->bytes);

  // Second revision of the first one's output: a fix inside the inserted
  // "must" is skipped, new work lands elsewhere.
  auto text1 = extract(one->bytes);
  ASSERT_TRUE(text1);
  const std::vector<Finding> second = {
      {"must", "should", "Inside an insertion."},
      {"goods", "products", "Plainer."},
      {"Role", std::nullopt, "Define the role."},
  };
  auto two = apply_tracked_changes(one->bytes, diagnostics(*text1, second), options());
  ASSERT_TRUE(two) << two.error().render();
  EXPECT_EQ(two->applied, 1u);
  EXPECT_EQ(two->commented, 1u);
  EXPECT_EQ(two->skipped, 1u);
  const fs::path out2 = dir_ / "second.docx";
  spill(out2, two->bytes);

  // The first revision's marks pass through the second untouched.
  auto doc1 = Package::read(one->bytes)->get_str("word/document.xml");
  auto doc2 = Package::read(two->bytes)->get_str("word/document.xml");
  ASSERT_TRUE(doc1 && *doc1 && doc2 && *doc2);
  std::size_t marks = 0;
  for (std::string_view tag : {"<w:del ", "<w:ins "}) {
    const std::string close = tag == "<w:del " ? "</w:del>" : "</w:ins>";
    for (std::size_t at = (**doc1).find(tag); at != std::string::npos; at = (**doc1).find(tag, at + 1)) {
      const std::string element = (**doc1).substr(at, (**doc1).find(close, at) + close.size() - at);
      EXPECT_NE((**doc2).find(element), std::string::npos) << element;
      ++marks;
    }
  }
  EXPECT_EQ(marks, 7u);
  // ... and the new marks take ids of their own.
  std::set<std::string> ids;
  std::size_t revisions = 0;
  for (std::string_view tag : {"<w:del w:id=\"", "<w:ins w:id=\""}) {
    for (std::size_t at = (**doc2).find(tag); at != std::string::npos; at = (**doc2).find(tag, at + 1)) {
      const std::size_t v = at + tag.size();
      ids.insert((**doc2).substr(v, (**doc2).find('"', v) - v));
      ++revisions;
    }
  }
  EXPECT_EQ(revisions, 9u);
  EXPECT_EQ(ids.size(), revisions);

  soffice("fodt", {out1, out2});
  for (const fs::path& f : {dir_ / "first.fodt", dir_ / "second.fodt"}) {
    ASSERT_TRUE(fs::exists(f)) << "LibreOffice could not read " << f << ": " << slurp(log_);
  }

  // LibreOffice: the tracked changes, by author, with their text (held
  // inline between change marks).
  const OdfView v1 = read_odf(dir_ / "first.fodt");
  std::multiset<std::pair<std::string, std::string>> changes;
  for (const auto& [id, c] : v1.changes) {
    EXPECT_EQ(c.creator, "Ann Lee") << id;
    changes.insert({c.kind, c.text});
  }
  EXPECT_EQ(changes, (std::multiset<std::pair<std::string, std::string>>{
                         {"deletion", "It is important to note that "},
                         {"deletion", "Supplier"},
                         {"deletion", "shall"},
                         {"deletion", "First"},
                         {"insertion", "Seller"},
                         {"insertion", "must"},
                         {"insertion", "The first"},
                     }));

  // LibreOffice: each comment with its author, text and range. LibreOffice
  // keeps deleted text inline, so a fix's range reads old text, then new.
  std::multiset<std::pair<std::string, std::string>> notes;
  for (const Annotation& a : v1.annotations) {
    EXPECT_EQ(a.creator, "Ann Lee") << a.text;
    EXPECT_TRUE(a.has_end) << a.text;
    notes.insert({a.text, a.range});
  }
  EXPECT_EQ(notes, (std::multiset<std::pair<std::string, std::string>>{
                       {"Filler opener.", "It is important to note that "},
                       {"Defined term.", "SupplierSeller"},
                       {"Use must.", "shallmust"},
                       {"Say which.", "FirstThe first"},
                       {"Spans two runs.", "SupplierSeller shall"},
                       {"Across runs.", "the SupplierSeller"},
                       {"Full name?", "Acme"},
                       {"Vague.", "Second item"},
                   }));

  // pandoc: the accepted text is the extracted text with the fixes applied.
  auto fixes_of = [](const std::string& t, const std::vector<Finding>& fs, std::size_t count) {
    std::vector<std::pair<core::TextRange, std::string>> out;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t at = locate(t, fs[i]);
      out.push_back({{at, at + fs[i].find.size()}, *fs[i].replacement});
    }
    return out;
  };
  const std::string expected1 = with_fixes(*text, fixes_of(*text, first, 4));
  EXPECT_EQ(*text1, expected1);
  EXPECT_EQ(accepted_words(out1, log_), words_of(expected1));
  const std::string expected2 = with_fixes(*text1, {fixes_of(*text1, second, 2)[1]});
  EXPECT_EQ(accepted_words(out2, log_), words_of(expected2));

  // The second file holds both revisions: old marks and comments, new ones.
  const OdfView v2 = read_odf(dir_ / "second.fodt");
  EXPECT_EQ(v2.changes.size(), v1.changes.size() + 2);
  EXPECT_EQ(v2.annotations.size(), v1.annotations.size() + 2);
}

// `docx` with its package changed by `edit`.
std::string edited(std::string_view docx, const std::function<void(Package&)>& edit) {
  auto pkg = Package::read(docx);
  EXPECT_TRUE(pkg) << pkg.error().render();
  if (!pkg) return "";
  edit(*pkg);
  auto out = pkg->write();
  EXPECT_TRUE(out) << out.error().render();
  return out ? *out : "";
}

std::string& data_of(Package& pkg, std::string_view name) {
  for (Part& p : pkg.parts) {
    if (p.name == name) return p.data;
  }
  ADD_FAILURE() << "no part " << name;
  static std::string none;
  return none;
}

// `text` with `what` inserted just after the root element's start tag `root`.
void after_root_tag(std::string& text, std::string_view root, std::string_view what) {
  text.insert(text.find('>', text.find(root)) + 1, what);
}

TEST_F(OfficeInterop, CommentsLandWhereClientsLookWhateverThePartsHold) {
  auto text = extract(input_);
  ASSERT_TRUE(text);
  const std::vector<Finding> first = {{"Supplier", "Seller", "Defined term."}, {"Acme", std::nullopt, "Full name?"}};
  auto base = apply_tracked_changes(input_, diagnostics(*text, first), options());
  ASSERT_TRUE(base) << base.error().render();
  ASSERT_EQ(base->applied + base->commented, 2u);
  const std::string rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";

  struct Case {
    std::string name;
    std::string input;                  // revised with `findings`
    std::vector<Finding> findings;
    std::multiset<std::string> notes;   // the comments LibreOffice must show
  };
  const std::vector<Finding> second = {{"goods", "products", "Plainer."}, {"Role", std::nullopt, "Define the role."}};
  const std::vector<Case> cases = {
      // The comments part's end tag inside an XML comment and in CDATA.
      {"end-tag-as-text", edited(base->bytes,
                                 [](Package& p) {
                                   std::string& c = data_of(p, "word/comments.xml");
                                   after_root_tag(c, "<w:comments", "<!-- </w:comments> -->");
                                   c.insert(c.find("Defined term."), "<![CDATA[</w:comments>]]>");
                                 }),
       second, {"</w:comments>Defined term.", "Full name?", "Plainer.", "Define the role."}},
      // The comments part under another name, found through its relationship.
      {"renamed-part", edited(base->bytes,
                              [](Package& p) {
                                for (Part& part : p.parts) {
                                  if (part.name == "word/comments.xml") part.name = "word/comments1.xml";
                                }
                                std::string& t = data_of(p, "[Content_Types].xml");
                                t.replace(t.find("/word/comments.xml"), 18, "/word/comments1.xml");
                                std::string& r = data_of(p, "word/_rels/document.xml.rels");
                                r.replace(r.find("\"comments.xml\""), 14, "\"comments1.xml\"");
                              }),
       second, {"Defined term.", "Full name?", "Plainer.", "Define the role."}},
      // The relationship type and the part name only inside XML comments.
      {"registration-as-text", edited(input_,
                                      [&](Package& p) {
                                        after_root_tag(data_of(p, "word/_rels/document.xml.rels"), "<Relationships",
                                                       "<!-- " + rel_type + " -->");
                                        after_root_tag(data_of(p, "[Content_Types].xml"), "<Types",
                                                       "<!-- /word/comments.xml -->");
                                      }),
       first, {"Defined term.", "Full name?"}},
  };

  std::vector<fs::path> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = extract(c.input);
    ASSERT_TRUE(t) << t.error().render();
    auto r = apply_tracked_changes(c.input, diagnostics(*t, c.findings), options());
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(r->applied + r->commented, 2u);
    auto pkg = Package::read(r->bytes);
    ASSERT_TRUE(pkg);
    const bool renamed = c.name == "renamed-part";
    EXPECT_EQ(std::ranges::count(pkg->parts, std::string("word/comments.xml"), &Part::name), renamed ? 0 : 1);
    files.push_back(dir_ / (c.name + ".docx"));
    spill(files.back(), r->bytes);
  }
  soffice("fodt", files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path fodt = dir_ / (c.name + ".fodt");
    ASSERT_TRUE(fs::exists(fodt)) << "LibreOffice could not read " << c.name << ".docx: " << slurp(log_);
    std::multiset<std::string> notes;
    for (const Annotation& a : read_odf(fodt).annotations) {
      EXPECT_TRUE(a.has_end) << a.text;
      EXPECT_EQ(a.creator, "Ann Lee") << a.text;
      notes.insert(a.text);
    }
    EXPECT_EQ(notes, c.notes);
  }

  // A document type declaration in the comments part is refused.
  const std::string doctype = edited(base->bytes, [](Package& p) {
    std::string& c = data_of(p, "word/comments.xml");
    c.insert(c.find("<w:comments"), "<!DOCTYPE w:comments [<!ENTITY e \"x\">]>");
  });
  auto doctype_text = extract(doctype);
  ASSERT_TRUE(doctype_text);
  auto refused = apply_tracked_changes(doctype, diagnostics(*doctype_text, second), options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(),
            "malformed document.xml: word/comments.xml: document type declarations are not allowed (line 2, column "
            "22)");
}

}  // namespace
}  // namespace brevix::docx
