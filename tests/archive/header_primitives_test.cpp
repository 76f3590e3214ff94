// Header primitives: encoded numbers, bit flags, CRC lists, record skips
// and the switch to external data.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<bool> ToStd(const Vector<bool>& v) {
  std::vector<bool> out;
  for (uint32_t i = 0; i < v.Size(); i++) out.push_back(v[i]);
  return out;
}

TEST(HeaderPrimitives, EncodedNumbers) {
  struct Case {
    Bytes bytes;
    uint64_t value;
    uint32_t consumed;
  };
  // The leading one bits of the first byte give the number of bytes that follow, lowest first; the
  // bits behind the first zero bit go on top. 0xC5 is 1100 0101: two bytes follow, 0x19 and 0xB0
  // make 0xB019, and the remaining 5 goes above them for 0x5B019. 0xFE and 0xFF have no value bits
  // of their own.
  const Case cases[] = {
      {{0x05}, 5, 1},
      {{0x00}, 0, 1},
      {{0x7F}, 127, 1},
      {{0x80, 0x80}, 128, 2},
      {{0x80, 0x87}, 0x87, 2},
      {{0x80, 0x05}, 5, 2},  // not the shortest form
      {{0x81, 0x10}, 0x110, 2},
      {{0xC5, 0x19, 0xB0}, 0x5B019, 3},
      {{0xCC, 0x98, 0x8D}, 0xC8D98, 3},
      {{0xE1, 0x44, 0x33, 0x22}, 0x01223344, 4},
      {{0xF7, 0x55, 0x44, 0x33, 0x22}, 0x0722334455ull, 5},
      {{0xFB, 1, 2, 3, 4, 5}, 0x030504030201ull, 6},
      {{0xFE, 1, 2, 3, 4, 5, 6, 7}, 0x07060504030201ull, 8},
      {{0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0}, 1, 9},
      {{0xFF, 1, 2, 3, 4, 5, 6, 7, 0x88}, 0x8807060504030201ull, 9},
      {{0x05, 0x99}, 5, 1},  // what follows is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    ByteSource src(c.bytes);
    uint64_t value = 0;
    EXPECT_FALSE(EndsInFailure([&] { value = src.input.ReadEncodedNumber(); }));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(src.Consumed(), c.consumed);
  }
}

TEST(HeaderPrimitives, EncodedNumberPastTheEndEndsTheRun) {
  // Each first byte asks for more than is there: 0xC0 wants two bytes and has one, 0x80 wants one
  // and has none, 0xFF wants eight and has seven.
  const Bytes cases[] = {{}, {0xC0, 0x01}, {0x80}, {0xFF, 1, 2, 3, 4, 5, 6, 7}};
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ByteSource src(bytes);
    EXPECT_TRUE(EndsInFailure([&] { src.input.ReadEncodedNumber(); }));
  }
}

TEST(HeaderPrimitives, FixedWidthValuesAreLittleEndian) {
  ByteSource src({0x41, 0x00, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA});
  EXPECT_EQ(src.input.ReadWideChar(), 0x41);
  EXPECT_EQ(src.input.ReadWideChar(), 0x1234);
  EXPECT_EQ(src.input.ReadUInt32(), 0x12345678u);
  EXPECT_EQ(src.input.ReadUInt64(), 0x0807060504030201ull);
  EXPECT_TRUE(EndsInFailure([&] { src.input.ReadWideChar(); }));  // one byte left
  ByteSource shortSource({1, 2, 3});
  EXPECT_TRUE(EndsInFailure([&] { shortSource.input.ReadUInt32(); }));
}

TEST(HeaderPrimitives, BitFlags) {
  struct Case {
    const char* label;
    bool defined;  // through ReadDefinedFlags
    uint32_t n;
    Bytes bytes;
    std::vector<bool> flags;
    uint32_t consumed;
  };
  const bool T = true, F = false;
  // Flags are taken from the highest bit down, and n flags use n / 8 bytes rounded up. 0xA0, 0x40
  // is 1010 0000 0100 0000, so ten flags set 0, 2 and 9. With ReadDefinedFlags a first byte of 0
  // means that the bits follow; otherwise none are read.
  const Case cases[] = {
      {"ten flags over two bytes", false, 10, {0xA0, 0x40, 0xFF}, {T, F, T, F, F, F, F, F, F, T}, 2},
      {"eight flags take one byte", false, 8, {0x81, 0xFF}, {T, F, F, F, F, F, F, T}, 1},
      {"no flags read nothing", false, 0, {0xFF}, {}, 0},
      {"defined, listed", true, 3, {0x00, 0xA0}, {T, F, T}, 2},
      {"defined, all", true, 3, {0x01, 0x00}, {T, T, T}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    Vector<bool> flags;
    flags.Add(true);  // emptied first
    if (c.defined)
      src.input.ReadDefinedFlags(c.n, flags);
    else
      src.input.ReadBitFlags(c.n, flags);
    EXPECT_EQ(ToStd(flags), c.flags);
    EXPECT_EQ(src.Consumed(), c.consumed);
  }
}

TEST(HeaderPrimitives, AllDefinedByteStandsForAThousandFlags) {
  // Listed one by one, 1000 flags would need 125 bytes. The first byte is 0x07, so a value other
  // than 0 or 1 also means all defined.
  ByteSource src({0x07, 0x55});
  Vector<bool> flags;
  src.input.ReadDefinedFlags(1000, flags);
  EXPECT_EQ(src.Consumed(), 1u);
  ASSERT_EQ(flags.Size(), 1000u);
  EXPECT_TRUE(flags[0] && flags[999]);
}

TEST(HeaderPrimitives, BitFlagsPastTheEndEndTheRun) {
  ByteSource src({0xFF});
  Vector<bool> flags;
  EXPECT_TRUE(EndsInFailure([&] { src.input.ReadBitFlags(9, flags); }));
  // A count no reader could hold is refused before the list is made.
  ByteSource huge({0xFF, 0xFF});
  // The true need is 2^29 bytes. Rounding up as n + 7 in 32 bits would wrap to 6 and ask for 0
  // bytes, so the check must not be done that way.
  EXPECT_TRUE(EndsInFailure([&] { huge.input.ReadBitFlags(0xFFFFFFFFu, flags); }));
}

TEST(HeaderPrimitives, CrcLists) {
  struct Case {
    const char* label;
    Bytes bytes;
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;  // entries of undefined CRCs are not compared
    uint32_t consumed;
  };
  const bool T = true, F = false;
  // Only defined entries have four bytes stored, yet the CRC list still gets one entry per stream.
  // 0xA0 defines entries 0 and 2, so the first case uses 2 + 2 * 4 = 10 bytes and the value 2
  // lands in entry 2.
  const Case cases[] = {
      {"some defined", {0x00, 0xA0, 1, 0, 0, 0, 2, 0, 0, 0, 0xEE}, {T, F, T}, {1, 0, 2}, 10},
      {"all defined", {0x01, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0x80, 0xEE}, {T, T, T}, {1, 2, 0x80000003u}, 13},
      {"none defined", {0x00, 0x00, 0xEE}, {F, F, F}, {0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    Vector<bool> defined;
    Vector<uint32_t> crcs;
    src.input.ReadCrcList(3, defined, crcs);
    EXPECT_EQ(ToStd(defined), c.defined);
    ASSERT_EQ(crcs.Size(), 3u);
    for (uint32_t i = 0; i < 3; i++)
      if (c.defined[i]) {
        EXPECT_EQ(crcs[i], c.crcs[i]) << "entry " << i;
      }
    EXPECT_EQ(src.Consumed(), c.consumed);
  }
  ByteSource shortList({0x01, 1, 0, 0, 0, 2, 0, 0});
  Vector<bool> defined;
  Vector<uint32_t> crcs;
  EXPECT_TRUE(EndsInFailure([&] { shortList.input.ReadCrcList(3, defined, crcs); }));
}

TEST(HeaderPrimitives, SkipRecords) {
  struct Case {
    const char* label;
    Bytes bytes;
    bool fails;
    uint32_t consumed;
  };
  // A record is an id, a size and that many bytes, and the wanted id itself is consumed. In the
  // third case the first 0x09 is data of record 0x0D and must not be taken for the id, hence 6
  // bytes and not 5.
  const Case cases[] = {
      {"skips record 12 and its two bytes", {0x0C, 0x02, 0xAA, 0xBB, 0x09, 0x77}, false, 5},
      {"stops at once when the id comes first", {0x09, 0x0C}, false, 1},
      {"skips several records", {0x0C, 0x00, 0x0D, 0x01, 0x09, 0x09}, false, 6},
      {"meets End first", {0x0C, 0x02, 0xAA, 0xBB, 0x00, 0x09}, true, 0},
      {"record data runs past the end", {0x0C, 0x05, 0xAA}, true, 0},
      {"runs out of ids", {0x0C, 0x01, 0xAA}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    EXPECT_EQ(EndsInFailure([&] { src.input.SkipToRecord(IdSize); }), c.fails);
    if (!c.fails) {
      EXPECT_EQ(src.Consumed(), c.consumed);
    }
  }
}

TEST(HeaderPrimitives, ExternalDataScopeSwitchesForOneRecord) {
  Vector<ByteBuffer> dataList;
  dataList.Add(MakeBuffer({'A', 'B'}));
  dataList.Add(MakeBuffer({'C', 'D', 'E'}));
  // Switch to buffer 1, read two bytes; switch to it again (from its
  // start); then an inline record.
  ByteSource src({0x01, 0x01, 0x33, 0x01, 0x01, 0x00, 0x44, 0x55});
  ArchiveInput& in = src.input;
  ExternalDataScope scope;
  scope.Enter(in, &dataList);
  EXPECT_EQ(in.ReadByte(), 'C');
  EXPECT_EQ(in.ReadByte(), 'D');
  scope.Leave();
  EXPECT_EQ(in.ReadByte(), 0x33);  // right behind the switch byte and data index
  scope.Enter(in, &dataList);
  EXPECT_EQ(in.ReadByte(), 'C');
  // Leaving has to come before the switch byte is read. Otherwise that byte would be the 'D' of
  // buffer 1, a nonzero switch, instead of the header's 0x00.
  scope.Enter(in, &dataList);  // leaves the previous switch first
  // 0x44 is also the code of 'D', the next byte of buffer 1, so the value read below cannot show
  // its source; the reader count does.
  EXPECT_EQ(in.readers.Size(), 1u);
  EXPECT_EQ(in.ReadByte(), 0x44);
  scope.Leave();
  EXPECT_EQ(in.ReadByte(), 0x55);
  EXPECT_EQ(in.readers.Size(), 1u);
}

TEST(HeaderPrimitives, ExternalDataScopeRefusesWhatNamesNoBuffer) {
  Vector<ByteBuffer> dataList;
  dataList.Add(MakeBuffer({'A'}));
  struct Case {
    const char* label;
    Bytes bytes;
    bool withList;
  };
  // The list has one buffer, so 0 is the only valid index. The huge index is 2^32, whose low 32
  // bits are 0: it must be compared at full width, or it would pass for the first buffer.
  const Case cases[] = {
      {"data index beyond the list", {0x01, 0x01}, true},
      {"huge data index", {0x01, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0}, true},
      {"switch while no list exists", {0x01, 0x00}, false},
      {"switch byte missing", {}, true},
      {"data index missing", {0x05}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    ExternalDataScope scope;
    EXPECT_TRUE(EndsInFailure([&] { scope.Enter(src.input, c.withList ? &dataList : nullptr); }));
  }
  // An external buffer ends like any other reader.
  ByteSource src({0x01, 0x00});
  ExternalDataScope scope;
  scope.Enter(src.input, &dataList);
  EXPECT_EQ(src.input.ReadByte(), 'A');
  EXPECT_TRUE(EndsInFailure([&] { src.input.ReadByte(); }));
}

}  // namespace
