/*
 * Tests glob matching, .gitignore rules and the collection of input files. The first two run
 * tables of plain strings, while the collection tests use a fixture that builds a small folder
 * tree before each test and deletes it afterwards. Results are compared relative to that tree, so
 * its location does not matter. The expected lists are ordered, so they also fix the order in
 * which files are returned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "inputs.h"

namespace brevix::cli {
namespace {

namespace fs = std::filesystem;

TEST(Glob, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"*.md", "a.md", true},
           {"*.md", "docs/a.md", false},
           {"**/*.md", "a.md", true},
           {"**/*.md", "docs/deep/a.md", true},
           {"docs/**", "docs/deep/a.md", true},
           {"docs/**/a.md", "docs/a.md", true},
           {"docs/**/a.md", "docs/x/y/a.md", true},
           {"docs/**/a.md", "other/a.md", false},
           {"a?.txt", "ab.txt", true},
           {"a?.txt", "a/.txt", false},
           {"[abc].txt", "b.txt", true},
           {"[!abc].txt", "b.txt", false},
           {"[a-c]*.md", "brief.md", true},
           {"\\*.md", "*.md", true},
           {"\\*.md", "a.md", false},
           {"build", "build", true},
           {"*", "", true},
       }) {
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
  }
}

TEST(GitIgnore, RulesNegationAnchorsAndDirectories) {
  GitIgnore g("", "# comment\n*.log\nbuild/\n/top.md\n!keep.log\ndocs/*.txt\n");
  struct Case {
    const char* path;
    bool dir;
    int result;
  };
  for (const Case& c : std::vector<Case>{
           {"x.log", false, 1},
           {"a/b/x.log", false, 1},
           {"keep.log", false, -1},
           {"build", true, 1},
           {"build", false, 0},  // only folders
           {"top.md", false, 1},
           {"sub/top.md", false, 0},  // anchored to the file's folder
           {"docs/a.txt", false, 1},
           {"docs/deep/a.txt", false, 0},
           {"readme.md", false, 0},
       }) {
    EXPECT_EQ(g.match(c.path, c.dir), c.result) << c.path;
  }
  // Paths are still given from the outer root, and the rules reach only what lies under "sub".
  GitIgnore nested("sub", "*.md\n");
  EXPECT_EQ(nested.match("sub/a.md", false), 1);
  EXPECT_EQ(nested.match("a.md", false), 0);
}

class CollectInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and remove_all clears
    // what an aborted run with the same id left behind.
    root_ = fs::temp_directory_path() / ("brevix-inputs-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* f : {"a.md", "b.txt", "c.docx", "d.rst", "notes/e.markdown", "notes/z.md",
                          ".hidden/f.md", "build/g.md", "notes/skip.md", ".git/HEAD", "~$c.docx"}) {
      fs::create_directories((root_ / f).parent_path());
      std::ofstream(root_ / f) << "x";
    }
    std::ofstream(root_ / ".gitignore") << "build/\nskip.md\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::vector<std::string> relative(const Inputs& inputs) {
    std::vector<std::string> out;
    for (const auto& f : inputs.files) out.push_back(fs::path(f.path).lexically_relative(root_).generic_string());
    return out;
  }

  fs::path root_;
};

TEST_F(CollectInputs, WalksFoldersSkippingHiddenIgnoredAndWordLockFiles) {
  auto files = collect_inputs({root_.string()}, {});
  ASSERT_TRUE(files) << files.error();
  // Missing here are d.rst, whose type a walk does not pick up, the hidden .hidden and .git
  // folders, build/ and skip.md from .gitignore, and the lock file ~$c.docx.
  EXPECT_EQ(relative(*files),
            (std::vector<std::string>{"a.md", "b.txt", "c.docx", "notes/e.markdown", "notes/z.md"}));
}

TEST_F(CollectInputs, GlobsChooseFilesAndNamedFilesAreKept) {
  auto files = collect_inputs({(root_ / "notes").string(), (root_ / "d.rst").string()},
                              {.globs = {"**/*.md"}});
  ASSERT_TRUE(files) << files.error();
  // A .gitignore in a parent folder of the walked one still applies.
  EXPECT_EQ(relative(*files), (std::vector<std::string>{"d.rst", "notes/z.md"}));
}

