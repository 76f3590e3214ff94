// Damaged header blocks: every byte of a few archives' header blocks
// changed in turn, and every truncation of the blocks, with the CRCs made
// right again so that the parser itself meets the damage. Each damaged
// archive must either open or end the run through the failure routine;
// under the sanitizer build nothing may read outside a buffer. Archives
// that still open are extracted in test mode, so the indices the reader
// built are used the way extraction uses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extract/archive_handler.h"
#include "extract/extract_callback.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests every item; anything but Ok ends the run, as in the stub.
class TestingCallback : public ExtractCallback {
 public:
  void GetStream(uint32_t, SequentialOutStream** stream, AskMode) override { *stream = nullptr; }
  void PrepareOperation(AskMode) override {}
  void SetOperationResult(OperationResult result) override {
    if (result != OperationResult::Ok) ExitWithFailure();
  }
};

Bytes Repeat(const std::string& s, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; i++) b.insert(b.end(), s.begin(), s.end());
  return b;
}

struct SweepArchive {
  const char* label;
  Bytes image;
};

std::vector<SweepArchive> SweepArchives() {
  std::vector<SweepArchive> out;

  ArchiveContents inlineRecords;
  inlineRecords.items = {DirectoryEntry("d"), FileEntry("d/a.txt", Repeat("abc", 20)), EmptyFileEntry("e"),
                         AntiEntry("old", false), FileEntry("b", Repeat("xyz", 7))};
  inlineRecords.items[1].attributes = 0x20;
  inlineRecords.items[1].lastWriteTime = 0x01D9000000000001ull;
  inlineRecords.items[4].creationTime = 3;
  out.push_back({"inline records", WriteArchive(inlineRecords)});

  ArchiveContents twoFolders;
  for (int i = 0; i < 6; i++)
    twoFolders.items.push_back(FileEntry("f" + std::to_string(i), Repeat(std::to_string(i), 10 + i), i / 3));
  twoFolders.items.insert(twoFolders.items.begin() + 2, DirectoryEntry("between"));
  twoFolders.folders.resize(2);
  twoFolders.folders[0].crcDefined = true;
  twoFolders.packCrcs = true;
  out.push_back({"two folders", WriteArchive(twoFolders)});

  ArchiveContents external = inlineRecords;
  external.names = RecordPlacement::External;
  external.attributes = RecordPlacement::External;
  external.times = RecordPlacement::External;
  external.folderList = RecordPlacement::External;
  out.push_back({"additional streams", WriteArchive(external)});

  ArchiveContents bcj2;
  Bytes code = Repeat("\x55\x8B\xEC\xE8\x10\x00\x00\x00\x90\xE9\xF0\xFF\xFF\xFF", 30);
  bcj2.items = {FileEntry("setup.exe", code)};
  bcj2.folders.resize(1);
  bcj2.folders[0].encoder = [](const Bytes& data) { return Bcj2Folder(data); };
  out.push_back({"branch-converted folder", WriteArchive(bcj2)});
  return out;
}

// Opens the image and, when that works, tests every item. Returns whether
// the run ended.
bool OpenAndTest(const Bytes& image) {
  MemoryImage stream(image);
  ArchiveHandler handler;
  TestingCallback callback;
  return EndsInFailure([&] {
    handler.Open(&stream, nullptr, nullptr);
    handler.ExtractAll(1, &callback);
  });
}

TEST(DamagedHeader, EveryChangedByteOpensOrEndsTheRun) {
  StubTablesInit();
  for (const SweepArchive& a : SweepArchives()) {
    SCOPED_TRACE(a.label);
    ASSERT_FALSE(OpenAndTest(a.image));
    HeaderBlockRange range = LocateHeaderBlock(a.image);
    size_t failures = 0, runs = 0;
    for (size_t i = 0; i < range.size; i++) {
      uint8_t original = a.image[range.offset + i];
      for (uint8_t replacement :
           {uint8_t(original ^ 0xFF), uint8_t(original + 1), uint8_t(original - 1), uint8_t(0x00), uint8_t(0x80)}) {
        if (replacement == original) continue;
        Bytes damaged = a.image;
        damaged[range.offset + i] = replacement;
        RecomputeArchiveCrcs(damaged);
        runs++;
        if (OpenAndTest(damaged)) failures++;
      }
    }
    // Some changes (a name's character, a time) are no faults at all.
    EXPECT_GT(failures, 0u);
    std::printf("%s: %zu of %zu damaged headers ended the run\n", a.label, failures, runs);
  }
}

TEST(DamagedHeader, EveryTruncationEndsTheRun) {
  StubTablesInit();
  for (const SweepArchive& a : SweepArchives()) {
    SCOPED_TRACE(a.label);
    HeaderBlockRange range = LocateHeaderBlock(a.image);
    for (size_t length = 0; length <= range.size; length++) {
      SCOPED_TRACE(::testing::Message() << "header block cut to " << length << " of " << range.size);
      Bytes cut(a.image.begin(), a.image.begin() + range.offset + length);
      for (int k = 0; k < 8; k++) cut[20 + k] = (uint8_t)((uint64_t)length >> (8 * k));
      RecomputeArchiveCrcs(cut);
      // The block's own closing End is never read.
      bool opens = length + 1 >= range.size;
      EXPECT_EQ(OpenAndTest(cut), !opens);
    }
  }
}

TEST(DamagedHeader, HugeCountsEndTheRunWithoutGiantAllocations) {
  // Counts that no header could back, each where the reader meets it.
  struct Case {
    const char* label;
    Bytes header;
  };
  const Case cases[] = {
      {"2^32 items", {0x01, 0x05, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"2^64 - 1 items", {0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {"2^32 - 1 items with names",
       {0x01, 0x05, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x03, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00}},
      {"2^32 - 1 pack streams", {0x01, 0x04, 0x06, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00}},
      {"2^32 - 1 folders", {0x01, 0x04, 0x07, 0x0B, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00}},
      {"2^32 - 1 coders", {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {"2^32 - 1 outputs",
       {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x11, 0x07, 0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"2^32 - 1 item streams in a folder", {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x07, 0x0C, 0x05, 0x00,
                                             0x08, 0x0D, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x01, 0x00, 0x00, 0x00}},
      {"a 2^32 - 1 byte property",
       {0x01, 0x04, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x21, 0x07, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
  };
  StubTablesInit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(OpenAndTest(ArchiveFromHeader(c.header)));
  }
}

TEST(DamagedHeader, ProcessEndsWithExitCode1) {
  StubTablesInit();
  std::vector<SweepArchive> archives = SweepArchives();
  Bytes damaged = archives[0].image;
  HeaderBlockRange range = LocateHeaderBlock(damaged);
  damaged[range.offset + 1] = 0x02;  // ArchiveProperties
  RecomputeArchiveCrcs(damaged);
  Bytes truncated = archives[2].image;
  truncated.resize(LocateHeaderBlock(truncated).offset + 10);
  for (int k = 0; k < 8; k++) truncated[20 + k] = k == 0 ? 10 : 0;
  RecomputeArchiveCrcs(truncated);
  for (const Bytes* image : {&damaged, &truncated}) {
    EXPECT_EXIT(
        {
          MemoryImage stream(*image);
          ArchiveHandler handler;
          handler.Open(&stream, nullptr, nullptr);
          plat::ExitProcess(0);
        },
        ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace
