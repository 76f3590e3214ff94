// RemoveTree over real trees: nested entries, read-only files and
// directories, links to the outside that must not be followed, names that
// cannot be converted, and the non-recursive and missing cases.
#include "sfx/remove_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/failure_trap.h"
#include "tests/support/scratch_dir.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

WideString Path(const std::string& path) { return WideString::FromNarrow(path.c_str()); }

class RemoveTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    tree = dir / "tree";
    mkdir(tree.c_str(), 0700);
  }
  ScratchDir dir;
  std::string tree;
};

}  // namespace

TEST_F(RemoveTreeTest, NestedTreeWithReadOnlyEntries) {
  mkdir((tree + "/sub").c_str(), 0700);
  mkdir((tree + "/sub/deeper").c_str(), 0700);
  WriteTextFile(tree + "/a.txt", "a");
  WriteTextFile(tree + "/sub/b.txt", "b");
  WriteTextFile(tree + "/sub/deeper/c.txt", "c");
  WriteTextFile(tree + "/sub/readonly.txt", "r");
  chmod((tree + "/sub/readonly.txt").c_str(), 0444);
  // A directory without write permission, holding a read-only file.
  mkdir((tree + "/locked").c_str(), 0700);
  WriteTextFile(tree + "/locked/inner.txt", "i");
  chmod((tree + "/locked/inner.txt").c_str(), 0400);
  chmod((tree + "/locked").c_str(), 0500);
  RemoveTree(Path(tree), true);
  EXPECT_FALSE(Exists(tree));
}

TEST_F(RemoveTreeTest, LinksAreRemovedNeverFollowed) {
  std::string outside = dir / "outside";
  mkdir(outside.c_str(), 0700);
  mkdir((outside + "/keep").c_str(), 0700);
  WriteTextFile(outside + "/precious.txt", "p");
  WriteTextFile(outside + "/keep/also.txt", "q");
  mkdir((tree + "/sub").c_str(), 0700);
  symlink(outside.c_str(), (tree + "/dirlink").c_str());
  symlink((outside + "/precious.txt").c_str(), (tree + "/sub/filelink").c_str());
  symlink((dir / "nowhere").c_str(), (tree + "/dangling").c_str());
  RemoveTree(Path(tree), true);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadTextFile(outside + "/precious.txt"), "p");
  EXPECT_EQ(ReadTextFile(outside + "/keep/also.txt"), "q");
}

TEST_F(RemoveTreeTest, TrailingBackslashAndPathForms) {
  WriteTextFile(tree + "/a.txt", "a");
  RemoveTree(Path(tree + "\\"), true);
  EXPECT_FALSE(Exists(tree));
  // The system's own form: backslash separators.
  std::string other = dir / "other";
  mkdir(other.c_str(), 0700);
  mkdir((other + "/s").c_str(), 0700);
  WriteTextFile(other + "/s/x", "x");
  RemoveTree(Path(dir.path + "\\other"), true);
  EXPECT_FALSE(Exists(other));
}

TEST_F(RemoveTreeTest, NonRecursiveAndMissing) {
  WriteTextFile(tree + "/a.txt", "a");
  RemoveTree(Path(tree), false);
  EXPECT_TRUE(Exists(tree + "/a.txt"));  // only an empty directory goes
  std::string empty = dir / "empty";
  mkdir(empty.c_str(), 0700);
  RemoveTree(Path(empty), false);
  EXPECT_FALSE(Exists(empty));
  EXPECT_FALSE(EndsInFailure([&] { RemoveTree(Path(dir / "missing"), true); }));
}

TEST_F(RemoveTreeTest, UnconvertibleNamesArePassedOver) {
  std::string bad = tree +
                    "/bad\xFF"
                    "name";
  WriteTextFile(bad, "x");
  WriteTextFile(tree + "/good.txt", "g");
  EXPECT_FALSE(EndsInFailure([&] { RemoveTree(Path(tree), true); }));
  EXPECT_FALSE(Exists(tree + "/good.txt"));
  EXPECT_TRUE(Exists(bad));  // left, and so is the directory
}

// The directory is reached through a parent that is a link: the walk
// passes over "." and "..", so the link, the real parent and what else it
// holds (an empty directory, which a removal would take) all stay.
TEST_F(RemoveTreeTest, ParentThatIsALinkStays) {
  std::string real = dir / "real";
  mkdir(real.c_str(), 0700);
  mkdir((real + "/empty-sibling").c_str(), 0700);
  std::string link = dir / "link";
  symlink(real.c_str(), link.c_str());
  mkdir((real + "/cab").c_str(), 0700);
  mkdir((real + "/cab/sub").c_str(), 0700);
  WriteTextFile(real + "/cab/sub/a.txt", "a");
  RemoveTree(Path(link + "\\cab"), true);
  EXPECT_FALSE(Exists(real + "/cab"));
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(Exists(real + "/empty-sibling"));
}
