// Finding the archive in the image, the start header and the header block.
#include <gtest/gtest.h>

#include <functional>

#include "archive/format.h"
#include "extract/archive_handler.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"
#include "tools/writer/archive_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Open and LocateArchive take the limit by pointer, where null means no limit, so the constant
// needs a named object whose address can be passed.
const uint32_t ScanLimit = ArchiveScanLimit;
const uint32_t BlockCandidates = ArchiveScanBlockCandidates;

// The smallest archive that opens: a 32-byte start header followed by a two-byte header block, 34
// bytes in all. It is built once and shared, so tests that change it work on a copy.
const Bytes& EmptyArchive() {
  static const Bytes archive = ArchiveFromHeader({0x01, 0x00});
  return archive;
}

// before zero bytes, the archive, after zero bytes.
Bytes Image(size_t before, const Bytes& archive, size_t after = 0) {
  Bytes image(before, 0);
  image.insert(image.end(), archive.begin(), archive.end());
  image.resize(image.size() + after, 0);
  return image;
}

// Opens the image; returns whether the run ended, and where the archive
// was found.
struct OpenResult {
  bool failed;
  // Both positions stay 0 when the open fails, so they mean something only after failed has been
  // checked.
  uint64_t archiveStart = 0;
  uint64_t dataStart = 0;
  uint64_t bytesRead = 0;
};

// Stream and handler live only for this call, so everything a test needs is copied into the
// result. The tables must be set up before Open, since the reader uses them.
OpenResult OpenImage(Bytes image, const uint32_t* limit) {
  StubTablesInit();
  MemoryImage stream(std::move(image));
  ArchiveHandler handler;
  OpenResult r;
  r.failed = EndsInFailure([&] { handler.Open(&stream, limit, nullptr); });
  // Taken before the failure check because a test also counts what a failed scan has read.
  r.bytesRead = stream.bytesRead;
  if (!r.failed) {
    r.archiveStart = handler.database.archiveStartPosition;
    r.dataStart = handler.database.dataStartPosition;
    EXPECT_EQ(handler.stream, &stream);
  }
  return r;
}

// The first read covers position 0 alone, and each block then adds 65531 candidates: block one
// holds 1 to 65531, block two starts at 65532. The positions sit on both sides of these borders,
// where a signature is split between two blocks.
TEST(ArchiveLocation, ScanFindsTheSignatureWhereverTheLimitAllows) {
  struct Case {
    uint32_t position;
    bool found;
  };
  const Case cases[] = {
      {0, true},
      {5, true},
      {65531, true},  // the first block's last candidate
      {65532, true},  // the second block's first, across the carry-over
      {2 * BlockCandidates, true},
      {2 * BlockCandidates + 1, true},
      {FarthestArchiveStart, true},       // the last candidate of the 17th block
      {FarthestArchiveStart + 1, false},  // would need an 18th block
  };
  for (const Case& c : cases) {
    // With nothing behind it the archive ends in a short last read; 70000 bytes behind it are more
    // than one block, so the scan meets a full read instead.
    for (size_t after : {size_t(0), size_t(70000)}) {
      SCOPED_TRACE(::testing::Message() << "position " << c.position << ", " << after << " bytes behind");
      OpenResult r = OpenImage(Image(c.position, EmptyArchive(), after), &ScanLimit);
      EXPECT_EQ(r.failed, !c.found);
      if (!c.found) continue;
      EXPECT_EQ(r.archiveStart, c.position);
      EXPECT_EQ(r.dataStart, c.position + 32u);
    }
  }
}

TEST(ArchiveLocation, ScanStopsBeforeAnEighteenthBlock) {
  // 0x10FFAC is 17 * 65531 + 1, the first position past the 17th block. The 200000 bytes behind it
  // leave an 18th block there to be read, so it is the limit that stops the scan and not the end
  // of the image.
  OpenResult r = OpenImage(Image(0x10FFAC, EmptyArchive(), 200000), &ScanLimit);
  EXPECT_TRUE(r.failed);
  // 6 bytes for the try at position 0, then 17 blocks of 65531 new bytes: 1114033. Carried-over
  // bytes are not read a second time.
  EXPECT_EQ(r.bytesRead, 6u + 17u * BlockCandidates);
}

TEST(ArchiveLocation, SignatureAtTheStartNeedsOneRead) {
  StubTablesInit();
  MemoryImage stream(Image(0, EmptyArchive(), 100));
  ArchiveInput input;
  input.LocateArchive(&stream, &ScanLimit);
  EXPECT_EQ(stream.reads, 1u);
  EXPECT_EQ(stream.bytesRead, 6u);
  EXPECT_EQ(stream.pos, 6u);
  EXPECT_EQ(input.position, 6u);
  EXPECT_EQ(input.archiveStartPosition, 0u);
}

// The signature lies in the second block, so the scan has already read far beyond it. The stream
// must be moved back to 70000 + 6, where the rest of the start header is read from.
TEST(ArchiveLocation, StreamStandsBehindAFoundSignature) {
  StubTablesInit();
  MemoryImage stream(Image(70000, EmptyArchive(), 100000));
  ArchiveInput input;
  input.LocateArchive(&stream, nullptr);
  EXPECT_EQ(input.archiveStartPosition, 70000u);
  EXPECT_EQ(stream.pos, 70006u);
  EXPECT_EQ(input.position, 70006u);
}

