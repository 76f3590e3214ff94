// Files info: item properties, inline and external, and the merge with the
// item streams.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Item streams of the tests: sizes 100, 200, ... with CRCs 0xC0 + k, the
// second one undefined.
struct Streams {
  explicit Streams(uint32_t n) {
    for (uint32_t k = 0; k < n; k++) {
      sizes.Add(100 * (k + 1));
      crcDefined.Add(k != 1);
      crcs.Add(0xC0 + k);
    }
  }
  // The three references below bind to members of info, so info has to be declared before them:
  // members are initialised in declaration order.
  SubStreamsInfo info;
  Vector<uint32_t>& sizes = info.streamSizes;
  Vector<bool>& crcDefined = info.streamCrcDefined;
  Vector<uint32_t>& crcs = info.streamCrcs;
};

struct Parsed {
  bool failed;
  uint32_t consumed = 0;
  Vector<FileItem> files;
};

// The bytes start at the item count, with no record id before it. consumed is read only when the
// parse came back, so a failed result keeps it at 0.
Parsed ParseFiles(const Bytes& bytes, uint32_t numStreams, const Vector<ByteBuffer>* dataList = nullptr) {
  ByteSource src(bytes);
  Streams streams(numStreams);
  Parsed p;
  p.failed = EndsInFailure([&] { src.input.ParseFilesInfo(dataList, streams.info, p.files); });
  if (!p.failed) p.consumed = src.Consumed();
  return p;
}

std::string Narrow(const WideString& s) {
  std::string out;
  for (uint32_t i = 0; i < s.Length(); i++) out.push_back((char)s.CharAt(i));
  return out;
}

// Kind of each item: F file with data, E empty file, D directory, A anti
// directory, a anti file.
std::string Kinds(const Vector<FileItem>& files) {
  std::string out;
  for (uint32_t i = 0; i < files.Size(); i++) {
    const FileItem& f = files[i];
    // Anti is tested first, since an anti item may also be a directory. F and E are told apart by
    // size alone, so an item that took a stream of size 0 would show as E; the streams here start
    // at 100 bytes.
    out += f.isAnti ? (f.isDirectory ? 'A' : 'a') : f.isDirectory ? 'D' : f.size ? 'F' : 'E';
  }
  return out;
}

Bytes Utf16Names(const std::vector<std::string>& names) {
  Bytes b;
  for (const std::string& n : names) {
    // The low byte goes first and the high byte is 0, which suits only ASCII characters. The
    // closing 0, 0 is added for an empty name too, so "a.txt" gives 12 bytes and "" gives 2.
    for (char c : n) b = Concat(b, {(uint8_t)c, 0});
    b = Concat(b, {0, 0});
  }
  return b;
}

