// Pack-stream readers over an image, and MemoryInStream.
#include "decoder/pack_stream_readers.h"

#include <gtest/gtest.h>

#include <memory>

#include "codecs/lzma_decoder.h"
#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"

namespace {
// Checks that readers sharing one image stream keep their own positions and limits, and that
// MemoryInStream hands out its bytes once, in order, and then fails. The image bytes tell offsets
// apart: the i >> 8 term keeps the pattern from repeating every 256 bytes, so index 256 holds 1
// where index 0 holds 0.
std::vector<uint8_t> Numbered(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return v;
}
}  // namespace

TEST(PackStreamReaders, EachReaderKeepsItsOwnPosition) {
  MemoryImage image(Numbered(1000));
  SharedInStream shared(&image);
  PositionedStream a(&shared, 100), b(&shared, 500);
  LimitedStream la(&a, 300), lb(&b, 300);
  uint8_t buf[10];
  // The third round returns to la after lb has read elsewhere, so it must resume at 110, ten bytes
  // past its start.
  for (auto [stream, start] : {std::pair<LimitedStream*, size_t>{&la, 100}, {&lb, 500}, {&la, 110}}) {
    SCOPED_TRACE(start);
    ASSERT_EQ(stream->ReadPart(buf, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10),
              std::vector<uint8_t>(image.data.begin() + start, image.data.begin() + start + 10));
  }
  image.pos = 0;  // somebody else moved the image stream
  ASSERT_EQ(lb.ReadPart(buf, 1), 1u);
  EXPECT_EQ(buf[0], image.data[510]);
}

TEST(PackStreamReaders, LimitedStreamEndsAtThePackSize) {
  MemoryImage image(Numbered(0x400));
  SharedInStream shared(&image);
  PositionedStream positioned(&shared, 0x10);
  LimitedStream limited(&positioned, 0x30A);
  std::vector<uint8_t> buf(0x100000);
  // The image still has 0x3F0 bytes from 0x10 on, so the limit of 0x30A ends this read, not the
  // image's end.
  EXPECT_EQ(limited.ReadPart(buf.data(), 0x100000), 0x30Au);
  EXPECT_EQ(buf[0x309], image.data[0x10 + 0x309]);
  EXPECT_EQ(limited.ReadPart(buf.data(), 0x100000), 0u);

  LimitedStream empty(&positioned, 0);
  EXPECT_EQ(empty.ReadPart(buf.data(), 10), 0u);

  PositionedStream beyond(&shared, 0x300);
  LimitedStream pastImage(&beyond, 0x200);
  // Only 0x100 bytes remain from 0x300, fewer than the limit promises, and that must fail rather
  // than give a short read.
  EXPECT_TRUE(EndsInFailure([&] { pastImage.ReadPart(buf.data(), 0x100000); }));
}

TEST(MemoryInStream, ServesOnceAndRefusesMoreThanItHas) {
  const uint8_t props[5] = {0x5D, 0x00, 0x00, 0x08, 0x00};
  MemoryInStream stream(props, 5);
  uint8_t one = 0, four[4] = {};
  stream.Read(&one, 1);
  EXPECT_EQ(one, 0x5D);
  EXPECT_EQ(stream.ReadPart(four, 4), 4u);
  EXPECT_EQ(four[2], 0x08);
  EXPECT_TRUE(EndsInFailure([&] { stream.Read(&one, 1); }));

  // four property bytes: the second read copies three and ends the run
  MemoryInStream shortProps(props, 4);
  auto decoder = std::make_unique<LzmaDecoder>();
  EXPECT_TRUE(EndsInFailure([&] { decoder->SetDecoderProperties(&shortProps); }));
  MemoryInStream again(props, 4);
  uint8_t rest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  again.Read(&one, 1);
  EXPECT_TRUE(EndsInFailure([&] { again.Read(rest, 4); }));
  // Three bytes were left for a read of four: they arrive before the failure, and the fourth slot
  // keeps its filler.
  EXPECT_EQ(rest[2], 0x08);
  EXPECT_EQ(rest[3], 0xEE);
}
