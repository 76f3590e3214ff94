// The archive writer's fault knobs, refusals, coded-folder input and
// record cache, the fixed-buffer stream, and a handler opened twice.
#include <gtest/gtest.h>

#include <stdexcept>

#include "archive/fixed_buffer_out_stream.h"
#include "extract/archive_handler.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"
#include "tools/writer/archive_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each call parses the image with a new handler, so no state passes from one check to the next.
// EndsInFailure turns a failing Open into a plain false.
bool Opens(const Bytes& image) {
  StubTablesInit();
  MemoryImage stream(image);
  ArchiveHandler handler;
  return !EndsInFailure([&] { handler.Open(&stream, nullptr, nullptr); });
}

ArchiveContents OneFile() {
  ArchiveContents contents;
  contents.items.push_back(FileEntry("a", {1, 2, 3}));
  return contents;
}

TEST(ArchiveWriter, FaultKnobs) {
  struct Case {
    const char* label;
    std::function<void(ArchiveContents&, ArchiveFaults&)> knob;
    bool opens;
  };
  // The header edits go in before the checksums are computed, so the first one is refused for what
  // the header says and not for a CRC mismatch. The grown header shows that a surplus byte at the
  // end is accepted. The two CRC cases leave the contents alone and replace only the stored
  // checksum.
  const Case cases[] = {
      {"untouched", [](ArchiveContents&, ArchiveFaults&) {}, true},
      {"header edited before the CRCs",
       [](ArchiveContents&, ArchiveFaults& f) { f.editHeader = [](Bytes& h) { h[1] = 0x02; }; }, false},
      {"header grown before the CRCs",
       [](ArchiveContents&, ArchiveFaults& f) { f.editHeader = [](Bytes& h) { h.push_back(0xEE); }; }, true},
      {"wrong start header CRC", [](ArchiveContents&, ArchiveFaults& f) { f.startHeaderCrc = 0x12345678u; }, false},
      {"wrong header CRC", [](ArchiveContents&, ArchiveFaults& f) { f.headerCrc = 0x12345678u; }, false},
      {"major version 1", [](ArchiveContents& c, ArchiveFaults&) { c.versionMajor = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveContents contents = OneFile();
    ArchiveFaults faults;
    // The knob works on contents and faults made anew for this case, so one case's damage cannot
    // reach the next.
    c.knob(contents, faults);
    EXPECT_EQ(Opens(WriteFaultyArchive(contents, faults)), c.opens);
  }
}

TEST(ArchiveWriter, RecomputedCrcsMakeEditedImagesPassTheirChecks) {
  Bytes image = WriteArchive(OneFile());
  HeaderBlockRange range = LocateHeaderBlock(image);
  image[range.offset + range.size - 1] = 0x7F;  // the block's closing End, never parsed
  // The changed byte has no effect on parsing, so only the stale checksum can make this fail, and
  // recomputing alone must mend it.
  EXPECT_FALSE(Opens(image));
  RecomputeArchiveCrcs(image);
  EXPECT_TRUE(Opens(image));

  Bytes behindStub = image;
  // With 100 filler bytes in front, each archive offset moves up by 100. The second argument of
  // RecomputeArchiveCrcs says where the archive starts, and Opens must still find it there.
  behindStub.insert(behindStub.begin(), 100, 0x90);
  behindStub[100 + range.offset + range.size - 1] = 0x7E;
  RecomputeArchiveCrcs(behindStub, 100);
  EXPECT_TRUE(Opens(behindStub));
  // A start 10 bytes before the end leaves too little room for an archive and is refused.
  EXPECT_THROW(RecomputeArchiveCrcs(image, image.size() - 10), std::invalid_argument);
}

TEST(ArchiveWriter, RefusesContentsItCannotWrite) {
  ArchiveContents missingFolder = OneFile();
  // The item now points at folder 1, which the contents do not have.
  missingFolder.items[0].folder = 1;
  EXPECT_THROW(WriteArchive(missingFolder), std::invalid_argument);

  ArchiveContents outOfOrder;
  outOfOrder.items = {FileEntry("a", {1}, 1), FileEntry("b", {2}, 0)};
  // Both folders exist, so the refusal can only come from the items' folder numbers going down,
  // from 1 to 0.
  outOfOrder.folders.resize(2);
  EXPECT_THROW(WriteArchive(outOfOrder), std::invalid_argument);

  ArchiveContents emptyFolder = OneFile();
  // No item belongs to the second folder.
  emptyFolder.folders.resize(2);
  EXPECT_THROW(WriteArchive(emptyFolder), std::invalid_argument);

  // The two-byte sequence becomes one UTF-16 unit and the four-byte one a surrogate pair, four
  // units in all with the letter. A lead byte with nothing after it is refused.
  EXPECT_EQ(Utf16("a\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"a\u00E9\U0001F600"));
  EXPECT_THROW(Utf16("\xC3"), std::invalid_argument);
}

TEST(ArchiveWriter, TakesCodedFoldersAsTheyStand) {
  ArchiveContents byWriter;
  byWriter.items = {FileEntry("a", Bytes(5000, 'a')), FileEntry("b", Bytes(3000, 'b'))};
  byWriter.folderCrcs = true;
  byWriter.folders.resize(1);
  // A folder's data is its items' data joined in item order, here 5000 and then 3000 bytes.
  Bytes both(5000, 'a');
  both.insert(both.end(), 3000, 'b');
  ArchiveContents byCaller = byWriter;
  byCaller.folders[0].coded = LzmaFolder(both);
  // The encoder throws when called, so a write that succeeds proves that the coded folder was used
  // as given.
  byCaller.folders[0].encoder = [](const Bytes&) -> RawFolder { throw std::logic_error("coded again"); };
  EXPECT_EQ(WriteArchive(byCaller), WriteArchive(byWriter));

  // A folder whose output is not its items' data is refused.
  byCaller.items[1].data.pop_back();
  // The items now hold 7999 bytes while the coded folder still yields 8000.
  EXPECT_THROW(WriteArchive(byCaller), std::invalid_argument);
}

TEST(ArchiveWriter, SharedRecordCacheGivesTheBytesOfAFreshWrite) {
  // Writes that share a cache, with the records or their coder's options
  // changed in between, each come out as the same write without one.
  ArchiveContents contents;
  for (int i = 0; i < 40; i++) contents.items.push_back(FileEntry("dir/file" + std::to_string(i), {uint8_t(i)}));
  contents.names = contents.attributes = RecordPlacement::External;
  for (WriterItem& item : contents.items) item.attributes = 0x20;
  CodedRecordCache cache;
  // The contents are taken by value, so the cache pointer is set only on the copy and the direct
  // WriteArchive calls stay uncached.
  auto cached = [&](ArchiveContents c) {
    c.recordCache = &cache;
    return WriteArchive(c);
  };
  Bytes first = WriteArchive(contents);
  EXPECT_EQ(cached(contents), first);
  // The first cached write starts from an empty cache; this one repeats it with the cache already
  // used.
  EXPECT_EQ(cached(contents), first);
  contents.additionalLzma.lp = 1;
  Bytes otherOptions = WriteArchive(contents);
  // The new option must really change the bytes, or the next check could not tell a stale cached
  // record from a fresh one.
  EXPECT_NE(otherOptions, first);
  EXPECT_EQ(cached(contents), otherOptions);
  // Here the options stay the same and only a name changes, so the cache must notice different
  // record data as well.
  contents.items[3].name = Utf16("dir/other");
  EXPECT_EQ(cached(contents), WriteArchive(contents));
  EXPECT_TRUE(Opens(cached(contents)));
}

TEST(FixedBufferOutStream, StopsAtItsCapacity) {
  // The sixth byte lies past the capacity of 5 and keeps its 0xEE unless a write runs over.
  uint8_t buffer[6] = {0, 0, 0, 0, 0, 0xEE};
  FixedBufferOutStream out(buffer, 5);
  uint32_t processed = 0;
  out.Write("abc", 3, &processed);
  EXPECT_EQ(processed, 3u);
  out.Write("de", 2, nullptr);
  EXPECT_EQ(out.Written(), 5u);
  // A full stream still accepts an empty write; a single byte more ends in failure.
  EXPECT_FALSE(EndsInFailure([&] { out.Write("", 0, &processed); }));
  EXPECT_TRUE(EndsInFailure([&] { out.Write("f", 1, &processed); }));
  EXPECT_EQ(buffer[5], 0xEE);  // nothing beyond the capacity

  uint8_t small[4] = {0, 0, 0, 0};
  FixedBufferOutStream part(small, 3);
  EXPECT_TRUE(EndsInFailure([&] { part.Write("wxyz", 4, &processed); }));
  EXPECT_EQ(processed, 3u);  // what fits is stored before the run ends
  EXPECT_EQ(small[2], 'y');
  EXPECT_EQ(small[3], 0);
}

TEST(ArchiveHandler, SecondOpenStartsAfresh) {
  StubTablesInit();
  ArchiveContents many;
  // These files are 2 bytes long and the one in the second archive is 3, so an entry left from the
  // first open would show in the size checked at the end.
  for (int i = 0; i < 5; i++) many.items.push_back(FileEntry("f" + std::to_string(i), {(uint8_t)i, 1}));
  MemoryImage first(WriteArchive(many));
  MemoryImage second(WriteArchive(OneFile()));
  ArchiveHandler handler;
  handler.Open(&first, nullptr, nullptr);
  EXPECT_EQ(handler.database.files.Size(), 5u);
  handler.Open(&second, nullptr, nullptr);
  EXPECT_EQ(handler.stream, &second);
  // ASSERT stops the test here on a wrong count, before files[0] is read.
  ASSERT_EQ(handler.database.files.Size(), 1u);
  EXPECT_EQ(handler.database.folders.Size(), 1u);
  EXPECT_EQ(handler.database.fileFolder.Size(), 1u);
  EXPECT_EQ(handler.database.files[0].size, 3u);
}

}  // namespace
