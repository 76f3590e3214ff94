// The stub's extract callback writing real archives (made by the archive
// writer) into a directory, and CreateDirectoryPath.
#include "extract/disk_extract_callback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/archive_handler.h"
#include "extract/directory_path.h"
#include "tests/extract/extract_test_support.h"
#include "tests/extract/replacing_handler.h"
#include "tests/support/failure_trap.h"
#include "tests/support/file_time.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_bytes.h"
#include "tests/support/writer_items.h"
#include "tools/writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {

// It is not a multiple of 10, so a file time rounded to whole microseconds would already compare
// unequal to it.
const uint64_t StoredTime = 0x01D9A1B2C3D4E5F6ull;  // 2023, with 100 ns digits
// Given to the callback as the time for items that store none; top.bin is the item that shows it.
const plat::FileTime DefaultTime = {0x89ABCDE0u, 0x01D00000u};

// lstat looks at the entry itself, so a symbolic link left at an output path would report its own
// time and not that of its target. A path that does not exist gives 0, which matches neither time
// used here.
uint64_t FileTimeOf(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? FileTimeOf(info) : 0;
}

// A file that cannot be opened also reads as an empty string, so an expected "" proves nothing
// about existence; the directory listing has to show that.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh directory with an output directory "out" inside it.
class ExtractToDisk : public ::testing::Test {
 protected:
  // Runs before each test, so the tables are filled before the first archive is written or opened,
  // and every test starts with an empty output directory.
  void SetUp() override {
    StubTablesInit();
    root = scratch.path;
    out = root / "out";
    fs::create_directory(out);
  }

  // Opens the archive and extracts everything (testMode 0) into out.
  // Returns whether the run ended in failure; messages collects what the
  // item boxes said.
  bool Extract(const ArchiveContents& contents, int32_t testMode = 0, ArchiveHandler* useHandler = nullptr) {
    handler = useHandler ? useHandler : new ArchiveHandler;  // abandoned like the stub's, by design
    // Nothing here deletes the three objects. Tests that call Extract in a loop just replace the
    // pointers, which therefore belong to the latest call only.
    image = new MemoryImage(WriteArchive(contents));
    callback = new DiskExtractCallback;
    // Capturing starts just before the run and stops right after the trap returns, also when the
    // run failed, so messages holds the text of this call alone.
    testing::internal::CaptureStderr();
    // The order matters: the archive must be open before the callback is given the handler, and
    // the callback must be initialised before items reach it. All three calls are inside the trap,
    // so a failure while opening counts as a failed run too.
    bool failed = EndsInFailure([&] {
      handler->Open(image, nullptr, nullptr);
      callback->Init(handler, WideString::FromNarrow(out.c_str()), WideString((const uint16_t*)u"Default"),
                     &DefaultTime, 0);
      handler->ExtractAll(testMode, callback);
    });
    messages = testing::internal::GetCapturedStderr();
    return failed;
  }

  // Paths are relative to dir, directories end in "/", and the names are sorted because directory
  // iteration has no fixed order. Tests can thus compare the whole tree at once, which also
  // catches entries nobody expected.
  std::vector<std::string> Listing(const fs::path& dir) const {
    std::vector<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir scratch;
  fs::path root, out;
  ArchiveHandler* handler = nullptr;
  MemoryImage* image = nullptr;
  DiskExtractCallback* callback = nullptr;
  std::string messages;
};

}  // namespace