TEST(FilesInfo, EmptyStreamsEmptyFilesAndAntiItems) {
  struct Case {
    const char* label;
    Bytes properties;
    std::string kinds;
  };
  // 0x58 is 0101 1000, so items 1, 3 and 4 have no stream. The EmptyFile and Anti bits are
  // numbered among those three, not among all items: 0x80 there means item 1 and 0x40 means item
  // 3.
  const Case cases[] = {
      {"no properties: every item takes a stream", {}, "FFFFF"},
      {"empty streams are directories", {0x0E, 0x01, 0x58}, "FDFDD"},
      {"EmptyFile marks empty files", {0x0E, 0x01, 0x58, 0x0F, 0x01, 0x80}, "FEFDD"},
      {"Anti marks anti items", {0x0E, 0x01, 0x58, 0x0F, 0x01, 0x80, 0x10, 0x01, 0x40}, "FEFAD"},
      {"an anti empty file", {0x0E, 0x01, 0x58, 0x0F, 0x01, 0x80, 0x10, 0x01, 0x80}, "FaFDD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes b = Concat({0x05}, c.properties);
    b.push_back(0x00);
    Parsed p = ParseFiles(b, 5);
    ASSERT_FALSE(p.failed);
    EXPECT_EQ(p.consumed, b.size());
    EXPECT_EQ(Kinds(p.files), c.kinds);
  }
  // Items 0 and 2 take the first two item streams with their CRCs.
  Parsed p = ParseFiles({0x05, 0x0E, 0x01, 0x58, 0x00}, 2);
  ASSERT_FALSE(p.failed);
  EXPECT_EQ(p.files[0].size, 100u);
  EXPECT_TRUE(p.files[0].crcDefined);
  EXPECT_EQ(p.files[0].crc, 0xC0u);
  EXPECT_EQ(p.files[2].size, 200u);
  // Item 2 is the second to take a stream, and Streams leaves the CRC of stream k = 1 undefined.
  // Item 1 is passed over without using up a stream.
  EXPECT_FALSE(p.files[2].crcDefined);
  EXPECT_EQ(p.files[1].size, 0u);
  EXPECT_FALSE(p.files[1].crcDefined);
  EXPECT_EQ(Narrow(p.files[1].name), "");  // no Names property
}

TEST(FilesInfo, NamesInlineAndExternal) {
  Bytes names = Utf16Names({"a.txt", "dir/sub", ""});
  Vector<ByteBuffer> dataList;
  dataList.Add(MakeBuffer(names));
  struct Case {
    const char* label;
    Bytes bytes;
  };
  // The names take 12 + 16 + 2 = 30 bytes, and the size counts the switch byte as well, giving 31.
  // The second case states 2 and still parses, because names are read up to their terminators.
  const Case cases[] = {
      {"inline", Concat(Concat({0x03, 0x11, (uint8_t)(names.size() + 1), 0x00}, names), {0x00})},
      {"inline with a wrong size", Concat(Concat({0x03, 0x11, 0x02, 0x00}, names), {0x00})},
      {"in the first additional stream", {0x03, 0x11, 0x02, 0x01, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Parsed p = ParseFiles(c.bytes, 3, &dataList);
    ASSERT_FALSE(p.failed);
    EXPECT_EQ(p.consumed, c.bytes.size());
    EXPECT_EQ(Narrow(p.files[0].name), "a.txt");
    EXPECT_EQ(Narrow(p.files[1].name), "dir/sub");  // slashes stay as stored
    EXPECT_EQ(Narrow(p.files[2].name), "");
  }
}

TEST(FilesInfo, TimesAndAttributes) {
  // Eleven items: last write times inline (14 5A 01 00 and 88 bytes),
  // attributes from the second additional stream (15 03 01 01 01).
  Bytes times = {0x0B, 0x14, 0x5A, 0x01, 0x00};
  for (uint8_t i = 0; i < 11; i++) times = Concat(times, {i, 0, 0, 0, 0, 0, 0, 0x01});
  Bytes attrs;
  for (uint8_t i = 0; i < 11; i++) attrs = Concat(attrs, {0x20, 0, 0, i});
  Vector<ByteBuffer> dataList;
  // A one-byte buffer takes index 0, so attributes read from the wrong buffer would run out:
  // eleven items need 44 bytes.
  dataList.Add(MakeBuffer({0}));
  dataList.Add(MakeBuffer(attrs));
  Bytes b = Concat(times, {0x15, 0x03, 0x01, 0x01, 0x01});
  // Creation times for items 0 and 10 only; the header continues right
  // after the data index.
  b = Concat(b, {0x12, 0x14, 0x00, 0x80, 0x20, 0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 0, 0, 0, 0, 0x00});
  Parsed p = ParseFiles(b, 11, &dataList);
  ASSERT_FALSE(p.failed);
  EXPECT_EQ(p.consumed, b.size());
  for (uint32_t i = 0; i < 11; i++) {
    SCOPED_TRACE(i);
    const FileItem& f = p.files[i];
    EXPECT_TRUE(f.lastWriteTimeDefined);
    EXPECT_EQ(f.lastWriteTime, 0x0100000000000000ull | i);
    EXPECT_TRUE(f.attributesDefined);
    EXPECT_EQ(f.attributes, 0x20u | (i << 24));
    EXPECT_EQ(f.creationTimeDefined, i == 0 || i == 10);
    EXPECT_FALSE(f.lastAccessTimeDefined);
  }
  EXPECT_EQ(p.files[0].creationTime, 0x11u);
  EXPECT_EQ(p.files[10].creationTime, 0x22u);
}

TEST(FilesInfo, UnknownPropertiesAreSkipped) {
  // Id 25 with three bytes, and ids 1 to 13, which mean nothing here.
  Bytes b = {0x02, 0x19, 0x03, 0xAA, 0xBB, 0xCC};
  // The loop leaves out 0, which is End, and stops before 14, which is EmptyStream.
  for (uint8_t id = 1; id <= 13; id++) b = Concat(b, {id, 0x01, 0xEE});
  b = Concat(b, {0x0E, 0x01, 0x40, 0x00});
  Parsed p = ParseFiles(b, 1);
  ASSERT_FALSE(p.failed);
  EXPECT_EQ(p.consumed, b.size());
  EXPECT_EQ(Kinds(p.files), "FD");
}

TEST(FilesInfo, ItemListsThatDisagreeEndTheRun) {
  struct Case {
    const char* label;
    Bytes bytes;
    uint32_t numStreams;
  };
  // Three items with 0x40 as EmptyStream bits leave items 0 and 2 in need of a stream. The repeat
  // and order cases supply both, so a shortage of streams is not what ends them.
  const Case cases[] = {
      {"more items with data than item streams", {0x03, 0x0E, 0x01, 0x40, 0x00}, 1},
      {"repeated EmptyStream", {0x03, 0x0E, 0x01, 0x40, 0x0E, 0x01, 0x40, 0x00}, 2},
      {"EmptyFile before EmptyStream", {0x03, 0x0F, 0x01, 0x80, 0x0E, 0x01, 0x40, 0x00}, 2},
      {"Anti before EmptyStream", {0x03, 0x10, 0x01, 0x80, 0x0E, 0x01, 0x40, 0x00}, 2},
      {"2^32 items without names", {0xF1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 0},
      {"2^32 - 1 items and one EmptyStream byte", {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0E, 0x01, 0xFF, 0x00}, 0},
      {"more items than bits and streams could describe", {0x19, 0x0E, 0x01, 0xFF, 0x00}, 0},
      {"a name without its end", {0x01, 0x11, 0x03, 0x00, 0x41, 0x00}, 1},
      {"a time cut short", {0x01, 0x14, 0x09, 0x01, 0x00, 1, 2, 3, 4, 5, 6, 7}, 1},
      {"attributes switched to a missing buffer", {0x01, 0x15, 0x03, 0x01, 0x01, 0x05, 0x00}, 1},
      {"an unknown property longer than the header", {0x01, 0x19, 0x09, 0x00, 0x00}, 1},
      {"no End", {0x01, 0x0E, 0x01, 0x00}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(ParseFiles(c.bytes, c.numStreams).failed);
  }
}

}  // namespace
