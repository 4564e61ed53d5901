// The DOCX commands as the page calls them: argument errors, error strings,
// the naming and placement of the output, and the input left untouched.
#include <gtest/gtest.h>

#include "file_util.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "brevix/app/commands.h"
#include "brevix/docx/package.h"
#include "zip_util.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using brevix::testing::slurp;
using brevix::testing::spill;


class DocxCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brevix-docx-cmd-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    docx_ = docx::testing::make_docx(docx::testing::document_xml(
        "<w:p><w:r><w:t>The parties agree.</w:t></w:r></w:p>"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandResult call(std::string_view name, const json& args) {
    auto r = handle(name, args);
    EXPECT_TRUE(r.has_value()) << name;
    return r ? *r : CommandResult(std::unexpected(std::string("unhandled")));
  }

  fs::path dir_;
  std::string docx_;
};

TEST_F(DocxCommands, ArgumentErrorsNameTheArgumentAndTheCommand) {
  const std::tuple<const char*, json, std::string> cases[] = {
      {"extract_docx", json::object(),
       "invalid args `path` for command `extract_docx`: command extract_docx missing required key path"},
      {"extract_docx", {{"path", 3}},
       "invalid args `path` for command `extract_docx`: invalid type: number, expected a string"},
      {"apply_docx_fixes", {{"path", nullptr}},
       "invalid args `path` for command `apply_docx_fixes`: command apply_docx_fixes missing required key path"},
      {"apply_docx_fixes", {{"path", "x.docx"}, {"author", 7}},
       "invalid args `author` for command `apply_docx_fixes`: invalid type: number, expected a string"},
      {"apply_docx_fixes", {{"path", "x.docx"}, {"options", {{"markdown", "yes"}}}},
       "invalid args `options` for command `apply_docx_fixes`: markdown: invalid type: string \"yes\", expected "
       "a boolean"},
  };
  for (const auto& [name, args, message] : cases) {
    auto r = call(name, args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error(), message);
  }
  EXPECT_FALSE(handle("extract_docs", json::object()).has_value());
}

TEST_F(DocxCommands, ReadAndFormatErrors) {
  const std::string missing = (dir_ / "nope.docx").string();
  spill(dir_ / "notes.docx", "just text\n");
  const std::string text = (dir_ / "notes.docx").string();
  const std::pair<std::string, std::string> cases[] = {
      {missing, "failed to read " + missing + ": No such file or directory"},
      {dir_.string(), "failed to read " + dir_.string() + ": Is a directory"},
      {text, "not a valid .docx (zip) file: Not a zip archive"},
  };
  for (const auto& [path, message] : cases) {
    for (const char* command : {"extract_docx", "apply_docx_fixes"}) {
      auto r = call(command, {{"path", path}});
      ASSERT_FALSE(r) << command << " " << path;
      EXPECT_EQ(r.error(), message) << command;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "notes.tracked.docx"));
  auto no_body = docx::testing::make_zip({{"[Content_Types].xml", docx::testing::kContentTypes}});
  spill(dir_ / "empty.docx", no_body);
  auto r = call("apply_docx_fixes", {{"path", (dir_ / "empty.docx").string()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not a Word document: missing word/document.xml");
}

TEST_F(DocxCommands, ExtractAnswersWithTheTextAsAJsonString) {
  spill(dir_ / "a.docx", docx_);
  auto r = call("extract_docx", {{"path", (dir_ / "a.docx").string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "\"The parties agree.\\n\\n\"");
}

TEST_F(DocxCommands, OutputIsNamedAfterTheStemBesideTheInput) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.docx", "report.tracked.docx"},
      {"contract", "contract.tracked.docx"},
      {".docx", ".docx.tracked.docx"},
      {"v1.2.docx", "v1.2.tracked.docx"},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    spill(dir_ / input, docx_);
    auto r = call("apply_docx_fixes", {{"path", (dir_ / input).string()}, {"author", nullptr}});
    ASSERT_TRUE(r) << r.error();
    const std::string expected = (dir_ / output).string();
    EXPECT_EQ(json::parse(*r), (json{{"applied", 0}, {"skipped", 0}, {"outputPath", expected}, {"commented", 0}}));
    // Key order is fixed.
    EXPECT_EQ(r->substr(0, 11), "{\"applied\":");
    // The text has no findings: the copy is the input, byte for byte.
    EXPECT_EQ(slurp(expected), docx_);
    EXPECT_EQ(slurp(dir_ / input), docx_);
  }
  EXPECT_EQ(docx_output_path("/a/b/"), "/a/b/document.tracked.docx");
  EXPECT_EQ(docx_output_path("bad\xFF.docx"), "document.tracked.docx");
}

TEST_F(DocxCommands, ABareFileNameIsWrittenInTheWorkingDirectory) {
  spill(dir_ / "memo.docx", docx_);
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  auto r = call("apply_docx_fixes", {{"path", "memo.docx"}});
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::parse(*r)["outputPath"], "memo.tracked.docx");
  EXPECT_EQ(slurp(dir_ / "memo.tracked.docx"), docx_);
}

TEST_F(DocxCommands, ASecondRunReplacesTheOutputAndLeavesTheInput) {
  const fs::path input = dir_ / "report.docx";
  spill(input, docx_);
  spill(dir_ / "report.tracked.docx", "stale");
  for (int run = 0; run < 2; ++run) {
    auto r = call("apply_docx_fixes", {{"path", input.string()}, {"author", "Ann"}, {"options", nullptr}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(slurp(dir_ / "report.tracked.docx"), docx_);
  }
  EXPECT_EQ(slurp(input), docx_);
  // No temporary file is left behind.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

TEST_F(DocxCommands, AWriteFailureNamesTheOutput) {
  spill(dir_ / "report.docx", docx_);
  fs::create_directory(dir_ / "report.tracked.docx");
  fs::create_directory(dir_ / "report.tracked.docx" / "keep");
  auto r = call("apply_docx_fixes", {{"path", (dir_ / "report.docx").string()}});
  ASSERT_FALSE(r);
  const std::string output = (dir_ / "report.tracked.docx").string();
  EXPECT_EQ(r.error(), "failed to write " + output + ": Is a directory");
}

// The lint answer given in pieces: the same bytes as the whole answer, its
// size known before the first piece, the excerpts made from the text.
TEST(LintAnswer, InPiecesIsTheWholeAnswer) {
  const std::pair<const char*, std::string> cases[] = {
      {"no findings", ""},
      {"a few", "Moreover, it is crucial; we delve.\n\nIt is important to note that we agree."},
      {"many on one long line", std::string(30000, ';')},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const json args = {{"text", text}};
    auto whole = handle("lint", args);
    ASSERT_TRUE(whole && *whole);
    auto streamed = handle_streamed("lint", args);
    ASSERT_TRUE(streamed && *streamed);
    Answer& answer = **streamed;
    EXPECT_EQ(answer.size(), (*whole)->size());
    std::string joined;
    std::size_t pieces = 0;
    for (std::string piece; answer.next(piece); piece.clear()) {
      joined += piece;
      ++pieces;
    }
    EXPECT_EQ(joined, **whole);
    if (text.size() > 1000) {
      EXPECT_GT(pieces, 10u);
    }
  }
}

// Under the page's policy a flood of one rule is cut at the command line's
// cap and the rest counted; the stats and the score are those of all of them.
TEST(LintAnswer, CappedListsAsTheCommandLineDoes) {
  const json args = {{"text", std::string(12000, ';')}};
  auto all = handle("lint", args);
  ASSERT_TRUE(all && *all);
  auto capped = handle_streamed("lint", args, CommandPolicy{.cap_findings = true});
  ASSERT_TRUE(capped && *capped);
  const json full = json::parse(**all);
  const json cut = json::parse(std::move(**capped).str());
  ASSERT_EQ(full["diagnostics"].size(), 12000u);
  ASSERT_EQ(cut["diagnostics"].size(), 10000u);
  EXPECT_EQ(cut["omitted"], json::parse(R"([{"ruleId":"core/no-semicolons","count":2000}])"));
  EXPECT_EQ(cut["stats"], full["stats"]);
  for (std::size_t i = 0; i < 10000; i += 999) EXPECT_EQ(cut["diagnostics"][i], full["diagnostics"][i]);
  // A text within the cap is answered as without it.
  const json few = {{"text", "Moreover; it is crucial."}};
  auto plain = handle("lint", few);
  auto under = handle_streamed("lint", few, CommandPolicy{.cap_findings = true});
  ASSERT_TRUE(plain && *plain && under && *under);
  EXPECT_EQ(std::move(**under).str(), **plain);
}

}  // namespace
}  // namespace brevix::app