TEST_F(CollectInputs, MissingPathIsAnError) {
  auto files = collect_inputs({(root_ / "nope").string()}, {});
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "cannot read " + (root_ / "nope").string() + ": No such file or directory");
}

// Symbolic links in a scanned folder: those that stay inside are read, those
// that leave it are skipped with a notice unless the run follows them.
TEST_F(CollectInputs, LinksLeavingTheScannedFolderAreSkipped) {
  // This folder lies beside root_, not in it, so TearDown does not remove it and the test does so
  // at its end.
  const fs::path outside = root_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "x";
  fs::create_symlink(outside / "secret.txt", root_ / "notes" / "out.md");
  // A relative target is resolved from the link's own folder, so this leads to a.md inside the
  // tree. Both names are then expected in the list.
  fs::create_symlink("../a.md", root_ / "notes" / "in.md");
  // The temporary folder may itself be reached through a link, so the expected root is the
  // resolved path.
  const std::string real = fs::canonical(root_).string();

  auto files = collect_inputs({root_.string()}, {});
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(relative(*files), (std::vector<std::string>{"a.md", "b.txt", "c.docx", "notes/e.markdown",
                                                        "notes/in.md", "notes/z.md"}));
  for (const auto& f : files->files) EXPECT_EQ(f.root, real) << f.path;
  ASSERT_EQ(files->notices.size(), 1u);
  EXPECT_EQ(files->notices[0], "skipping " + (root_ / "notes" / "out.md").string() +
                                   ": a symbolic link to a file outside " + root_.string() +
                                   " (--follow-symlinks reads it)");

  auto followed = collect_inputs({root_.string()}, {.globs = {}, .follow_symlinks = true});
  ASSERT_TRUE(followed) << followed.error();
  // The six files from before plus notes/out.md.
  EXPECT_EQ(relative(*followed).size(), 7u);
  EXPECT_TRUE(followed->notices.empty());

  // Named explicitly, a link is read as given.
  auto named = collect_inputs({(root_ / "notes" / "out.md").string()}, {});
  ASSERT_TRUE(named) << named.error();
  ASSERT_EQ(named->files.size(), 1u);
  // A file named directly belongs to no scanned folder, so its root is empty.
  EXPECT_EQ(named->files[0].root, "");
  fs::remove_all(outside);
}

// An unreadable folder is an error of the run, or a notice when skipped.
// Root reads every folder, so this runs as an ordinary user only (the
// end-to-end case drops to one).
TEST_F(CollectInputs, UnreadableFolderIsAnErrorUnlessSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can read every folder";
  fs::create_directories(root_ / "locked");
  std::ofstream(root_ / "locked" / "x.md") << "x";
  ::chmod((root_ / "locked").c_str(), 0);
  // Access is given back right after the call and before the checks, because a failing ASSERT
  // leaves the test at once and TearDown could not empty a locked folder.
  auto files = collect_inputs({root_.string()}, {});
  ::chmod((root_ / "locked").c_str(), 0755);
  // The call as a whole succeeds; the unreadable folder is listed in `errors` beside the files
  // that were found.
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->errors.size(), 1u);
  EXPECT_EQ(files->errors[0].second, "cannot read " + (root_ / "locked").string() +
                                         ": Permission denied (--skip-unreadable lints the rest without it)");
  ::chmod((root_ / "locked").c_str(), 0);
  auto skipped = collect_inputs({root_.string()}, {.globs = {}, .follow_symlinks = false, .skip_unreadable = true});
  ::chmod((root_ / "locked").c_str(), 0755);
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_TRUE(skipped->errors.empty());
  EXPECT_EQ(skipped->notices, (std::vector<std::string>{"skipping " + (root_ / "locked").string() +
                                                        ": Permission denied"}));
}

}  // namespace
}  // namespace brevix::cli
