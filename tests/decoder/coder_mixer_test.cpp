// StreamBinder and CoderMixer with recording coders.
#include "decoder/coder_mixer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"
#include "tests/support/test_bytes.h"

namespace {

std::string ReadAll(SequentialInStream* s) {
  std::string out;
  char buf[3];
  while (uint32_t n = s->ReadPart(buf, sizeof buf)) out.append(buf, n);
  return out;
}


int runCounter = 0;

// Reads its input whole, then writes its own block in one Write.
class RecordingSimpleCoder : public SimpleCoder {
 public:
  explicit RecordingSimpleCoder(std::string out) : output(std::move(out)) {}
  void SetDecoderProperties(SequentialInStream*) override {}
  void Code(SequentialInStream* in, SequentialOutStream* out, const uint32_t* inSize, const uint32_t* outSize) override {
    runOrder = runCounter++;
    input = ReadAll(in);
    inSizeGiven = inSize != nullptr;
    outSizeValue = outSize ? *outSize : 0;
    out->Write(output.data(), static_cast<uint32_t>(output.size()), nullptr);
  }
  std::string output, input;
  bool inSizeGiven = true;
  uint32_t outSizeValue = 0;
  int runOrder = -1;
};

class RecordingMultiCoder : public MultiStreamCoder {
 public:
  void SetDecoderProperties(SequentialInStream*) override {}
  void Code(SequentialInStream* const* ins, const uint32_t* const* inSizes, uint32_t numIn,
            SequentialOutStream* const* outs, const uint32_t* const*, uint32_t numOut) override {
    runOrder = runCounter++;
    inputs.clear();
    sizes.clear();
    for (uint32_t i = 0; i < numIn; i++) {
      inputs.push_back(ReadAll(ins[i]));
      sizes.push_back(inSizes[i] ? *inSizes[i] : 0);
    }
    std::string all;
    for (const std::string& s : inputs) all += s;
    for (uint32_t o = 0; o < numOut; o++) outs[o]->Write(all.data(), static_cast<uint32_t>(all.size()), nullptr);
  }
  std::vector<std::string> inputs;
  std::vector<uint32_t> sizes;
  int runOrder = -1;
};

BindInfo FourCoderBindInfo() {
  BindInfo info;
  for (int i = 0; i < 3; i++) info.coders.Add(CoderStreamCounts{1, 1});
  info.coders.Add(CoderStreamCounts{4, 1});
  info.bindPairs.Add(StreamBindPair{5, 0});
  info.bindPairs.Add(StreamBindPair{4, 1});
  info.bindPairs.Add(StreamBindPair{3, 2});
  for (uint32_t n : {2u, 6u, 1u, 0u}) info.inStreams.Add(n);
  info.outStreams.Add(3);
  return info;
}

BindInfo OneCoderBindInfo() {
  BindInfo info;
  info.coders.Add(CoderStreamCounts{1, 1});
  info.inStreams.Add(0);
  info.outStreams.Add(0);
  return info;
}

}  // namespace

TEST(StreamBinder, HandsOverTheProducersBlock) {
  std::vector<uint8_t> block(100);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i);
  StreamBinder binder;
  uint32_t processed = 0;
  binder.Write(block.data(), 100, &processed);
  EXPECT_EQ(processed, 100u);
  uint8_t buf[64];
  EXPECT_EQ(binder.ReadPart(buf, 64), 64u);
  EXPECT_EQ(buf[63], 63);
  EXPECT_EQ(binder.ReadPart(buf, 64), 36u);
  EXPECT_EQ(buf[0], 64);
  EXPECT_EQ(binder.ReadPart(buf, 64), 0u);

  // A second block replaces the first; an empty write changes nothing.
  uint8_t first[3] = {1, 2, 3}, second[2] = {9, 8};
  binder.Write(first, 3, nullptr);
  binder.Write(second, 2, nullptr);
  binder.Write(first, 0, nullptr);
  EXPECT_EQ(binder.ReadPart(buf, 64), 2u);
  EXPECT_EQ(buf[0], 9);
  EXPECT_TRUE(EndsInFailure([&] { binder.Read(buf, 1); }));
}

TEST(BindInfo, FindsCoderAndStreamOrEndsTheRun) {
  BindInfo info = FourCoderBindInfo();
  CoderStreamIndex in6 = info.FindInStream(6), out3 = info.FindOutStream(3), in2 = info.FindInStream(2);
  EXPECT_EQ(in6.coderIndex, 3u);
  EXPECT_EQ(in6.streamIndex, 3u);
  EXPECT_EQ(out3.coderIndex, 3u);
  EXPECT_EQ(out3.streamIndex, 0u);
  EXPECT_EQ(in2.coderIndex, 2u);
  EXPECT_TRUE(EndsInFailure([&] { info.FindInStream(7); }));
  EXPECT_TRUE(EndsInFailure([&] { info.FindOutStream(4); }));
}

