// FolderDecoder: LZMA and BCJ2 folders, chain reuse, the registry's faults.
#include "decoder/folder_decoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "codecs/lzma_decoder.h"
#include "codecs/lzma_tables.h"
#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"
#include "tests/support/reader_folder.h"
#include "tests/support/test_corpus.h"
#include "tools/writer/bcj2_folder.h"

using namespace foldertest;

namespace {

const bool tablesReady = (LzmaTablesInit(), true);

LzmaEncoderOptions Dictionary(uint32_t size) {
  LzmaEncoderOptions o;
  o.preset = 1;
  o.dictionarySize = size;
  return o;
}

std::vector<uint8_t> X86OrRandom(size_t size) {
  std::vector<uint8_t> v = corpus::X86Code(size);
  return v.empty() ? corpus::Random(size, 5) : v;
}

// Decodes each placed folder in turn with one FolderDecoder.
class FolderRun {
 public:
  explicit FolderRun(std::vector<uint8_t> bytes) : image(std::move(bytes)) {}
  std::vector<uint8_t> Decode(const PlacedFolder& p) {
    CodecSink sink;
    decoder->Decode(&image, p.start, p.packSizes.data(), p.folder, &sink);
    return sink.data;
  }
  MemoryImage image;
  std::unique_ptr<FolderDecoder> decoder = std::make_unique<FolderDecoder>();
};

}  // namespace

TEST(FolderDecoder, ChainServesFoldersOfOtherDictionarySizes) {
  // The second folder's output does not fit the first one's window: it
  // decodes only when the reused coder takes the new properties.
  std::vector<uint8_t> a = corpus::Text(100000), b = X86OrRandom(2600000);
  std::vector<uint8_t> image(7, 0xAA);
  PlacedFolder pa = Place(LzmaFolder(a, Dictionary(0x10000)), image);
  PlacedFolder pb = Place(LzmaFolder(b, Dictionary(0x100000)), image);
  FolderRun run(image);
  EXPECT_EQ(run.Decode(pa), a);
  EXPECT_TRUE(run.Decode(pb) == b);
  EXPECT_EQ(run.Decode(pa), a);
}

TEST(FolderDecoder, CoderWithoutPropertiesKeepsThoseOfTheReusedChain) {
  std::vector<uint8_t> a = corpus::Text(50000), b = corpus::Text(80000);
  std::vector<uint8_t> image;
  PlacedFolder pa = Place(LzmaFolder(a, Dictionary(0x100000)), image);
  PlacedFolder pb = Place(LzmaFolder(b, Dictionary(0x100000)), image);
  pb.folder.coders[0].properties.SetCapacity(0);
  {
    SCOPED_TRACE("a fresh decoder has no properties to decode with");
    FolderRun run(image);
    EXPECT_TRUE(EndsInFailure([&] { run.Decode(pb); }));
  }
  FolderRun run(image);
  EXPECT_EQ(run.Decode(pa), a);
  EXPECT_EQ(run.Decode(pb), b);
}

TEST(FolderDecoder, FourCoderBcj2Folder) {
  std::vector<uint8_t> code = X86OrRandom(3 * 1024 * 1024);
  std::vector<uint8_t> text = corpus::Text(200000);
  std::vector<uint8_t> image(100, 0);
  RawFolder raw = Bcj2Folder(code, Dictionary(0x400000));
  PlacedFolder bcj2 = Place(raw, image);
  PlacedFolder lzma = Place(LzmaFolder(text), image);
  EXPECT_EQ(bcj2.folder.UnpackSize(), code.size());

  // The same streams fed to other inputs: pack streams 0 and 3 trade
  // places, and the folder says so in packedStreams only.
  RawFolder swapped = raw;
  swapped.packedStreams = {0, 6, 1, 2};
  std::swap(swapped.packStreams[0], swapped.packStreams[3]);
  PlacedFolder other = Place(swapped, image);

  FolderRun run(image);
  EXPECT_EQ(run.Decode(lzma), text);
  EXPECT_TRUE(run.Decode(bcj2) == code);   // a new chain after the LZMA one
  EXPECT_TRUE(run.Decode(other) == code);  // not bound by the earlier inputs
  EXPECT_TRUE(run.Decode(bcj2) == code);
  EXPECT_EQ(run.Decode(lzma), text);
}

