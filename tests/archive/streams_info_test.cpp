// Streams info: coder records and folders, pack info, unpack info and
// substreams info, with the byte sequences of the format.
#include <gtest/gtest.h>

#include "tests/support/archive_test_support.h"
#include "tests/support/failure_trap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The low four bits of 0x23 give a three-byte method id, and 0x20 says that a property size and
// the properties follow, here five bytes. Bit 0x10 is clear, so no stream counts are stored and
// the coder has one input and one output.
const Bytes LzmaCoder = {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x08, 0x00};
// 0x14 stands for a four-byte id and, through 0x10, for stored stream counts: 4 inputs and 1
// output. Without 0x20 there are no properties.
const Bytes Bcj2Coder = {0x14, 0x03, 0x03, 0x01, 0x1B, 0x04, 0x01};

// Three LZMA coders feeding the BCJ2 coder: bind pairs (5,0) (4,1) (3,2),
// pack streams feeding inputs 2, 6, 1, 0.
Bytes FourCoderFolder() {
  // Inputs and outputs are numbered across the folder in coder order: the LZMA coders own inputs 0
  // to 2 and outputs 0 to 2, the BCJ2 coder inputs 3 to 6 and output 3.
  Bytes b = {0x04};
  for (int i = 0; i < 3; i++) b = Concat(b, LzmaCoder);
  b = Concat(b, Bcj2Coder);
  // Neither list carries a count. There is one bind pair fewer than outputs, 4 - 1 = 3, each
  // written input first, and every input left unbound takes a pack stream, 7 - 3 = 4.
  return Concat(b, {0x05, 0x00, 0x04, 0x01, 0x03, 0x02, 0x02, 0x06, 0x01, 0x00});
}

// An unpack info record of single-coder folders with the given sizes,
// optionally all with CRCs 0x1000 + i.
Bytes UnpackInfo(const std::vector<uint32_t>& sizes, bool crcs) {
  // The folder count is written as a single byte, so the list must stay below 128 entries. The
  // record's own id is not written; whoever embeds this in a whole streams info puts IdUnpackInfo
  // in front.
  Bytes b = {IdFolderList, (uint8_t)sizes.size(), 0x00};
  for (size_t i = 0; i < sizes.size(); i++) b = Concat(b, Concat({0x01}, LzmaCoder));
  b.push_back(IdCoderUnpackSizes);
  for (uint32_t s : sizes) {
    // A two-byte encoded number, good for sizes below 0x4000: 0x110 becomes 0x81, 0x10. A larger
    // size would set bit 0x40 of the first byte and be read as a longer number.
    b.push_back((uint8_t)(0x80 | (s >> 8)));
    b.push_back((uint8_t)s);
  }
  if (crcs) {
    b = Concat(b, {IdCrc, 0x01});
    for (size_t i = 0; i < sizes.size(); i++) b = Concat(b, {(uint8_t)i, 0x10, 0, 0});
  }
  b.push_back(IdEnd);
  return b;
}

// The parse is not wrapped in EndsInFailure, so this is for records that are expected to be valid.
// The substreams tests use the folders as their starting point.
Vector<Folder> ParseFolders(const Bytes& unpackInfo) {
  ByteSource src(unpackInfo);
  Vector<Folder> folders;
  src.input.ParseUnpackInfo(nullptr, folders);
  return folders;
}

TEST(StreamsInfo, LzmaCoderRecord) {
  // Bits 6 and 7 of the flags byte are not looked at.
  for (uint8_t extra : {0x00, 0x40, 0x80, 0xC0}) {
    SCOPED_TRACE(extra);
    Bytes record = Concat({0x01}, LzmaCoder);
    record[1] |= extra;
    // The extra 0xEE would be counted by Consumed if the parser read beyond the record.
    ByteSource src(Concat(record, {0xEE}));
    Folder folder;
    src.input.ParseFolder(folder);
    EXPECT_EQ(src.Consumed(), record.size());
    ASSERT_EQ(folder.coders.Size(), 1u);
    const CoderInfo& c = folder.coders[0];
    ASSERT_EQ(c.methodId.idSize, 3u);
    EXPECT_EQ(Bytes(c.methodId.id, c.methodId.id + 3), (Bytes{0x03, 0x01, 0x01}));
    EXPECT_TRUE(c.IsSimpleCoder());
    ASSERT_EQ(c.properties.Size(), 5u);
    EXPECT_EQ(Bytes(c.properties.Data(), c.properties.Data() + 5), (Bytes{0x5D, 0x00, 0x00, 0x08, 0x00}));
    // One coder: no bind pairs, and its one pack stream feeds input 0
    // without anything being read for it.
    EXPECT_EQ(folder.bindPairs.Size(), 0u);
    ASSERT_EQ(folder.packedStreams.Size(), 1u);
    EXPECT_EQ(folder.packedStreams[0], 0u);
  }
}

TEST(StreamsInfo, FourCoderFolder) {
  Bytes record = FourCoderFolder();
  ByteSource src(record);
  Folder folder;
  src.input.ParseFolder(folder);
  EXPECT_EQ(src.Consumed(), record.size());
  ASSERT_EQ(folder.coders.Size(), 4u);
  const CoderInfo& bcj2 = folder.coders[3];
  EXPECT_EQ(bcj2.methodId.idSize, 4u);
  EXPECT_EQ(Bytes(bcj2.methodId.id, bcj2.methodId.id + 4), (Bytes{0x03, 0x03, 0x01, 0x1B}));
  EXPECT_EQ(bcj2.numInStreams, 4u);
  EXPECT_EQ(bcj2.numOutStreams, 1u);
  EXPECT_FALSE(bcj2.IsSimpleCoder());
  EXPECT_EQ(bcj2.properties.Size(), 0u);
  ASSERT_EQ(folder.bindPairs.Size(), 3u);
  const uint64_t pairs[3][2] = {{5, 0}, {4, 1}, {3, 2}};
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(folder.bindPairs[i].inIndex, pairs[i][0]);
    EXPECT_EQ(folder.bindPairs[i].outIndex, pairs[i][1]);
  }
  ASSERT_EQ(folder.packedStreams.Size(), 4u);
  // The position in this list is the number of the pack stream and the value is the input it
  // feeds, so pack stream 0 goes to input 2, the third LZMA coder.
  const uint64_t packed[4] = {2, 6, 1, 0};
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(folder.packedStreams[i], packed[i]);

  // ParseFolder reads no sizes; they come later in the unpack info. The test adds them by hand,
  // one for each output in output order.
  for (uint32_t s : {100u, 200u, 300u, 4000u}) folder.unpackSizes.Add(s);
  EXPECT_EQ(folder.UnpackSize(), 4000u);  // output 3, the only one no bind pair names
}

TEST(StreamsInfo, FoldersWhoseCountsDoNotAddUpEndTheRun) {
  struct Case {
    const char* label;
    Bytes bytes;
  };
  // The limits follow from the coder list. Two LZMA coders have inputs and outputs 0 and 1, so
  // index 2 is outside on either side; the four-coder folder ends at input 6, so 7 is outside.
  // With no inputs and two outputs, one bind pair would be needed and nothing could be bound. The
  // 2^32 stream count has 0 as its low 32 bits, so it must be refused before it is narrowed.
  const Case cases[] = {
      {"no coders", {0x00}},
      {"a coder with no output", {0x01, 0x11, 0x07, 0x01, 0x00}},
      {"more bind pairs than inputs", {0x01, 0x11, 0x07, 0x00, 0x02, 0x00, 0x00}},
      {"bind pair input outside the folder", Concat(Concat(Concat({0x02}, LzmaCoder), LzmaCoder), {0x02, 0x00})},
      {"bind pair output outside the folder", Concat(Concat(Concat({0x02}, LzmaCoder), LzmaCoder), {0x01, 0x02})},
      {"packed stream outside the folder",
       Concat(Concat(Concat(Concat({0x04}, LzmaCoder), LzmaCoder), LzmaCoder),
              Concat(Bcj2Coder, {0x05, 0x00, 0x04, 0x01, 0x03, 0x02, 0x02, 0x07, 0x01, 0x00}))},
      {"stream count beyond 32 bits", {0x01, 0x11, 0x07, 0xF1, 0, 0, 0, 0, 0x01}},
      {"more coders than bytes", {0x7F, 0x01, 0x07}},
      {"properties longer than the header", {0x01, 0x21, 0x03, 0x7F, 0x00}},
      {"method id cut short", {0x01, 0x05, 0x03, 0x01}},
      {"bind pair cut short", Concat(Concat(Concat({0x02}, LzmaCoder), LzmaCoder), {0x01})},
      {"many bind pairs and no bytes for them",
       {0x01, 0x11, 0x07, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    Folder folder;
    EXPECT_TRUE(EndsInFailure([&] { src.input.ParseFolder(folder); }));
  }
}

TEST(StreamsInfo, PackInfo) {
  struct Case {
    const char* label;
    Bytes bytes;
    uint64_t position;
    std::vector<uint32_t> sizes;
    std::vector<bool> crcDefined;
    std::vector<uint32_t> crcs;
  };
  // The order is position, stream count, Size, the sizes, an optional Crc and End. 0x81, 0x00 is
  // position 0x100. In the last case 0xF1 and its four bytes give 0x112345678, of which 0x12345678
  // is kept.
  const Case cases[] = {
      {"no Crc record", {0x00, 0x02, 0x09, 0x81, 0x10, 0x05, 0x00}, 0, {0x110, 5}, {false, false}, {0, 0}},
      {"with CRCs",
       {0x81, 0x00, 0x02, 0x09, 0x01, 0x02, 0x0A, 0x01, 1, 0, 0, 0, 2, 0, 0, 0, 0x00},
       0x100,
       {1, 2},
       {true, true},
       {1, 2}},
      {"records before Size and after it are skipped",
       {0x00, 0x01, 0x0C, 0x01, 0xAA, 0x09, 0x05, 0x19, 0x02, 0xBB, 0xCC, 0x00},
       0,
       {5},
       {false},
       {0}},
      {"sizes keep their low 32 bits",
       {0x00, 0x01, 0x09, 0xF1, 0x78, 0x56, 0x34, 0x12, 0x00},
       0,
       {0x12345678},
       {false},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    PackInfo pack;
    // A value that no case expects, so that a position of 0 shows that the parser stored it.
    pack.packPosition = 99;
    src.input.ParsePackInfo(pack);
    const Vector<uint32_t>& sizes = pack.packSizes;
    const Vector<uint32_t>& crcs = pack.packCrcs;
    const Vector<bool>& crcDefined = pack.packCrcDefined;
    EXPECT_EQ(src.Consumed(), c.bytes.size());
    EXPECT_EQ(pack.packPosition, c.position);
    // The three lists run in parallel, with undefined zero CRCs filled in when there is no Crc
    // record. The lengths are asserted because the loop indexes all of them.
    ASSERT_EQ(sizes.Size(), c.sizes.size());
    ASSERT_EQ(crcDefined.Size(), c.sizes.size());
    ASSERT_EQ(crcs.Size(), c.sizes.size());
    for (uint32_t i = 0; i < sizes.Size(); i++) {
      EXPECT_EQ(sizes[i], c.sizes[i]);
      EXPECT_EQ(crcDefined[i], c.crcDefined[i]);
      EXPECT_EQ(crcs[i], c.crcs[i]);
    }
  }
}

TEST(StreamsInfo, BrokenPackAndUnpackInfoEndTheRun) {
  struct Case {
    const char* label;
    bool pack;
    Bytes bytes;
  };
  // The first count is 2^64 - 1 and the folder count 0xFFFFFF, each with only a few bytes behind
  // it. A list of such a length must not be built on the word of the count.
  const Case cases[] = {
      {"pack info without Size", true, {0x00, 0x02, 0x00}},
      {"more pack streams than bytes",
       true,
       {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x01, 0x00}},
      {"pack sizes cut short", true, {0x00, 0x03, 0x09, 0x01, 0x02}},
      {"unpack info without FolderList", false, {0x0C, 0x00, 0x00}},
      {"unpack info without CoderUnpackSizes", false, Concat(Concat({0x0B, 0x01, 0x00, 0x01}, LzmaCoder), {0x00})},
      {"more folders than bytes", false, {0x0B, 0xE0, 0xFF, 0xFF, 0xFF, 0x00, 0x01}},
      {"folder list switched out with no buffers", false, {0x0B, 0x01, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    PackInfo pack;
    Vector<Folder> folders;
    EXPECT_TRUE(EndsInFailure([&] {
      if (c.pack)
        src.input.ParsePackInfo(pack);
      else
        src.input.ParseUnpackInfo(nullptr, folders);
    }));
  }
}

TEST(StreamsInfo, OutputSizesThatOverflow32BitsEndTheRun) {
  // Two coders chained (output 0 feeds input 1), outputs of 0xC0000000
  // each.
  Bytes b = {0x0B, 0x01, 0x00, 0x02};
  b = Concat(b, LzmaCoder);
  b = Concat(b, LzmaCoder);
  b = Concat(b, {0x01, 0x00});  // bind pair: input 1 from output 0
  // The sum is 0x180000000, which 32 bits would hold as 0x80000000, so the overflow has to be
  // noticed while adding.
  b = Concat(b, {0x0C, 0xF0, 0x00, 0x00, 0x00, 0xC0, 0xF0, 0x00, 0x00, 0x00, 0xC0, 0x00});
  ByteSource src(b);
  Vector<Folder> folders;
  EXPECT_TRUE(EndsInFailure([&] { src.input.ParseUnpackInfo(nullptr, folders); }));

  // The last byte is End and the one before it is the top byte of the second size, which becomes
  // 0x30000000; the sum is then 0xF0000000.
  b[b.size() - 2] = 0x30;  // 0xC0000000 + 0x30000000 fits
  ByteSource fits(b);
  // The list from the failed parse is passed in again, and exactly one folder is expected
  // afterwards, so nothing may be left over from the first attempt.
  EXPECT_FALSE(EndsInFailure([&] { fits.input.ParseUnpackInfo(nullptr, folders); }));
  ASSERT_EQ(folders.Size(), 1u);
  // The bind pair uses up output 0, so the folder's size is that of output 1, not the sum.
  EXPECT_EQ(folders[0].UnpackSize(), 0x30000000u);
}

TEST(StreamsInfo, UnpackInfoSizesAndCrcs) {
  Vector<Folder> folders = ParseFolders(UnpackInfo({0x110, 0x2C}, true));
  ASSERT_EQ(folders.Size(), 2u);
  EXPECT_EQ(folders[0].UnpackSize(), 0x110u);
  EXPECT_EQ(folders[1].UnpackSize(), 0x2Cu);
  EXPECT_TRUE(folders[1].unpackCrcDefined);
  EXPECT_EQ(folders[1].unpackCrc, 0x1001u);

  Vector<Folder> plain = ParseFolders(UnpackInfo({7}, false));
  EXPECT_FALSE(plain[0].unpackCrcDefined);
}

TEST(StreamsInfo, FolderListInAnAdditionalStream) {
  Vector<ByteBuffer> dataList;
  dataList.Add(MakeBuffer({0x11}));
  dataList.Add(MakeBuffer(Concat(Concat({0x01}, LzmaCoder), Concat({0x01}, LzmaCoder))));
  // Two folders, switch byte 1, buffer index 1. Only the folder records come from the buffer;
  // reading must return to the header for 0x0C and the sizes 5 and 6. Consumed counts these eight
  // header bytes alone.
  ByteSource src({0x0B, 0x02, 0x01, 0x01, 0x0C, 0x05, 0x06, 0x00});
  Vector<Folder> folders;
  src.input.ParseUnpackInfo(&dataList, folders);
  EXPECT_EQ(src.Consumed(), 8u);
  ASSERT_EQ(folders.Size(), 2u);
  EXPECT_EQ(folders[1].UnpackSize(), 6u);
  EXPECT_EQ(folders[1].coders[0].properties.Size(), 5u);
}

struct SubStreamsResult {
  std::vector<uint32_t> counts, sizes, crcs;
  std::vector<bool> crcDefined;
};

template <class T>
std::vector<T> Listed(const Vector<T>& v) {
  std::vector<T> out;
  for (uint32_t i = 0; i < v.Size(); i++) out.push_back(v[i]);
  return out;
}

SubStreamsResult Listed(const SubStreamsInfo& s) {
  // The braces fill SubStreamsResult by position, so this order has to match its declaration.
  // sizes and crcs have the same type, and swapping them would compile.
  return {Listed(s.unpackStreamCounts), Listed(s.streamSizes), Listed(s.streamCrcs), Listed(s.streamCrcDefined)};
}

// For valid records only, as a failure is not caught here. The folders must already have their
// sizes, because the size of a folder's last stream is worked out from them.
SubStreamsResult ParseSubStreams(const Vector<Folder>& folders, const Bytes& bytes) {
  ByteSource src(bytes);
  SubStreamsInfo subStreams;
  src.input.ParseSubStreamsInfo(folders, subStreams);
  EXPECT_EQ(src.Consumed(), bytes.size());
  return Listed(subStreams);
}

TEST(StreamsInfo, ElevenItemStreamsInOneFolder) {
  Vector<Folder> folders = ParseFolders(UnpackInfo({100}, false));
  // Eleven streams but ten sizes: the last size of a folder is never stored.
  Bytes b = {0x0D, 0x0B, 0x09};
  for (int i = 1; i <= 10; i++) b.push_back((uint8_t)i);  // 1 + ... + 10 = 55
  b = Concat(b, {0x0A, 0x01});
  for (int i = 0; i < 11; i++) b = Concat(b, {(uint8_t)i, 0, 0, 0xA0});
  b.push_back(0x00);
  SubStreamsResult r = ParseSubStreams(folders, b);
  EXPECT_EQ(r.counts, std::vector<uint32_t>({11}));
  ASSERT_EQ(r.sizes.size(), 11u);
  EXPECT_EQ(r.sizes[9], 10u);
  EXPECT_EQ(r.sizes[10], 45u);  // what the other ten leave of 100
  ASSERT_EQ(r.crcs.size(), 11u);
  EXPECT_EQ(r.crcs[10], 0xA000000Au);
  EXPECT_EQ(r.crcDefined, std::vector<bool>(11, true));
}

TEST(StreamsInfo, CountsOfOneWithoutCrcsLeaveEveryStreamUndefined) {
  Vector<Folder> folders = ParseFolders(UnpackInfo({10, 20}, true));
  // Once a substreams record is present, its lack of a Crc record decides, and the folder CRCs are
  // not carried over. Without any substreams record they are, as a later test checks.
  SubStreamsResult r = ParseSubStreams(folders, {0x0D, 0x01, 0x01, 0x00});
  EXPECT_EQ(r.sizes, std::vector<uint32_t>({10, 20}));
  EXPECT_EQ(r.crcDefined, std::vector<bool>({false, false}));  // even though the folders' CRCs are defined
}

TEST(StreamsInfo, FolderCrcServesItsOnlyStream) {
  // Folder 0 with a CRC and one stream, folder 1 without and two streams:
  // the Crc record holds two CRCs.
  Vector<Folder> folders = ParseFolders(UnpackInfo({10, 20}, false));
  // UnpackInfo gives CRCs to all folders or to none, so the mixed case is set up by hand.
  folders[0].unpackCrcDefined = true;
  folders[0].unpackCrc = 0xF0F0;
  SubStreamsResult r =
      ParseSubStreams(folders, {0x0D, 0x01, 0x02, 0x09, 0x03, 0x0A, 0x01, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x00});
  EXPECT_EQ(r.sizes, std::vector<uint32_t>({10, 3, 17}));
  EXPECT_EQ(r.crcs, std::vector<uint32_t>({0xF0F0, 0x11, 0x22}));
  EXPECT_EQ(r.crcDefined, std::vector<bool>({true, true, true}));
}

TEST(StreamsInfo, SubStreamsWithoutCountsAndUnknownRecords) {
  Vector<Folder> folders = ParseFolders(UnpackInfo({10, 20}, false));
  // Without 0x0D each folder has one stream. The unknown record 0x19 is skipped by its size, and
  // the flags 0x80 define the first CRC only, so just one value follows.
  SubStreamsResult r = ParseSubStreams(folders, {0x19, 0x01, 0xAA, 0x0A, 0x00, 0x80, 0x07, 0, 0, 0, 0x00});
  EXPECT_EQ(r.counts, std::vector<uint32_t>({1, 1}));
  EXPECT_EQ(r.sizes, std::vector<uint32_t>({10, 20}));
  EXPECT_EQ(r.crcDefined, std::vector<bool>({true, false}));
  EXPECT_EQ(r.crcs[0], 7u);
}

TEST(StreamsInfo, InconsistentSubStreamsEndTheRun) {
  Vector<Folder> folders = ParseFolders(UnpackInfo({10, 20}, false));
  struct Case {
    const char* label;
    Bytes bytes;
  };
  // The folders give 10 and 20 bytes. A first size of 0x0B is already more than 10, which would
  // make the remainder for the last stream negative.
  const Case cases[] = {
      {"repeated UnpackStreamCounts", {0x0D, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x00}},
      {"several streams and no Size", {0x0D, 0x02, 0x01, 0x00}},
      {"several streams and a Crc but no Size", {0x0D, 0x01, 0x03, 0x0A, 0x01, 0x00}},
      {"a folder without streams", {0x0D, 0x00, 0x01, 0x00}},
      {"sizes beyond the folder's output", {0x0D, 0x02, 0x01, 0x09, 0x0B, 0x00}},
      {"sizes beyond 32 bits", {0x0D, 0x03, 0x01, 0x09, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x00}},
      {"more streams than sizes could follow", {0x0D, 0xE0, 0xFF, 0xFF, 0xFF, 0x01, 0x09, 0x01, 0x00}},
      {"CRCs cut short", {0x0D, 0x01, 0x01, 0x0A, 0x01, 0x11, 0, 0, 0, 0x22}},
      {"no End", {0x0D, 0x01, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ByteSource src(c.bytes);
    SubStreamsInfo subStreams;
    EXPECT_TRUE(EndsInFailure([&] { src.input.ParseSubStreamsInfo(folders, subStreams); }));
  }
}

struct StreamsInfoResult : SubStreamsResult {
  bool failed;
  uint64_t packPosition = 0;
  uint32_t numPackSizes = 0, numFolders = 0;
};

StreamsInfoResult ParseWholeStreamsInfo(const Bytes& bytes) {
  ByteSource src(bytes);
  StreamsInfoResult r;
  StreamsInfo info;
  r.failed = EndsInFailure([&] { src.input.ParseStreamsInfo(nullptr, info); });
  // After a failure the other fields keep their defaults; only failed may be relied on.
  if (r.failed) return r;
  EXPECT_EQ(src.Consumed(), bytes.size());
  // The cast assigns the base part alone and leaves failed as it was set above.
  static_cast<SubStreamsResult&>(r) = Listed(info.subStreams);
  r.packPosition = info.pack.packPosition;
  r.numPackSizes = info.pack.packSizes.Size();
  r.numFolders = info.folders.Size();
  return r;
}

TEST(StreamsInfo, WithoutSubStreamsEveryFolderIsOneItemStream) {
  Bytes b = Concat({IdPackInfo, 0x05, 0x02, 0x09, 0x03, 0x04, 0x00, IdUnpackInfo}, UnpackInfo({10, 20}, true));
  // UnpackInfo closes its own record with an End; this second one closes the whole streams info.
  b.push_back(IdEnd);
  StreamsInfoResult r = ParseWholeStreamsInfo(b);
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(r.packPosition, 5u);
  EXPECT_EQ(r.numPackSizes, 2u);
  EXPECT_EQ(r.counts, std::vector<uint32_t>({1, 1}));
  EXPECT_EQ(r.sizes, std::vector<uint32_t>({10, 20}));
  EXPECT_EQ(r.crcDefined, std::vector<bool>({true, true}));
  EXPECT_EQ(r.crcs, std::vector<uint32_t>({0x1000, 0x1001}));
}

TEST(StreamsInfo, StreamsInfoRecordOrder) {
  const Bytes pack = {IdPackInfo, 0x00, 0x01, 0x09, 0x03, 0x00};
  const Bytes unpack = Concat({IdUnpackInfo}, UnpackInfo({10}, false));
  const Bytes subStreams = {IdSubStreamsInfo, 0x0D, 0x02, 0x09, 0x04, 0x00};
  struct Case {
    const char* label;
    Bytes bytes;
    bool fails;
  };
  // Substreams split the folders' output, so the folders must come first and may not change
  // afterwards: sizes 4 and 6 were worked out from 10 and would be wrong for a folder of 11. The
  // unknown ids 0x19 and 0x2A carry no size here; reading one would swallow the record id that
  // follows.
  const Case cases[] = {
      {"an unknown id stands for itself",
       Concat(Concat(Concat({0x19}, pack), Concat({0x2A}, unpack)), Concat(subStreams, {0x00})), false},
      {"substreams before the folders", Concat(Concat(Concat(pack, subStreams), unpack), {0x00}), true},
      {"a second substreams record", Concat(Concat(Concat(pack, unpack), Concat(subStreams, subStreams)), {0x00}),
       true},
      {"folders replaced after the substreams",
       Concat(Concat(Concat(pack, unpack), Concat(subStreams, Concat({IdUnpackInfo}, UnpackInfo({11}, false)))),
              {0x00}),
       true},
      {"no End", Concat(pack, unpack), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StreamsInfoResult r = ParseWholeStreamsInfo(c.bytes);
    EXPECT_EQ(r.failed, c.fails);
    if (!c.fails) {
      EXPECT_EQ(r.sizes, std::vector<uint32_t>({4, 6}));
    }
  }
}

}  // namespace
