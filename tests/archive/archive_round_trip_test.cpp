// Archives from the writer, opened by the reader: every item comes back
// with its kind, name, size, CRC, times and attributes, and every folder
// decodes to its items' data.
#include <gtest/gtest.h>

#include <string>

#include "archive/format.h"
#include "decoder/folder_decoder.h"
#include "extract/archive_handler.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes every write whole and reports it as fully processed, so the decoder sees no short write.
// The bytes pile up across calls, so each folder needs a new object.
class CollectingOutStream : public SequentialOutStream {
 public:
  bool Write(const void* data, uint32_t size, uint32_t* processed) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    if (processed) *processed = size;
    return true;
  }
  Bytes bytes;
};

Bytes Text(const std::string& s, size_t repeat = 1) {
  Bytes b;
  for (size_t i = 0; i < repeat; i++) b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Code-like bytes with calls and jumps for the branch converter.
Bytes CodeLike(size_t size) {
  Bytes b;
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  uint32_t x = 12345;
  while (b.size() < size) {
    x = x * 1103515245u + 12345u;
    // About one step in five gives 0xE8 and one in seven of the rest 0xE9; otherwise the top byte
    // is used, which may happen to be either of them and then gets a target too.
    uint8_t op = (x >> 16) % 5 == 0 ? 0xE8 : (x >> 16) % 7 == 0 ? 0xE9 : (uint8_t)(x >> 24);
    b.push_back(op);
    if (op == 0xE8 || op == 0xE9) {
      // Targets run from -2048 to 2047. Negative ones wrap to values such as 0xFFFFF800 and are
      // written low byte first, like the relative operand of an x86 call.
      uint32_t target = (uint32_t)((x >> 8) % 4096) - 2048;
      for (int i = 0; i < 4; i++) b.push_back((uint8_t)(target >> (8 * i)));
    }
  }
  // The last opcode's target can run up to four bytes past the size, so the surplus is cut off.
  b.resize(size);
  return b;
}

// Decides which items take a stream in a folder. A File entry with no bytes does not, so it is
// expected to come back like an empty file, with size 0 and no CRC.
bool HasData(const WriterItem& w) { return w.kind == WriterItemKind::File && !w.data.empty(); }

// Writes the archive, places it behind stubSize filler bytes and opens it as a stub would. It then
// compares each item with its source and decodes each folder against the joined data of its items.
// A failed ASSERT leaves only this function, so the caller goes on with the next case.
void ExpectRoundTrip(const ArchiveContents& contents, size_t stubSize) {
  StubTablesInit();
  Bytes image(stubSize, 0x90);
  Bytes archive = WriteArchive(contents);
  image.insert(image.end(), archive.begin(), archive.end());
  MemoryImage stream(image);
  ArchiveHandler handler;
  const uint32_t limit = ArchiveScanLimit;
  ASSERT_FALSE(EndsInFailure([&] { handler.Open(&stream, &limit, nullptr); }));
  const ArchiveDatabase& db = handler.database;
  EXPECT_EQ(db.archiveStartPosition, stubSize);
  EXPECT_EQ(db.versionMajor, contents.versionMajor);
  EXPECT_EQ(db.versionMinor, contents.versionMinor);

  // With no folders described, the writer is expected to make one if any item has data and none
  // otherwise. A list of directories therefore gives 0, and the decoding loop at the end does not
  // run.
  size_t numFolders = contents.folders.empty() ? 0 : contents.folders.size();
  for (const WriterItem& w : contents.items)
    if (HasData(w) && contents.folders.empty()) numFolders = 1;
  ASSERT_EQ(db.folders.Size(), numFolders);
  std::vector<Bytes> folderData(numFolders);
  std::vector<size_t> folderItems(numFolders);
  for (const WriterItem& w : contents.items)
    if (HasData(w)) {
      // Joins the data in item order, which is the order in which the folder must decode. The
      // item's folder number must be below numFolders, so it has to be 0 when the folder is the
      // implied one.
      folderData[w.folder].insert(folderData[w.folder].end(), w.data.begin(), w.data.end());
      folderItems[w.folder]++;
    }

  ASSERT_EQ(db.files.Size(), contents.items.size());
  for (uint32_t i = 0; i < db.files.Size(); i++) {
    SCOPED_TRACE(::testing::Message() << "item " << i);
    const FileItem& f = db.files[i];
    const WriterItem& w = contents.items[i];
    std::u16string name;
    if (contents.writeNames) name = w.name;
    EXPECT_EQ(std::u16string(f.name.Units(), f.name.Units() + f.name.Length()), name);
    bool anti = w.kind == WriterItemKind::AntiFile || w.kind == WriterItemKind::AntiDirectory;
    EXPECT_EQ(f.isAnti, anti);
    EXPECT_EQ(f.isDirectory, w.kind == WriterItemKind::Directory || w.kind == WriterItemKind::AntiDirectory);
    EXPECT_EQ(f.size, HasData(w) ? w.data.size() : 0u);
    if (HasData(w)) {
      EXPECT_EQ(db.fileFolder[i], (int32_t)w.folder);
      // A folder's own setting wins over the archive-wide one, which applies only where the folder
      // leaves it open.
      bool folderCrc = contents.folders.empty() ? contents.folderCrcs
                                                : contents.folders[w.folder].crcDefined.value_or(contents.folderCrcs);
      // Without a Crc record in the substreams no item CRC is defined,
      // not even one that the folder's CRC would give.
      bool crcExpected = contents.subStreamsInfo ? contents.streamCrcs : folderCrc;
      // With no substreams record, the CRC can only come from the folder; the case that does so
      // has one item per folder, so the folder's CRC is also the item's.
      EXPECT_EQ(f.crcDefined, crcExpected);
      if (crcExpected) {
        EXPECT_EQ(f.crc, HostCrc32(w.data));
      }
    } else {
      EXPECT_FALSE(f.crcDefined);
    }
    // The flag is compared for every item and the value only where one was written, so a value
    // read into the wrong item is caught by the flag. The times below follow the same pattern.
    EXPECT_EQ(f.attributesDefined, w.attributes.has_value());
    if (w.attributes) {
      EXPECT_EQ(f.attributes, *w.attributes);
    }
    EXPECT_EQ(f.creationTimeDefined, w.creationTime.has_value());
    if (w.creationTime) {
      EXPECT_EQ(f.creationTime, *w.creationTime);
    }
    EXPECT_EQ(f.lastAccessTimeDefined, w.lastAccessTime.has_value());
    if (w.lastAccessTime) {
      EXPECT_EQ(f.lastAccessTime, *w.lastAccessTime);
    }
    EXPECT_EQ(f.lastWriteTimeDefined, w.lastWriteTime.has_value());
    if (w.lastWriteTime) {
      EXPECT_EQ(f.lastWriteTime, *w.lastWriteTime);
    }
  }

  // One decoder serves all the folders, so settings or state left over from one folder would spoil
  // the next one's output.
  FolderDecoder decoder;
  for (uint32_t f = 0; f < numFolders; f++) {
    SCOPED_TRACE(::testing::Message() << "folder " << f);
    EXPECT_EQ(db.unpackStreamCounts[f], folderItems[f]);
    CollectingOutStream out;
    ASSERT_FALSE(EndsInFailure([&] {
      // The position is that of the folder's first pack stream, and the size pointer starts at the
      // same stream. Both must refer to the same one, or the decoder would read the wrong bytes.
      decoder.Decode(&stream, db.PackStreamPosition(f, 0), db.packSizes.Data() + db.folderFirstPackStream[f],
                     db.folders[f], &out);
    }));
    EXPECT_EQ(out.bytes, folderData[f]);
  }
}

struct RoundTripCase {
  const char* label;
  ArchiveContents contents;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  // Takes the contents by value, so a case can be added and its variable still serve as the base
  // of later ones, as eleven does for external.
  auto add = [&](const char* label, ArchiveContents contents) { cases.push_back({label, std::move(contents)}); };

  add("no items at all", ArchiveContents());

  ArchiveContents one;
  one.items.push_back(FileEntry("readme.txt", Text("hello, installer\n", 40)));
  one.items[0].attributes = 0x20;
  one.items[0].lastWriteTime = 0x01D9A0B0C0D0E0F0ull;
  add("one file", one);

  ArchiveContents eleven;
  for (int i = 0; i < 11; i++) {
    // Letter and length both change with the index: file0 is 100 times a, file10 is 470 times k.
    // Together with the times and attributes that count up, this shows any item that received its
    // neighbour's data.
    eleven.items.push_back(FileEntry("file" + std::to_string(i), Text(std::string(1, (char)('a' + i)), 100 + 37 * i)));
    eleven.items.back().lastWriteTime = 0x01D0000000000000ull + i;
    eleven.items.back().attributes = 0x20 | (uint32_t)i;
  }
  add("eleven files in one folder", eleven);

  ArchiveContents dirs;
  dirs.items = {DirectoryEntry("d0"), FileEntry("d0/a1", Text("a1", 50)), DirectoryEntry("d2"),
                FileEntry("d2/a3", Text("a3", 70)), DirectoryEntry("d4")};
  add("directories between files", dirs);

  ArchiveContents two;
  two.items = {FileEntry("A", Text("first folder", 30), 0), FileEntry("B", Text("second folder", 30), 1)};
  two.folders.resize(2);
  // Folder 1 gets other LZMA settings, with a dictionary of 65536 bytes, so the decoder must take
  // its parameters from each folder.
  two.folders[1].lzma.preset = 9;
  two.folders[1].lzma.dictionarySize = 1 << 16;
  add("two folders", two);

  ArchiveContents kinds;
  kinds.items = {FileEntry("x", Text("data", 9)), EmptyFileEntry("empty"), AntiEntry("gone.txt", false),
                 AntiEntry("gone", true),         FileEntry("zero", {}),   DirectoryEntry("d")};
  // UTF-8 sequences of two, three and four bytes. The four-byte one becomes a surrogate pair in
  // the UTF-16 name, so the name's length counts it as two units.
  kinds.items.push_back(FileEntry("\xC3\xA9t\xC3\xA9/\xE2\x82\xAC\xF0\x9F\x98\x80", Text("unicode", 3)));
  add("empty files, anti items and wide names", kinds);

  ArchiveContents external = eleven;
  external.items.insert(external.items.begin() + 3, DirectoryEntry("dir"));
  // Item 3 alone is given a creation time here, so that list has a value for one item among twelve
  // and its defined flags matter.
  external.items[3].creationTime = 7;
  external.names = RecordPlacement::External;
  external.attributes = RecordPlacement::External;
  external.times = RecordPlacement::External;
  external.folderList = RecordPlacement::External;
  add("names, times, attributes and folders in additional streams", external);

  ArchiveContents externalNoCrc = external;
  externalNoCrc.additionalCrcs = false;
  add("additional streams without CRCs", externalNoCrc);

  ArchiveContents crcs = two;
  // Folder 1 now holds two items and folder 0 one, so a folder CRC covers a single item in one
  // case and joined data in the other.
  crcs.items.push_back(FileEntry("C", Text("more", 8), 1));
  crcs.packCrcs = true;
  crcs.folderCrcs = true;
  crcs.streamCrcs = false;
  add("pack and folder CRCs, no item CRCs", crcs);

  ArchiveContents mixed = crcs;
  mixed.streamCrcs = true;
  add("a folder CRC next to item CRCs", mixed);

  ArchiveContents noSub = two;
  // The base has one item in each folder, so the archive can be read without any stream counts.
  noSub.subStreamsInfo = false;
  noSub.folderCrcs = true;
  add("no substreams record", noSub);

  ArchiveContents counts = two;
  counts.alwaysStreamCounts = true;
  counts.gap = Bytes(333, 0xCC);
  counts.tail = Bytes(1000, 0xDD);
  counts.versionMinor = 0xFF;
  add("stream counts of 1, a gap and a tail", counts);

  ArchiveContents onlyDirs;
  onlyDirs.items = {DirectoryEntry("a"), DirectoryEntry("a/b"), EmptyFileEntry("a/b/c")};
  onlyDirs.writeNames = true;
  add("no folders", onlyDirs);

  ArchiveContents nameless = dirs;
  nameless.writeNames = false;
  add("no Names property", nameless);

  ArchiveContents bcj2;
  bcj2.items = {FileEntry("setup.exe", CodeLike(20000)), FileEntry("data.bin", CodeLike(3000)),
                FileEntry("readme", Text("plain text", 50), 1)};
  bcj2.folders.resize(2);
  // BCJ2 splits its input into several streams, so folder 1 no longer starts at pack stream 1 and
  // its position depends on the sizes of all the streams before it.
  bcj2.folders[0].encoder = [](const Bytes& data) { return Bcj2Folder(data); };
  bcj2.folders[0].crcDefined = true;
  add("a branch-converted folder before an LZMA folder", bcj2);

  ArchiveContents coded = bcj2;
  Bytes code = bcj2.items[0].data;
  // A folder codes its items as one run of bytes, so the two files are joined in item order before
  // the caller encodes them.
  code.insert(code.end(), bcj2.items[1].data.begin(), bcj2.items[1].data.end());
  // Clears the encoder copied from bcj2, so that the folder is described by its ready-made coded
  // form alone.
  coded.folders[0].encoder = nullptr;
  coded.folders[0].coded = Bcj2Folder(code);
  coded.folders[1].coded = LzmaFolder(bcj2.items[2].data);
  coded.folders[1].crcDefined = true;
  add("folders coded by the caller", coded);

  // The reserved bits of the coder flags are not looked at: every coder
  // record carries them and the archive reads as without them.
  ArchiveContents reserved = bcj2;
  reserved.folders[0].encoder = [](const Bytes& data) {
    RawFolder folder = Bcj2Folder(data);
    for (RawCoder& c : folder.coders) c.extraFlagBits = CoderFlagsReserved;
    return folder;
  };
  reserved.folders[1].encoder = [](const Bytes& data) {
    RawFolder folder = LzmaFolder(data);
    folder.coders[0].extraFlagBits = 0x40;
    return folder;
  };
  add("coder flags with the reserved bits set", reserved);
  return cases;
}

TEST(ArchiveRoundTrip, WriterArchivesOpenAsWritten) {
  for (const RoundTripCase& c : RoundTripCases()) {
    // At 0 the signature is found by the first read. 70001 lies beyond the first scan block, so
    // the archive must be searched for and every pack position shifts by that amount.
    for (size_t stubSize : {size_t(0), size_t(70001)}) {
      SCOPED_TRACE(::testing::Message() << c.label << ", behind " << stubSize << " bytes");
      ExpectRoundTrip(c.contents, stubSize);
    }
  }
}

TEST(ArchiveRoundTrip, EmptyArchiveHeaderIsHeaderAndEnd) {
  Bytes archive = WriteArchive(ArchiveContents());
  HeaderBlockRange range = LocateHeaderBlock(archive);
  EXPECT_EQ(Bytes(archive.begin() + range.offset, archive.end()), (Bytes{0x01, 0x00}));
  EXPECT_EQ(archive, ArchiveFromHeader({0x01, 0x00}));
}

TEST(ArchiveRoundTrip, DamagedAdditionalStreamEndsTheRun) {
  ArchiveContents contents;
  for (int i = 0; i < 20; i++) contents.items.push_back(FileEntry("name" + std::to_string(i), Text("x", i + 1)));
  contents.names = RecordPlacement::External;
  Bytes archive = WriteArchive(contents);
  // The additional pack stream lies right before the header block; its
  // last bytes are the range coder's flush, which the decoder need not read.
  HeaderBlockRange range = LocateHeaderBlock(archive);
  StubTablesInit();
  size_t hits = 0;
  // Damages one byte at a time, from 6 to 13 bytes before the header block, which makes eight
  // tries. The last five bytes are left out because a change there might go unnoticed.
  for (size_t back = 6; back < 14; back++) {
    SCOPED_TRACE(back);
    Bytes damaged = archive;
    // An exclusive or with a value other than zero changes the byte whatever it held, so each try
    // really damages the stream.
    damaged[range.offset - back] ^= 0x41;
    MemoryImage stream(damaged);
    ArchiveHandler handler;
    if (EndsInFailure([&] { handler.Open(&stream, nullptr, nullptr); })) hits++;
  }
  EXPECT_EQ(hits, 8u);  // the names' CRC (or the decoder) catches every change
}

}  // namespace