TEST(CoderMixer, OneCoderReadsAndWritesTheCallersStreams) {
  RecordingSimpleCoder coder("decoded");
  CoderMixer mixer;
  mixer.SetBindInfo(OneCoderBindInfo());
  mixer.AddCoder(&coder);
  uint32_t size = 7;
  const uint32_t* outSizes[1] = {&size};
  mixer.SetCoderInfo(0, nullptr, outSizes);
  size = 99;  // copied when given, not seen later
  CodecSource in(Bytes("packed"));
  CodecSink out;
  SequentialInStream* ins[1] = {&in};
  SequentialOutStream* outs[1] = {&out};
  mixer.Code(ins, nullptr, 1, outs, nullptr, 1);
  EXPECT_EQ(coder.input, "packed");
  EXPECT_FALSE(coder.inSizeGiven);
  EXPECT_EQ(coder.outSizeValue, 7u);
  EXPECT_EQ(out.data, Bytes("decoded"));
}

TEST(CoderMixer, FourCoderFolderBindsAsTheBindPairsSay) {
  RecordingSimpleCoder c0("J0"), c1("C1"), c2("M2");
  RecordingMultiCoder bcj2;
  CoderMixer mixer;
  mixer.SetBindInfo(FourCoderBindInfo());
  mixer.AddCoder(&c0);
  mixer.AddCoder(&c1);
  mixer.AddCoder(&c2);
  mixer.AddCoder(&bcj2);
  uint32_t sizes[4] = {10, 20, 30, 40};
  const uint32_t* bcjIn[4] = {&sizes[2], &sizes[1], &sizes[0], &sizes[3]};
  for (uint32_t i = 0; i < 3; i++) mixer.SetCoderInfo(i, nullptr, nullptr);
  mixer.SetCoderInfo(3, bcjIn, nullptr);
  for (int run = 0; run < 2; run++) {  // the second run reuses the emptied binders
    SCOPED_TRACE(run);
    CodecSource p0(Bytes("p0")), p1(Bytes("p1")), p2(Bytes("p2")), p3(Bytes("p3"));
    SequentialInStream* ins[4] = {&p0, &p1, &p2, &p3};
    CodecSink out;
    SequentialOutStream* outs[1] = {&out};
    runCounter = 0;
    mixer.Code(ins, nullptr, 4, outs, nullptr, 1);
    EXPECT_EQ(c2.input, "p0");
    EXPECT_EQ(c1.input, "p2");
    EXPECT_EQ(c0.input, "p3");
    EXPECT_EQ(bcj2.inputs, (std::vector<std::string>{"M2", "C1", "J0", "p1"}));
    EXPECT_EQ(bcj2.sizes, (std::vector<uint32_t>{30, 20, 10, 40}));
    EXPECT_EQ(out.data, Bytes("M2C1J0p1"));
    EXPECT_EQ(c0.runOrder, 0);
    EXPECT_EQ(c2.runOrder, 2);
    EXPECT_EQ(bcj2.runOrder, 3);
  }
}

TEST(CoderMixer, ConsumerBeforeProducerFindsItsInputEmpty) {
  BindInfo info;
  info.coders.Add(CoderStreamCounts{1, 1});
  info.coders.Add(CoderStreamCounts{1, 1});
  info.bindPairs.Add(StreamBindPair{0, 1});  // coder 0 reads what coder 1 makes
  info.inStreams.Add(1);
  info.outStreams.Add(0);
  RecordingSimpleCoder first("first"), second("second");
  CoderMixer mixer;
  mixer.SetBindInfo(info);
  mixer.AddCoder(&first);
  mixer.AddCoder(&second);
  mixer.SetCoderInfo(0, nullptr, nullptr);
  mixer.SetCoderInfo(1, nullptr, nullptr);
  CodecSource in(Bytes("x"));
  CodecSink out;
  SequentialInStream* ins[1] = {&in};
  SequentialOutStream* outs[1] = {&out};
  mixer.Code(ins, nullptr, 1, outs, nullptr, 1);
  EXPECT_EQ(first.input, "");
  EXPECT_EQ(out.data, Bytes("first"));
}

TEST(CoderMixer, FaultsEndTheRun) {
  RecordingSimpleCoder coder("x");
  CodecSource in(Bytes("p"));
  CodecSink out;
  SequentialInStream* ins[2] = {&in, &in};
  SequentialOutStream* outs[2] = {&out, &out};
  struct Case {
    const char* label;
    BindInfo info;
    int coders;
    uint32_t numIn, numOut;
  };
  BindInfo beyond = OneCoderBindInfo();
  beyond.inStreams[0] = 1;
  BindInfo pairBeyond = OneCoderBindInfo();
  pairBeyond.bindPairs.Add(StreamBindPair{0, 5});
  Case cases[] = {
      {"two output streams for one", OneCoderBindInfo(), 1, 1, 2},
      {"no input stream for one", OneCoderBindInfo(), 1, 0, 1},
      {"slots fewer than coders", OneCoderBindInfo(), 0, 1, 1},
      {"input number beyond the coders", beyond, 1, 1, 1},
      {"bind pair beyond the coders", pairBeyond, 1, 1, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoderMixer mixer;
    mixer.SetBindInfo(c.info);
    for (int i = 0; i < c.coders; i++) {
      mixer.AddCoder(&coder);
      mixer.SetCoderInfo(i, nullptr, nullptr);
    }
    EXPECT_TRUE(EndsInFailure([&] { mixer.Code(ins, nullptr, c.numIn, outs, nullptr, c.numOut); }));
  }
  CoderMixer mixer;
  CodecSource props(Bytes("p"));
  EXPECT_TRUE(EndsInFailure([&] { mixer.SetDecoderProperties(&props); }));
}
