// The database's derived indices, item properties and PropertyValue.
#include <gtest/gtest.h>

#include <string>

#include "extract/archive_handler.h"
#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"

namespace {

// Items by letter: D directory, E empty file, F file of 10 bytes. Folder f
// has streamCounts[f] item streams and packStreams[f] pack streams; pack
// sizes are given in archive order.
struct DatabaseShape {
  std::string items;
  std::vector<uint32_t> streamCounts;
  std::vector<uint32_t> packStreams;
  std::vector<uint32_t> packSizes;
};

// Turns a shape into the parsed lists only; the derived indices stay unbuilt, so each test calls
// BuildIndices itself. The folder loop runs over streamCounts and reads packStreams at the same
// index, so packStreams must be at least as long. packSizes is filled separately and may disagree
// with the folders, which the failure cases rely on.
void Fill(ArchiveDatabase& db, const DatabaseShape& shape) {
  for (char c : shape.items) {
    FileItem item;
    item.isDirectory = c == 'D';
    // Only F gives a size. D and E both get 0 and differ in isDirectory alone, so neither stands
    // for an item with data.
    item.size = c == 'F' ? 10 : 0;
    db.files.Add(item);
  }
  for (size_t f = 0; f < shape.streamCounts.size(); f++) {
    Folder folder;
    // The numbers restart at 0 in each folder: with pack stream counts {3, 1} the folders hold 0,
    // 1, 2 and 0. They are local to the folder, not positions in packSizes.
    for (uint32_t k = 0; k < shape.packStreams[f]; k++) folder.packedStreams.Add(k);
    db.folders.Add(folder);
    db.unpackStreamCounts.Add(shape.streamCounts[f]);
  }
  for (uint32_t s : shape.packSizes) db.packSizes.Add(s);
}

// Copies into a std::vector so that EXPECT_EQ compares length and contents in one step and can
// print both lists when they differ.
template <class T>
std::vector<T> ToStd(const Vector<T>& v) {
  std::vector<T> out;
  for (uint32_t i = 0; i < v.Size(); i++) out.push_back(v[i]);
  return out;
}

// Checks how items are matched to folders. An item outside every folder gets -1, but a directory
// lying between two files of a folder gets that folder's number: DFDF with two streams gives -1,
// 0, 0, 0.
TEST(ArchiveDatabase, ItemAndFolderIndices) {
  struct Case {
    const char* label;
    DatabaseShape shape;
    // One entry for each item, directories and empty files included.
    std::vector<int32_t> fileFolder;
    // One entry for each folder: an index into the whole item list, not a count of items with
    // data. For FEF with two folders it is {0, 2}, since the empty file takes up index 1.
    std::vector<uint32_t> folderFirstFile;
  };
  const Case cases[] = {
      {"dir, file, dir, file in one folder", {"DFDF", {2}, {1}, {5}}, {-1, 0, 0, 0}, {1}},
      {"eleven files in one folder", {"FFFFFFFFFFF", {11}, {1}, {5}}, std::vector<int32_t>(11, 0), {0}},
      {"two folders of one file", {"FF", {1, 1}, {1, 1}, {5, 6}}, {0, 1}, {0, 1}},
      {"directories around two folders", {"DFDFD", {2}, {1}, {5}}, {-1, 0, 0, 0, -1}, {1}},
      {"an empty file between folders", {"FEF", {1, 1}, {1, 1}, {5, 6}}, {0, -1, 1}, {0, 2}},
      {"no items", {"", {}, {}, {}}, {}, {}},
      {"only directories", {"DD", {}, {}, {}}, {-1, -1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveDatabase db;
    Fill(db, c.shape);
    db.BuildIndices();
    EXPECT_EQ(ToStd(db.fileFolder), c.fileFolder);
    EXPECT_EQ(ToStd(db.folderFirstFile), c.folderFirstFile);
    db.BuildIndices();  // rebuilding starts afresh
    // A second build that appended to the old entries would give a list twice as long and fail
    // here.
    EXPECT_EQ(ToStd(db.fileFolder), c.fileFolder);
  }
}

// Offsets are running sums of the sizes before them: 0x561F7 + 0x30A = 0x56501, and 0x56501 +
// 0x38C5 = 0x59DC6. Folder 0 owns the first three pack streams, so folder 1 begins at index 3.
TEST(ArchiveDatabase, PackStreamOffsetsAndPositions) {
  ArchiveDatabase db;
  Fill(db, {"FF", {1, 1}, {3, 1}, {0x561F7, 0x30A, 0x38C5, 0x1253}});
  // A base other than zero shows that the offsets are stored relative to it and that
  // PackStreamPosition adds it on.
  db.mainPackPosition = 0x1000;
  db.BuildIndices();
  EXPECT_EQ(ToStd(db.packStreamOffsets), (std::vector<uint32_t>{0, 0x561F7, 0x56501, 0x59DC6}));
  EXPECT_EQ(ToStd(db.folderFirstPackStream), (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(db.PackStreamPosition(0, 1), 0x1000u + 0x561F7u);
  EXPECT_EQ(db.PackStreamPosition(1, 0), 0x1000u + 0x59DC6u);
  EXPECT_EQ(db.FolderPackedSize(0), 0x561F7u + 0x30Au + 0x38C5u);
  EXPECT_EQ(db.FolderPackedSize(1), 0x1253u);
}

// Each shape breaks one condition that BuildIndices depends on: a stream for every item with data,
// a size for every pack stream, and an end position that fits in 32 bits.
TEST(ArchiveDatabase, IndicesThatCannotBeBuiltEndTheRun) {
  struct Case {
    const char* label;
    DatabaseShape shape;
    uint64_t mainPackPosition;
  };
  const Case cases[] = {
      {"more items with data than streams", {"FFF", {2}, {1}, {5}}, 0},
      {"items with data and no folder", {"DF", {}, {}, {}}, 0},
      {"folders with more pack streams than sizes", {"FF", {1, 1}, {1, 2}, {5, 6}}, 0},
      {"pack streams past 4 GiB", {"F", {1}, {2}, {0x80000000u, 0x7FFFFFFFu}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveDatabase db;
    Fill(db, c.shape);
    // The base counts towards the 4 GiB bound: 2 + 0x80000000 + 0x7FFFFFFF is 0x100000001, which
    // no longer fits in 32 bits.
    db.mainPackPosition = c.mainPackPosition;
    EXPECT_TRUE(EndsInFailure([&] { db.BuildIndices(); }));
  }
  // The counterpart of the last case. With a base of 0 the same sizes end at 0xFFFFFFFF, the
  // largest 32-bit value, and the build must succeed.
  ArchiveDatabase fits;
  Fill(fits, {"F", {1}, {2}, {0x80000000u, 0x7FFFFFFFu}});
  fits.mainPackPosition = 0;
  EXPECT_FALSE(EndsInFailure([&] { fits.BuildIndices(); }));
}

TEST(ArchiveDatabase, ClearEmptiesTheParsedLists) {
  ArchiveDatabase db;
  Fill(db, {"FF", {2}, {1}, {5}});
  // Fill leaves both CRC lists empty, so each gets an entry here; otherwise their checks after
  // Clear would pass without proving anything.
  db.packCrcDefined.Add(false);
  db.packCrcs.Add(0);
  db.Clear();
  EXPECT_TRUE(db.packSizes.IsEmpty() && db.packCrcDefined.IsEmpty() && db.packCrcs.IsEmpty() && db.folders.IsEmpty() &&
              db.unpackStreamCounts.IsEmpty() && db.files.IsEmpty());
}

// Copies up to the terminating zero. A null string gives an empty result, so a test that must tell
// null from empty has to check the type or the pointer itself.
std::u16string Text(const PropertyValue& v) {
  const uint16_t* s = v.StringValue();
  std::u16string out;
  while (s && *s) out.push_back(*s++);
  return out;
}

// Items 0 to 3 outside every folder, 4 to 6 in folder 0 with four pack
// streams, 7 in folder 1.
class ItemProperties : public ::testing::Test {
 protected:
  // Gives most optional fields to one item and leaves them unset on another, so that the tests see
  // both the value and the empty answer. The indices are built last, once the items and folders
  // are in place.
  void SetUp() override {
    ArchiveDatabase& db = handler.database;
    Fill(db, {"DEDDFFFF", {3, 1}, {4, 1}, {10, 20, 30, 40, 50}});
    db.files[0].name = WideString(reinterpret_cast<const uint16_t*>(u"dir/sub/a.txt"));
    db.files[1].attributesDefined = true;
    db.files[1].attributes = 0x20;
    db.files[2].isAnti = true;
    db.files[4].crcDefined = true;
    db.files[4].crc = 0xCBF43926u;
    db.files[5].lastWriteTimeDefined = true;
    // Both 32-bit halves differ and are not zero, so swapped or dropped halves show up in the
    // FILETIME checks.
    db.files[5].lastWriteTime = 0x01D9123456789ABCull;
    db.files[5].creationTimeDefined = true;
    db.files[5].creationTime = 5;
    db.files[5].lastAccessTimeDefined = true;
    db.files[5].lastAccessTime = 6;
    db.BuildIndices();
  }
  // Overwrites the shared value member, so a result must be examined before the next call. The
  // call must return 0 even for an id that has no value; such an id shows as VT_EMPTY.
  void Get(uint32_t index, uint32_t id) { EXPECT_EQ(handler.GetProperty(index, id, &value), 0u); }

  ArchiveHandler handler;
  PropertyValue value;
};

TEST_F(ItemProperties, PathsAndFlags) {
  Get(0, ItemPropertyId::Path);
  ASSERT_EQ(value.Type(), VT_BSTR);
  // The separators are changed in the returned copy only.
  EXPECT_EQ(Text(value), u"dir\\sub\\a.txt");
  EXPECT_EQ(handler.database.files[0].name.CharAt(3), '/');  // the stored name keeps its slashes
  Get(1, ItemPropertyId::Path);
  ASSERT_EQ(value.Type(), VT_BSTR);  // no name: an empty string, not VT_EMPTY
  EXPECT_EQ(Text(value), u"");

  struct Case {
    uint32_t index, id;
    uint16_t type;
    // Holds the expected number for every type, widened to 64 bits; a VT_EMPTY row leaves it
    // unused.
    uint64_t value;
  };
  const Case cases[] = {
      {0, ItemPropertyId::IsDirectory, VT_BOOL, 1},
      {1, ItemPropertyId::IsDirectory, VT_BOOL, 0},
      {2, ItemPropertyId::IsAnti, VT_BOOL, 1},
      {4, ItemPropertyId::IsAnti, VT_BOOL, 0},
      {4, ItemPropertyId::Size, VT_UI8, 10},
      {1, ItemPropertyId::Size, VT_UI8, 0},
      {1, ItemPropertyId::Attributes, VT_UI4, 0x20},
      {0, ItemPropertyId::Attributes, VT_EMPTY, 0},
      {4, ItemPropertyId::Crc, VT_UI4, 0xCBF43926u},
      {5, ItemPropertyId::Crc, VT_EMPTY, 0},
      {5, ItemPropertyId::LastWriteTime, VT_FILETIME, 0x01D9123456789ABCull},
      {5, ItemPropertyId::CreationTime, VT_FILETIME, 5},
      {5, ItemPropertyId::LastAccessTime, VT_FILETIME, 6},
      {4, ItemPropertyId::LastWriteTime, VT_EMPTY, 0},
      {4, ItemPropertyId::CreationTime, VT_EMPTY, 0},
      {4, ItemPropertyId::LastAccessTime, VT_EMPTY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "item " << c.index << " id " << c.id);
    Get(c.index, c.id);
    // Stops the test on a wrong type, before an accessor that does not fit the type reads the
    // value.
    ASSERT_EQ(value.Type(), c.type);
    if (c.type == VT_BOOL) {
      EXPECT_EQ(value.BoolValue(), c.value != 0);
    }
    if (c.type == VT_UI4) {
      EXPECT_EQ(value.UInt32Value(), c.value);
    }
    if (c.type == VT_UI8) {
      EXPECT_EQ(value.UInt64Value(), c.value);
    }
    if (c.type == VT_FILETIME) {
      EXPECT_EQ(value.FileTimeValue().low, (uint32_t)c.value);
      EXPECT_EQ(value.FileTimeValue().high, (uint32_t)(c.value >> 32));
    }
  }
}

// The folder's packed size is reported on its first item with data and as 0 on the rest, so adding
// up the items counts each folder once: 10 + 20 + 30 + 40 = 100 on item 4 and 50 on item 7. Ids
// from 0x10000 to 0x10004 give single pack streams by the same rule, with 0 where the folder has
// no such stream.
TEST_F(ItemProperties, PackedSizesOnTheFirstItemOfAFolder) {
  struct Case {
    uint32_t index, id;
    uint16_t type;
    uint32_t value;
  };
  const Case cases[] = {
      {4, ItemPropertyId::PackedSize, VT_UI4, 100},
      {5, ItemPropertyId::PackedSize, VT_UI4, 0},
      {6, ItemPropertyId::PackedSize, VT_UI4, 0},
      {0, ItemPropertyId::PackedSize, VT_UI4, 0},  // outside every folder
      {7, ItemPropertyId::PackedSize, VT_UI4, 50},
      {4, 0x10000, VT_UI4, 10},
      {4, 0x10001, VT_UI4, 20},
      {4, 0x10002, VT_UI4, 30},
      {4, 0x10003, VT_UI4, 40},
      {4, 0x10004, VT_UI4, 0},
      {4, 0x10005, VT_EMPTY, 0},
      {5, 0x10000, VT_UI4, 0},
      {7, 0x10000, VT_UI4, 50},
      {7, 0x10001, VT_UI4, 0},
      {1, 0x10000, VT_UI4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "item " << c.index << " id " << c.id);
    Get(c.index, c.id);
    ASSERT_EQ(value.Type(), c.type);
    if (c.type == VT_UI4) {
      EXPECT_EQ(value.UInt32Value(), c.value);
    }
  }
}

TEST_F(ItemProperties, OtherIdsAreEmpty) {
  // These ids are left out because they may carry a value; every other id below 0x10000 must come
  // back empty.
  const uint32_t known[] = {3, 6, 7, 8, 9, 10, 11, 12, 19, 21};
  for (uint32_t id = 0; id < 0x10000; id++) {
    bool isKnown = false;
    for (uint32_t k : known) isKnown = isKnown || k == id;
    if (isKnown) continue;
    Get(4, id);
    // An assertion rather than an expectation, so a broken handler gives one message and not one
    // for each of tens of thousands of ids.
    ASSERT_EQ(value.Type(), VT_EMPTY) << "id " << id;
  }
  // 0x10005 is the first id past the pack stream range. 0x20000 has the same low 16 bits as
  // 0x10000, so a comparison of the low half alone would be noticed.
  for (uint32_t id : {0x10005u, 0x20000u, 0xFFFFFFFFu}) {
    Get(4, id);
    EXPECT_EQ(value.Type(), VT_EMPTY) << "id " << id;
  }
}

TEST_F(ItemProperties, PreviousValueIsReplaced) {
  Get(0, ItemPropertyId::Path);  // the string goes when the next value comes
  Get(4, ItemPropertyId::Size);
  EXPECT_EQ(value.Type(), VT_UI8);
  EXPECT_EQ(value.StringValue(), nullptr);
  Get(4, 4);
  EXPECT_EQ(value.Type(), VT_EMPTY);
}

TEST(PropertyValue, SettersClearAndDetach) {
  PropertyValue v;
  EXPECT_EQ(v.Type(), VT_EMPTY);
  v.SetUInt32(7);
  // The value needs 33 bits, so a setter or accessor that cut it to 32 would return 0.
  v.SetUInt64(0x100000000ull);
  EXPECT_EQ(v.Type(), VT_UI8);
  EXPECT_EQ(v.UInt64Value(), 0x100000000ull);
  v.SetBool(true);
  EXPECT_EQ(v.Type(), VT_BOOL);
  EXPECT_TRUE(v.BoolValue());
  v.SetString(reinterpret_cast<const uint16_t*>(u"abc"));
  EXPECT_EQ(Text(v), u"abc");
  // A null string still sets the string type, with empty text, as the path of a nameless item
  // requires.
  v.SetString(nullptr);
  EXPECT_EQ(v.Type(), VT_BSTR);
  EXPECT_EQ(Text(v), u"");

  PropertyValue target;
  target.SetString(reinterpret_cast<const uint16_t*>(u"old"));
  v.SetString(reinterpret_cast<const uint16_t*>(u"new"));
  // Detach moves the string into a target that already holds one: the old text is replaced and the
  // source is left empty. The source can be used again, as the SetFileTime call below shows.
  v.Detach(&target);
  EXPECT_EQ(v.Type(), VT_EMPTY);
  EXPECT_EQ(Text(target), u"new");
  EXPECT_EQ(target.Clear(), 0u);
  EXPECT_EQ(target.Type(), VT_EMPTY);
  v.SetFileTime(0x0123456789ABCDEFull);
  EXPECT_EQ(v.FileTimeValue().low, 0x89ABCDEFu);
  EXPECT_EQ(v.FileTimeValue().high, 0x01234567u);
}

}  // namespace
