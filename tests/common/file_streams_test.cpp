// File objects, streams and the finder over real files: short reads and
// seeks end the run, reopening unregisters the old handle, failed opens
// still register, read-only files cannot be created over.
#include "common/file_streams.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/file_finder.h"
#include "common/handle_registry.h"
#include "tests/support/failure_trap.h"
#include "tests/support/file_time.h"
#include "tests/support/scratch_dir.h"

namespace {

class FileStreamsTest : public testing::Test {
 protected:
  void SetUp() override {
    HandleRegistryInit();
    image = dir / "image.bin";
    WriteTextFile(image, "0123456789abcdef");  // 16 bytes
  }
  void TearDown() override { HandleRegistryInit(); }
  ScratchDir dir;
  std::string image;
};

}  // namespace

TEST_F(FileStreamsTest, ReadsAndShortReads) {
  InFileStream stream;
  ASSERT_TRUE(stream.Open(image.c_str()));
  char buffer[16] = {};
  uint32_t position = 99;
  EXPECT_FALSE(EndsInFailure([&] { stream.Seek(10, plat::SeekBegin, &position); }));
  EXPECT_EQ(position, 10u);
  EXPECT_FALSE(EndsInFailure([&] { stream.Read(buffer, 0); }));
  EXPECT_FALSE(EndsInFailure([&] { EXPECT_EQ(stream.ReadPart(buffer, 0), 0u); }));
  // 10 bytes asked when 6 remain: both reads end the run.
  EXPECT_TRUE(EndsInFailure([&] { stream.Read(buffer, 10); }));
  stream.Seek(10, plat::SeekBegin, nullptr);
  EXPECT_TRUE(EndsInFailure([&] { stream.ReadPart(buffer, 10); }));
  stream.Seek(10, plat::SeekBegin, nullptr);
  EXPECT_FALSE(EndsInFailure([&] { EXPECT_EQ(stream.ReadPart(buffer, 6), 6u); }));
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST_F(FileStreamsTest, Seeks) {
  InFileStream stream;
  ASSERT_TRUE(stream.Open(image.c_str()));
  struct Case {
    int32_t offset;
    uint32_t origin;
    bool fails;
    uint32_t position;  // after the seek, when it does not fail
  } cases[] = {
      {4, plat::SeekBegin, false, 4},     {0, plat::SeekCurrent, false, 4},  // reports without moving
      {3, plat::SeekCurrent, false, 7},   {-2, plat::SeekEnd, false, 14},     {0, plat::SeekEnd, false, 16},
      {100, plat::SeekBegin, false, 100},  // past the end is a position
      {-1, plat::SeekBegin, true, 0},     {-200, plat::SeekCurrent, true, 0}, {0, 3, true, 0},
      {0, 0xFFFFFFFFu, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Seek(" << c.offset << ", " << c.origin << ")");
    uint32_t position = 12345;
    bool failed = EndsInFailure([&] { stream.Seek(c.offset, c.origin, &position); });
    EXPECT_EQ(failed, c.fails);
    if (!c.fails) {
      EXPECT_EQ(position, c.position);
    }
  }
}

TEST_F(FileStreamsTest, OpenRegistersAndReopenUnregisters) {
  InFile file;
  EXPECT_TRUE(file.Close());  // closed: no call, true
  EXPECT_EQ(RegisteredHandleCount(), 0u);
  ASSERT_TRUE(file.Open(image.c_str()));
  plat::Handle first = file.GetHandle();
  ASSERT_EQ(RegisteredHandleCount(), 1u);
  ASSERT_TRUE(file.Open(image.c_str()));
  ASSERT_EQ(RegisteredHandleCount(), 1u);  // the first handle left the list
  EXPECT_EQ(RegisteredHandle(0), file.GetHandle());
  (void)first;
  // A failed open registers its invalid handle and leaves the file closed.
  EXPECT_FALSE(file.Open((dir / "missing").c_str()));
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(RegisteredHandleCount(), 1u);
  EXPECT_EQ(RegisteredHandle(0), plat::InvalidHandle);
  {
    InFile scoped;
    scoped.Open(image.c_str());
    EXPECT_EQ(RegisteredHandleCount(), 2u);
  }
  EXPECT_EQ(RegisteredHandleCount(), 1u);  // the destructor closed it
}

TEST_F(FileStreamsTest, OutFileStreamWritesAndSetsTime) {
  std::string name = dir / "out.bin";
  OutFileStream out;
  ASSERT_TRUE(out.Create(name.c_str()));
  uint32_t processed = 0;
  EXPECT_FALSE(EndsInFailure([&] { out.Write("hello", 5, &processed); }));
  EXPECT_EQ(processed, 5u);
  // 2001-01-01 00:00:00 UTC, 978307200 s after 1970.
  uint64_t ticks = FileTimeFromUnix(978307200);
  plat::FileTime time = {(uint32_t)ticks, (uint32_t)(ticks >> 32)};
  EXPECT_TRUE(out.file.SetLastWriteTime(&time));
  out.file.Close();
  EXPECT_EQ(ReadTextFile(name), "hello");
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 978307200);

  // Create replaces an existing file, but not a read-only one.
  OutFileStream again;
  ASSERT_TRUE(again.Create(name.c_str()));
  again.file.Close();
  EXPECT_EQ(ReadTextFile(name), "");
  chmod(name.c_str(), 0444);
  OutFileStream readOnly;
  EXPECT_FALSE(readOnly.Create(name.c_str()));
  EXPECT_TRUE(EndsInFailure([&] { readOnly.Write("x", 1, nullptr); }));
}

TEST_F(FileStreamsTest, FinderListsEntries) {
  mkdir((dir / "sub").c_str(), 0700);
  WriteTextFile(dir / "sub/a.txt", "a");
  WriteTextFile(dir / "sub/b.txt", "bb");
  symlink("a.txt", (dir / "sub/link").c_str());
  FileFinder finder;
  finder.FindFirst((dir.path + "\\sub\\*").c_str());
  plat::FindData entry;
  std::set<std::string> names;
  while (finder.Next(entry)) {
    std::string name = entry.name;
    names.insert(name);
    bool isDirectory = entry.attributes & plat::AttributeDirectory;
    bool isLink = entry.attributes & plat::AttributeReparsePoint;
    EXPECT_EQ(isDirectory, name == "." || name == "..") << name;
    EXPECT_EQ(isLink, name == "link") << name;
    if (name == "b.txt") {
      EXPECT_EQ(entry.sizeLow, 2u);
    }
  }
  finder.Close();
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", "b.txt", "link"}));

  FileFinder nothing;
  nothing.FindFirst((dir.path + "\\missing\\*").c_str());
  EXPECT_FALSE(nothing.Next(entry));
  nothing.Close();
  FileFinder one;
  one.FindFirst((dir.path + "\\sub\\b.txt").c_str());
  ASSERT_TRUE(one.Next(entry));
  EXPECT_STREQ(entry.name, "b.txt");
  EXPECT_FALSE(one.Next(entry));
  one.Close();
}

// A write goes to the system in pieces: every byte arrives in order across
// the piece boundaries, and a piece the system takes short stops the write
// with the count that did arrive.
TEST_F(FileStreamsTest, LargeWritesArriveWholeAcrossPiecesAndStopAtAShortOne) {
  const uint32_t size = 2 * OutFile::WritePieceSize + 3;
  std::vector<char> data(size);
  for (uint32_t i = 0; i < size; i++) data[i] = (char)(i * 2654435761u >> 24);
  std::string name = dir / "large.bin";
  OutFile out;
  ASSERT_TRUE(out.Open(name.c_str()));
  uint32_t written = 0;
  EXPECT_TRUE(out.Write(data.data(), size, &written));
  EXPECT_EQ(written, size);
  out.Close();
  std::ifstream in(name, std::ios::binary);
  std::vector<char> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == data);

  // The file-size limit lets the second piece in only half.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = OutFile::WritePieceSize + OutFile::WritePieceSize / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string shortName = dir / "short.bin";
  OutFile cut;
  ASSERT_TRUE(cut.Open(shortName.c_str()));
  written = 0;
  bool ok = cut.Write(data.data(), size, &written);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  cut.Close();
  EXPECT_FALSE(ok);
  EXPECT_EQ(written, limited.rlim_cur);
  struct stat st;
  ASSERT_EQ(stat(shortName.c_str(), &st), 0);
  EXPECT_EQ((uint64_t)st.st_size, (uint64_t)limited.rlim_cur);
}