TEST(FolderDecoder, RegistryAndBindingFaultsEndTheRun) {
  std::vector<uint8_t> data = corpus::Text(3000);
  std::vector<uint8_t> image;
  PlacedFolder lzma = Place(LzmaFolder(data), image);
  PlacedFolder bcj2 = Place(Bcj2Folder(data), image);
  struct Case {
    const char* label;
    PlacedFolder placed;
  };
  std::vector<Case> cases;
  for (std::vector<uint8_t> id : {std::vector<uint8_t>{0x03, 0x03, 0x01, 0x1B},
                                  {0x03, 0x03, 0x01, 0x03},
                                  {0x03, 0x01, 0x02},
                                  {},
                                  {0x03, 0x01, 0x01, 0x00}}) {
    Case c{"simple coder with another method id", lzma};
    c.placed.folder.coders[0].methodId = MakeMethodId(id);
    cases.push_back(c);
  }
  {
    Case c{"four-input coder with the LZMA id", bcj2};
    c.placed.folder.coders[3].methodId = MakeMethodId({0x03, 0x01, 0x01});
    cases.push_back(c);
  }
  {
    Case c{"BCJ2 coder with property bytes", bcj2};
    c.placed.folder.coders[3].properties.SetCapacity(1);
    c.placed.folder.coders[3].properties.Data()[0] = 0;
    cases.push_back(c);
  }
  {
    Case c{"BCJ2 coder of three inputs", bcj2};
    c.placed.folder.coders[3].numInStreams = 3;
    c.placed.folder.packedStreams.Delete(1);
    c.placed.packSizes.erase(c.placed.packSizes.begin() + 1);
    cases.push_back(c);
  }
  {
    Case c{"input neither bound nor fed", bcj2};
    c.placed.folder.packedStreams[3] = 7;
    cases.push_back(c);
  }
  {
    Case c{"two outputs that no bind pair names", lzma};
    c.placed.folder.coders.Add(lzma.folder.coders[0]);
    c.placed.folder.packedStreams.Add(1);
    c.placed.folder.unpackSizes.Add(lzma.folder.unpackSizes[0]);
    c.placed.packSizes.push_back(lzma.packSizes[0]);
    cases.push_back(c);
  }
  {
    Case c{"pack streams beyond 4 GiB", lzma};
    c.placed.start = 0xFFFFFF00u;
    c.placed.packSizes[0] = 0x200;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FolderRun run(image);
    EXPECT_TRUE(EndsInFailure([&] { run.Decode(c.placed); }));
  }
  FolderRun run(image);
  EXPECT_EQ(run.Decode(lzma), data);
  EXPECT_EQ(run.Decode(bcj2), data);
}

namespace {

// Data without a BCJ2 candidate opcode: its main stream is the data
// itself, so the main coder's output is exactly as long.
std::vector<uint8_t> WithoutCandidates(std::vector<uint8_t> v) {
  for (uint8_t& b : v)
    if (b == 0xE8 || b == 0xE9 || b == 0x0F) b = 0x20;
  return v;
}

}  // namespace

// Folder shapes through the streaming chain: the LZMA coder alone pushes
// its output lap by lap; in a BCJ2 folder the three LZMA coders are
// pulled as the BCJ2 coder's input buffers (64 KiB for the main stream,
// 1 MiB for the others) ask. Sizes sit at those buffers' edges and at the
// end of a window's lap (a 4 KiB dictionary's window takes 4 KiB + 2 MiB
// a lap), where a piece ends as another begins.
TEST(FolderDecoder, ShapesThroughTheStreamingChain) {
  const size_t lap = 0x1000 + LzmaWindowReserve;
  LzmaEncoderOptions small = Dictionary(0x1000);
  struct Case {
    const char* label;
    RawFolder raw;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  auto lzma = [&](const char* label, std::vector<uint8_t> data, const LzmaEncoderOptions& o) {
    cases.push_back({label, LzmaFolder(data, o), std::move(data)});
  };
  auto bcj2 = [&](const char* label, std::vector<uint8_t> data, const LzmaEncoderOptions& o) {
    cases.push_back({label, Bcj2Folder(data, o), std::move(data)});
  };
  lzma("LZMA alone", corpus::Text(300000), Dictionary(0x100000));
  lzma("LZMA, zero length", {}, Dictionary(0x100000));
  for (int delta : {-1, 0, 1}) {
    lzma(delta < 0    ? "LZMA, a lap less one"
         : delta == 0 ? "LZMA, a lap"
                      : "LZMA, a lap and one",
         corpus::Text(lap + delta), small);
  }
  lzma("LZMA, many laps", corpus::Text(3 * lap + 12345), small);
  bcj2("BCJ2, four streams", X86OrRandom(3 * 1024 * 1024), Dictionary(0x400000));
  bcj2("BCJ2, four streams, small windows", X86OrRandom(3 * 1024 * 1024), small);
  bcj2("BCJ2, zero length", {}, Dictionary(0x100000));
  const size_t mainBuffer = 0x10000, sideBuffer = 0x100000;
  for (size_t edge : {mainBuffer, sideBuffer, lap})
    for (int delta : {-1, 0, 1})
      bcj2("BCJ2, main stream at an edge", WithoutCandidates(corpus::Text(edge + delta)), small);

  std::vector<uint8_t> image(3, 0x55);
  std::vector<PlacedFolder> placed;
  for (const Case& c : cases) placed.push_back(Place(c.raw, image));
  FolderRun run(image);
  for (int pass = 0; pass < 2; pass++) {  // the second time on reused chains
    for (size_t i = 0; i < cases.size(); i++) {
      SCOPED_TRACE(testing::Message() << cases[i].label << ", " << cases[i].data.size() << " bytes, pass " << pass);
      std::vector<uint8_t> got = run.Decode(placed[i]);
      EXPECT_TRUE(got == cases[i].data);
    }
  }
}