TEST(ArchiveLocation, ScanEdgeCases) {
  // The opening bytes begin again after five, and once more where the archive starts. A search
  // that skips too far after a partial match would miss the true start at 8.
  Bytes falseStart = {'L', 'v', 0xBC, 0xAF, 0x27, 'L', 'v', 0xBC};
  struct Case {
    const char* label;
    Bytes image;
    const uint32_t* limit;
    bool found;
    // Compared only when found is true; the failing rows leave it 0.
    uint64_t position;
  };
  const Case cases[] = {
      {"beyond the limit, without a limit", Image(0x180000, EmptyArchive()), nullptr, true, 0x180000},
      {"beyond the limit", Image(0x180000, EmptyArchive()), &ScanLimit, false, 0},
      {"in an image smaller than a block", Image(40, EmptyArchive()), &ScanLimit, true, 40},
      {"in the image's last stretch", Image(3 * BlockCandidates + 17, EmptyArchive()), &ScanLimit, true,
       3 * BlockCandidates + 17},
      {"behind parts of the signature", Image(0, Concat(falseStart, EmptyArchive())), &ScanLimit, true, 8},
      {"no signature in the image", Bytes(100000, 0), nullptr, false, 0},
      {"an image shorter than a signature", Bytes(5, 0), nullptr, false, 0},
      {"an empty image", Bytes(), nullptr, false, 0},
      {"a signature with no start header behind it",
       Image(9, Bytes(EmptyArchive().begin(), EmptyArchive().begin() + 20)), nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OpenResult r = OpenImage(c.image, c.limit);
    EXPECT_EQ(r.failed, !c.found);
    if (c.found) {
      EXPECT_EQ(r.archiveStart, c.position);
    }
  }
}

TEST(ArchiveLocation, StartHeaderChecks) {
  const Bytes good = EmptyArchive();
  // Which CRCs are made right again after an edit.
  enum Fix { None, StartHeader, Both };
  // Edits a copy of the good archive and then repairs the chosen CRCs, in that order. The repair
  // lets a case get past the CRC checks, so that it fails on the altered field itself; None leaves
  // the mismatch in place as the thing under test.
  auto with = [&](std::function<void(Bytes&)> edit, Fix fix) {
    Bytes a = good;
    edit(a);
    if (fix == Both) {
      RecomputeArchiveCrcs(a);
    } else if (fix == StartHeader) {
      // The start header CRC covers bytes 12 to 31, which hold the offset, size and CRC of the
      // header block, and is stored with its low byte first in bytes 8 to 11.
      uint32_t crc = HostCrc32(a.data() + 12, 20);
      for (int i = 0; i < 4; i++) a[8 + i] = (uint8_t)(crc >> (8 * i));
    }
    return a;
  };
  struct Case {
    const char* label;
    Bytes archive;
    bool opens;
  };
  const Case cases[] = {
      {"version 0.1", good, true},
      {"version 0.0", with([](Bytes& a) { a[7] = 0; }, None), true},
      {"version 0.255", with([](Bytes& a) { a[7] = 255; }, None), true},
      {"major version 1", with([](Bytes& a) { a[6] = 1; }, None), false},
      {"start header field altered after its CRC", with([](Bytes& a) { a[13] ^= 1; }, None), false},
      {"start header CRC altered", with([](Bytes& a) { a[8] ^= 0x80; }, None), false},
      {"header block altered after its CRC", with([](Bytes& a) { a[33] = 0x05; }, None), false},
      {"header block of size 0 and CRC 0",
       with(
           [](Bytes& a) {
             // Byte 20 is the low byte of the block size, 2 in the good archive. Cutting the image
             // to 32 bytes removes the block as well.
             a[20] = 0;
             a.resize(32);
           },
           Both),
       false},
      {"header block not starting with Header", with([](Bytes& a) { a[32] = 0x04; }, Both), false},
      {"ArchiveProperties", with([](Bytes& a) { a[33] = 0x02; }, Both), false},
      {"an id other than End or FilesInfo at the top", with([](Bytes& a) { a[33] = 0x09; }, Both), false},
      {"header block larger than the image",
       with(
           [](Bytes& a) {
             // Sets the size to 0x7FFFFFF0. Only the start header CRC is repaired, since the image
             // has no block of that size to compute a CRC over.
             a[20] = 0xF0;
             a[21] = 0xFF;
             a[22] = 0xFF;
             a[23] = 0x7F;
           },
           StartHeader),
       false},
      {"header block behind the image's end", with([](Bytes& a) { a[12] = 0x10; }, StartHeader), false},
      // A high half would place the block 4 GiB or more away, past any image.
      {"offset with a high half", with([](Bytes& a) { a[19] = 0x80; }, StartHeader), false},
      {"size with a high half", with([](Bytes& a) { a[27] = 0x01; }, StartHeader), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(OpenImage(c.archive, &ScanLimit).failed, !c.opens);
  }
  // The CRC of no bytes is 0: a size-0 block passes its check and fails
  // only at its missing first byte.
  Bytes emptyBlock = with(
      [](Bytes& a) {
        a[20] = 0;
        a.resize(32);
      },
      Both);
  EXPECT_EQ(emptyBlock[28] | emptyBlock[29] | emptyBlock[30] | emptyBlock[31], 0);
}

TEST(ArchiveLocation, BytesBehindTheHeaderBlockAreNeverRead) {
  ArchiveContents contents;
  contents.items.push_back(FileEntry("a", {1, 2, 3}));
  contents.tail = Bytes(5000, 0xEE);
  Bytes archive = WriteArchive(contents);
  OpenResult r = OpenImage(archive, &ScanLimit);
  ASSERT_FALSE(r.failed);
  // 32 bytes of start header plus the header block. The item's packed data is not read on opening
  // either, so reading it early would fail this check as well as reading the tail would.
  EXPECT_EQ(r.bytesRead, 32 + LocateHeaderBlock(archive).size);
}

}  // namespace