// Items are carried out in archive order, which the anti items rely on: gone.txt and emptydir are
// first created and then removed by the later item of the same path. Attributes 0x21 and 0x20
// differ in bit 0x01 alone, and only the file with that bit may lose its owner write permission.
TEST_F(ExtractToDisk, WritesTreeWithTimesAndAttributes) {
  ArchiveContents contents;
  contents.items = {
      WithTime(FileEntry("dir/sub/a.txt", Bytes("alpha")), StoredTime, 0x20),
      WithTime(DirectoryEntry("dir\\sub2"), StoredTime + 1, 0x10),
      WithTime(FileEntry("top.bin", Bytes("no time, no attributes")), std::nullopt, std::nullopt),
      WithTime(FileEntry("ro.txt", Bytes("read only")), StoredTime, 0x21),
      WithTime(EmptyFileEntry("dir/empty"), StoredTime, 0x20),
      WithTime(FileEntry("gone.txt", Bytes("removed later")), StoredTime, 0x20),
      AntiEntry("gone.txt", false),
      WithTime(DirectoryEntry("emptydir"), StoredTime, 0x10),
      AntiEntry("emptydir", true),
  };
  ASSERT_FALSE(Extract(contents)) << messages;
  EXPECT_EQ(messages, "");
  // Neither gone.txt nor emptydir/ is left, and the path stored as dir\sub2 has become a directory
  // inside dir.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"dir/", "dir/empty", "dir/sub/", "dir/sub/a.txt", "dir/sub2/",
                                                    "ro.txt", "top.bin"}));
  EXPECT_EQ(Contents(out / "dir/sub/a.txt"), "alpha");
  EXPECT_EQ(FileTimeOf(out / "dir/sub/a.txt"), StoredTime);
  EXPECT_EQ(Contents(out / "top.bin"), "no time, no attributes");
  // The two halves join to 0x01D0000089ABCDE0.
  EXPECT_EQ(FileTimeOf(out / "top.bin"), ((uint64_t)DefaultTime.high << 32) | DefaultTime.low);
  EXPECT_EQ(Contents(out / "dir/empty"), "");
  EXPECT_TRUE(access((out / "top.bin").c_str(), W_OK) == 0 || geteuid() == 0);
  // The mode bits are read instead of calling access, because access would grant root writing even
  // to a read-only file.
  EXPECT_EQ(fs::status(out / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(fs::status(out / "dir/sub/a.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(ExtractToDisk, MakesEachDirectoryOnceAndAgainAfterItWasRemoved) {
  // Files of one directory apart from each other, as the packer orders them
  // by content; a directory item that comes after its files and keeps
  // their directory; and an anti directory that removes an emptied
  // directory, which a later file needs again.
  ArchiveContents contents;
  contents.items = {
      WithTime(FileEntry("a/b/one.txt", Bytes("1")), StoredTime, 0x20),
      WithTime(FileEntry("c/two.txt", Bytes("2")), StoredTime, 0x20),
      WithTime(FileEntry("a/b/three.txt", Bytes("3")), StoredTime, 0x20),
      WithTime(DirectoryEntry("a/b"), StoredTime, 0x10),
      WithTime(DirectoryEntry("e/f"), StoredTime, 0x10),
      AntiEntry("e/f", true),
      WithTime(FileEntry("e/f/again.txt", Bytes("4")), StoredTime, 0x20),
      // Empty parts, between separators and at the end of a directory's
      // path, name the directory before them.
      WithTime(FileEntry("g//h.txt", Bytes("5")), StoredTime, 0x20),
      WithTime(DirectoryEntry("i\\j\\"), StoredTime, 0x10),
      WithTime(FileEntry("i/j/k.txt", Bytes("6")), StoredTime, 0x20),
  };
  // If e/f were still taken as present after its anti item, e/f/again.txt would have no directory
  // to go into and the run would fail here.
  ASSERT_FALSE(Extract(contents)) << messages;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a/", "a/b/", "a/b/one.txt", "a/b/three.txt", "c/", "c/two.txt",
                                                    "e/", "e/f/", "e/f/again.txt", "g/", "g/h.txt", "i/", "i/j/",
                                                    "i/j/k.txt"}));
  EXPECT_EQ(Contents(out / "a/b/three.txt"), "3");
  EXPECT_EQ(Contents(out / "e/f/again.txt"), "4");
}

TEST_F(ExtractToDisk, ReplacesAReadOnlyFileAtAnOutputPath) {
  ArchiveContents contents;
  // The first item leaves a read-only file at the path before the second one arrives, so the
  // replacement has to cope with a file made in the same run.
  contents.items = {WithTime(FileEntry("same.txt", Bytes("first, read-only")), StoredTime, 0x21),
                    WithTime(FileEntry("same.txt", Bytes("second")), StoredTime, 0x20)};
  ASSERT_FALSE(Extract(contents)) << messages;
  EXPECT_EQ(Contents(out / "same.txt"), "second");
  // The new file must have the second item's attributes and not inherit the read-only mode of the
  // file it replaced.
  EXPECT_EQ(fs::status(out / "same.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(ExtractToDisk, ReplacesEntriesThatWereThereBefore) {
  // A file, a link to a file outside (which must stay as it was), a link
  // to nothing and a read-only file, each where an item goes.
  fs::path outside = root / "outside.txt";
  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // the extraction starts.
  std::ofstream(outside) << "outside";
  // With the old text longer than the new, a file overwritten without being cut would keep a tail
  // and fail the comparison.
  std::ofstream(out / "plain.txt") << "old contents, longer than the new";
  fs::create_symlink(outside, out / "link.txt");
  fs::create_symlink(root / "nothing", out / "dangling.txt");
  std::ofstream(out / "ro.txt") << "old";
  fs::permissions(out / "ro.txt", fs::perms::owner_read);
  ArchiveContents contents;
  for (const char* name : {"plain.txt", "link.txt", "dangling.txt", "ro.txt"})
    contents.items.push_back(WithTime(FileEntry(name, Bytes(std::string("new ") + name)), StoredTime, 0x20));
  ASSERT_FALSE(Extract(contents)) << messages;
  for (const char* name : {"plain.txt", "link.txt", "dangling.txt", "ro.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::is_symlink(out / name));
    EXPECT_EQ(Contents(out / name), std::string("new ") + name);
    EXPECT_EQ(FileTimeOf(out / name), StoredTime);
  }
  // Writing through the links instead of replacing them would have changed outside.txt and created
  // the file "nothing" in root. These two checks catch that even if the names in out look right.
  EXPECT_EQ(Contents(outside), "outside");
  EXPECT_FALSE(fs::exists(root / "nothing"));
}

TEST_F(ExtractToDisk, TestModeWritesNothing) {
  ArchiveContents contents;
  // One item of each sort, since a file and a directory could each leave something behind in out.
  contents.items = {FileEntry("dir/a.txt", Bytes("alpha")), DirectoryEntry("d")};
  ASSERT_FALSE(Extract(contents, 1)) << messages;
  EXPECT_TRUE(fs::is_empty(out));
}

// Nothing of an item whose path leaves the output directory is made, for
// files, directories and anti items alike; the item box comes first.
TEST_F(ExtractToDisk, RefusesPathsThatLeaveTheOutputDirectory) {
  // The groups are: steps above the output directory, also after entering a subdirectory
  // (a/../../evil.txt goes one level down and two up), absolute and server paths, drive letters
  // with and without a separator, a colon inside a name, wildcards, and a control character.
  const char* paths[] = {"../evil.txt", "a/../../evil.txt", "ok/../../evil", "/abs/evil", "\\\\server\\share\\evil",
                         "C:evil",      "C:\\evil",         "a:stream",      "bad*name",  "bad?name",
                         "ctl\x01name"};
  const WriterItemKind kinds[] = {WriterItemKind::File, WriterItemKind::Directory, WriterItemKind::AntiFile};
  for (const char* path : paths) {
    for (WriterItemKind kind : kinds) {
      SCOPED_TRACE(std::string(path) + " kind " + std::to_string((int)kind));
      ArchiveContents contents;
      WriterItem bad = kind == WriterItemKind::File        ? FileEntry(path, Bytes("evil"))
                       : kind == WriterItemKind::Directory ? DirectoryEntry(path)
                                                           : AntiEntry(path, false);
      // The good item comes first and must survive, which shows that the run got as far as the bad
      // item and stopped there.
      contents.items = {FileEntry("first.txt", Bytes("fine")), bad};
      EXPECT_TRUE(Extract(contents));
      std::string stored = path;
      // The box shows the path with backslashes, so "../evil.txt" is expected as "..\evil.txt".
      std::replace(stored.begin(), stored.end(), '/', '\\');
      EXPECT_EQ(messages, "Lorvat: Can not open output file\n" + stored + "\n");
      // The listing starts at root, one level above out, so that a file written by "../evil.txt"
      // would appear in it.
      EXPECT_EQ(Listing(root), (std::vector<std::string>{"out/", "out/first.txt"}));
      // The output directory is reused for the next combination. A leftover first.txt would
      // satisfy the listing even if that run wrote nothing.
      fs::remove(out / "first.txt");
    }
  }
}

TEST_F(ExtractToDisk, PropertiesOfAnotherTypeEndTheRunAndMissingOnesTakeTheDefaults) {
  ArchiveContents contents;
  contents.items = {DirectoryEntry("d"), WithTime(FileEntry("d/f.txt", Bytes("file")), StoredTime, 0x20)};
  // Each function fills in the answer for one property; this one leaves the value as it received
  // it, which stands for a property the archive lacks.
  void (*none)(PropertyValue&) = [](PropertyValue&) {};
  void (*number)(PropertyValue&) = [](PropertyValue& v) { v.SetUInt32(1); };
  void (*flag)(PropertyValue&) = [](PropertyValue& v) { v.SetBool(true); };
  struct Case {
    const char* label;
    uint32_t id;
    void (*answer)(PropertyValue&);
    bool fails;
    std::vector<std::string> listing;
  };
  const Case cases[] = {
      {"IsDirectory as a number", ItemPropertyId::IsDirectory, number, true, {}},
      {"IsAnti as a number", ItemPropertyId::IsAnti, number, true, {}},
      {"Attributes as a flag", ItemPropertyId::Attributes, flag, true, {}},
      {"LastWriteTime as a number", ItemPropertyId::LastWriteTime, number, true, {}},
      {"Path as a number", ItemPropertyId::Path, number, true, {}},
      // No IsDirectory: every item is a file, so d is made as a file and
      // d/f.txt cannot be created below it.
      {"no IsDirectory", ItemPropertyId::IsDirectory, none, true, {}},
      {"no IsAnti", ItemPropertyId::IsAnti, none, false, {"d/", "d/f.txt"}},
      {"no Attributes", ItemPropertyId::Attributes, none, false, {"d/", "d/f.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The handler is replaced for one property id per case, so a failure can be put down to that
    // property.
    EXPECT_EQ(Extract(contents, 0, new ReplacingHandler(c.id, c.answer)), c.fails);
    // The failing cases have an empty listing only as a filler: how much was written before the
    // failure is not compared.
    if (!c.fails) {
      EXPECT_EQ(Listing(out), c.listing);
    }
    fs::remove_all(out);
    fs::create_directory(out);
  }
}

TEST_F(ExtractToDisk, ItemFaultsEndTheRun) {
  struct Case {
    const char* label;
    ArchiveContents contents;
    const char* messages;
  };
  ArchiveContents emptyPath;
  emptyPath.items = {FileEntry("", Bytes("x"))};
  ArchiveContents badCrc;
  badCrc.items = {FileEntry("a.txt", Bytes("alpha")), FileEntry("b.txt", Bytes("beta"))};
  FolderOptions corrupting;
  // The byte is changed before packing, so the folder still unpacks to its full length. "beta"
  // comes out as "bet`", which no longer fits b.txt's CRC, while a.txt stays intact.
  corrupting.encoder = [](const std::vector<uint8_t>& unpacked) {
    std::vector<uint8_t> changed = unpacked;
    changed.back() ^= 1;  // b.txt's last byte
    return LzmaFolder(changed);
  };
  badCrc.folders = {corrupting};
  ArchiveContents fileUnderFile;
  // "a" is already a regular file when "a/b" needs it as a directory.
  fileUnderFile.items = {FileEntry("a", Bytes("file")), FileEntry("a/b", Bytes("below a file"))};
  ArchiveContents fileOverDirectory;
  // d/x keeps the directory d from being empty, so it cannot be removed to make room for the file
  // d.
  fileOverDirectory.items = {DirectoryEntry("d"), FileEntry("d/x", Bytes("x")), FileEntry("d", Bytes("file"))};
  // An empty path ends the run without any item box, hence the empty message.
  const Case cases[] = {
      {"empty path", emptyPath, ""},
      // Each item box names the item on its second line.
      {"CRC mismatch", badCrc, "Lorvat: CRC Failed\nb.txt\n"},
      {"file below a file", fileUnderFile, "Lorvat: Can not open output file\na\\b\n"},
      {"file over a directory", fileOverDirectory, "Lorvat: Can not delete output file\nd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(Extract(c.contents));
    EXPECT_EQ(messages, c.messages);
    // Each case starts with an empty directory, as names such as "a" and "d" would otherwise meet
    // what an earlier case left.
    fs::remove_all(out);
    fs::create_directory(out);
  }
}

TEST(CreateDirectoryPath, MakesMissingDirectoriesFromTheTopDown) {
  ScratchDir scratch;
  const std::string& root = scratch.path;
  struct Case {
    std::string path;
    bool result;
    const char* made;  // a directory that must exist afterwards, relative to root
  };
  // A regular file in the middle of a path, which no directory can be made below.
  std::ofstream(root + "/file") << "x";
  // The cases run in order in one directory: a\b already exists from the third case when it is
  // asked for again, and must still succeed. Both separators and a trailing one are covered.
  const Case cases[] = {
      {root, true, ""},
      {root + "\\", true, ""},
      {root + "\\a\\b\\c\\", true, "a/b/c"},
      {root + "/x/y", true, "x/y"},
      {root + "\\a\\b", true, "a/b"},
      {root + "\\file\\sub", false, nullptr},
      {"C:\\", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CreateDirectoryPath(c.path.c_str()), c.result);
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(root + "/" + c.made));
    }
  }
  // The drive path reports success without making anything. A directory literally named "C:" would
  // have appeared in the working directory.
  EXPECT_FALSE(fs::exists("C:"));
}
