#include "brevix/app/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_util.h"

namespace brevix::app {
namespace {

namespace fs = std::filesystem;

using brevix::testing::slurp;

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

WritePolicy within(const std::string& root) {
  WritePolicy p;
  p.within = root;
  return p;
}

WritePolicy replacing_links() {
  WritePolicy p;
  p.replace_link = true;
  return p;
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brevix-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tree");
    fs::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "outside" / "target.txt") << "outside";
    std::ofstream(dir_ / "tree" / "file.txt") << "inside";
    root_ = fs::canonical(dir_ / "tree").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string root_;
};

// Where a write lands for each policy, and what it leaves alone.
TEST_F(Files, WritePoliciesForLinks) {
  const fs::path link = dir_ / "tree" / "link.txt";
  fs::create_symlink(dir_ / "outside" / "target.txt", link);

  // By default a link is written through and stays a link.
  ASSERT_TRUE(write_file_atomic(link.string(), "through"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(dir_ / "outside" / "target.txt"), "through");

  // Inside a scanned folder, a link leading out of it is refused.
  auto refused = write_file_atomic(link.string(), "nope", within(root_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot write " + link.string() + ": it lies outside " + root_ +
                                 "; brevix writes only inside the folder it scans");
  EXPECT_EQ(slurp(dir_ / "outside" / "target.txt"), "through");
  // A plain file inside it is written.
  ASSERT_TRUE(write_file_atomic((dir_ / "tree" / "file.txt").string(), "new", within(root_)));
  EXPECT_EQ(slurp(dir_ / "tree" / "file.txt"), "new");

  // refuse_link writes nothing, neither through the link nor over it.
  WritePolicy refusing;
  refusing.refuse_link = true;
  auto left = write_file_atomic(link.string(), "nope", refusing);
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error(), "cannot write " + link.string() +
                              ": it is a symbolic link, which is never written through; fix the file it leads to");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(dir_ / "outside" / "target.txt"), "through");

  // replace_link puts the file where the link was; the target is untouched.
  ASSERT_TRUE(write_file_atomic(link.string(), "own", replacing_links()));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "own");
  EXPECT_EQ(slurp(dir_ / "outside" / "target.txt"), "through");

  // No temporary file is left beside them.
  EXPECT_EQ(names(dir_ / "tree"), (std::vector<std::string>{"file.txt", "link.txt"}));
  EXPECT_EQ(names(dir_ / "outside"), (std::vector<std::string>{"target.txt"}));
}

// A replaced file keeps its permissions and owner; a file the user may not
// write is left alone.
TEST_F(Files, ReplacedFileKeepsModeAndOwnerOrIsLeftAlone) {
  const fs::path file = dir_ / "tree" / "file.txt";
  ::chmod(file.c_str(), 0640);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_file_atomic(file.string(), "replaced"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(file), "replaced");
  } else {
    ::chmod(file.c_str(), 0444);
    auto refused = write_file_atomic(file.string(), "replaced");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "cannot write " + file.string() + ": Permission denied (the file is not writable; it was left as it is)");
    EXPECT_EQ(slurp(file), "inside");
  }
  EXPECT_EQ(names(dir_ / "tree"), (std::vector<std::string>{"file.txt"}));
}

// A scanned file is read only when it really lies in the scanned folder and
// is a regular file; a FIFO is refused at once rather than waited on.
TEST_F(Files, ReadWithinTheScannedFolder) {
  const fs::path link = dir_ / "tree" / "link.txt";
  fs::create_symlink(dir_ / "outside" / "target.txt", link);
  const fs::path fifo = dir_ / "tree" / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  auto inside = read_file_within((dir_ / "tree" / "file.txt").string(), root_);
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside, "inside");
  auto out = read_file_within(link.string(), root_);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cannot read " + link.string() + ": its real path lies outside " + root_);
  auto pipe = read_file_within(fifo.string(), root_);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "cannot read " + fifo.string() + ": not a regular file");
}

}  // namespace
}  // namespace brevix::app
