// StreamBinder and CoderMixer with recording coders.
#include "decoder/coder_mixer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "tests/support/codec_test_streams.h"
#include "tests/support/failure_trap.h"
#include "tests/support/test_bytes.h"

namespace {

// Reads until ReadPart returns 0. The three-byte buffer forces several short reads, so a bound
// producer is asked for its output in pieces and has to keep its place between them.
std::string ReadAll(SequentialInStream* s) {
  std::string out;
  char buf[3];
  while (uint32_t n = s->ReadPart(buf, sizeof buf)) out.append(buf, n);
  return out;
}

// Shared by the recording coders, each of which takes the next number as its run begins. Tests
// that check the order set it back to 0 before the run.
int runCounter = 0;

// Reads its input whole, then writes its own block in one Write, or, when
// pulled, hands it out as asked.
class RecordingSimpleCoder : public SimpleCoder {
 public:
  explicit RecordingSimpleCoder(std::string out) : output(std::move(out)) {}
  void SetDecoderProperties(SequentialInStream*) override {}
  // The pushing form, for the coder that writes straight to the caller's stream. It leaves pulled
  // false, which tells it apart from a run started through StartRun.
  void Code(SequentialInStream* in, SequentialOutStream* out, const uint32_t* inSize,
            const uint32_t* outSize) override {
    Begin(in, inSize, outSize);
    out->Write(output.data(), static_cast<uint32_t>(output.size()), nullptr);
  }
  // The pulling form: the input is read whole here, but the output waits for ReadOutput. Clearing
  // finished and offset lets the same coder serve a second run.
  void StartRun(SequentialInStream* in, const uint32_t* inSize, const uint32_t* outSize) override {
    Begin(in, inSize, outSize);
    pulled = true;
    finished = false;
    offset = 0;
  }
  uint32_t ReadOutput(void* data, uint32_t size) override {
    // The last piece may be shorter than asked, and after it the result is 0, which readers take
    // as the end of the stream.
    uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(output.size() - offset));
    memcpy(data, output.data() + offset, n);
    offset += n;
    return n;
  }
  void FinishRun() override { finished = true; }
  std::string output, input;
  // Starts as true so that a false afterwards proves that a run took place and was given a null
  // input size.
  bool inSizeGiven = true;
  uint32_t outSizeValue = 0;
  int runOrder = -1;
  bool pulled = false, finished = false;
  size_t offset = 0;

 private:
  void Begin(SequentialInStream* in, const uint32_t* inSize, const uint32_t* outSize) {
    // The number is taken before the input is read, because that read may start another producer.
    // A consumer therefore has a lower number than the producers it pulls.
    runOrder = runCounter++;
    input = ReadAll(in);
    inSizeGiven = inSize != nullptr;
    outSizeValue = outSize ? *outSize : 0;
  }
};

class RecordingMultiCoder : public MultiStreamCoder {
 public:
  void SetDecoderProperties(SequentialInStream*) override {}
  void Code(SequentialInStream* const* ins, const uint32_t* const* inSizes, uint32_t numIn,
            SequentialOutStream* const* outs, const uint32_t* const*, uint32_t numOut) override {
    runOrder = runCounter++;
    inputs.clear();
    sizes.clear();
    // Each input is read to its end before the next is touched, so bound producers start in the
    // order of this coder's inputs.
    for (uint32_t i = 0; i < numIn; i++) {
      inputs.push_back(ReadAll(ins[i]));
      // A missing size is recorded as 0, so a test that wants to see a size passed on must use
      // another value.
      sizes.push_back(inSizes[i] ? *inSizes[i] : 0);
    }
    std::string all;
    for (const std::string& s : inputs) all += s;
    // Each output receives all the inputs joined in input order, which lets one string show how
    // the streams were bound.
    for (uint32_t o = 0; o < numOut; o++) outs[o]->Write(all.data(), static_cast<uint32_t>(all.size()), nullptr);
  }
  std::vector<std::string> inputs;
  std::vector<uint32_t> sizes;
  int runOrder = -1;
};

// Streams are numbered across the coders in order: inputs 0 to 2 belong to coders 0 to 2 and
// inputs 3 to 6 to coder 3, while output n belongs to coder n. A bind pair names an input, then
// the output that feeds it, so {5, 0} lets coder 3 read coder 0 through its third input.
BindInfo FourCoderBindInfo() {
  BindInfo info;
  for (int i = 0; i < 3; i++) info.coders.Add(CoderStreamCounts{1, 1});
  info.coders.Add(CoderStreamCounts{4, 1});
  info.bindPairs.Add(StreamBindPair{5, 0});
  info.bindPairs.Add(StreamBindPair{4, 1});
  info.bindPairs.Add(StreamBindPair{3, 2});
  // The position in this list is the pack stream, the value the input it feeds: pack stream 0 goes
  // to coder 2, 1 to the last input of coder 3, 2 to coder 1 and 3 to coder 0.
  for (uint32_t n : {2u, 6u, 1u, 0u}) info.inStreams.Add(n);
  // Output 3 is the one that no bind pair uses, so it is the folder's result.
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

TEST(StreamBinder, PullsTheProducerAsItIsRead) {
  std::string block(100, 0);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i);
  RecordingSimpleCoder producer(block);
  CodecSource in(Bytes("in"));
  uint32_t size = 100;
  CoderSlot slot;
  // The slot is filled by hand, without a mixer, so the state that the binder consults has to be
  // set here before the first read.
  slot.started = slot.busy = false;
  slot.simpleCoder = &producer;
  slot.inStreams.Add(&in);
  slot.inSizePointers.Add(nullptr);
  slot.outSizePointers.Add(&size);
  StreamBinder binder;
  binder.Bind(&slot);
  EXPECT_FALSE(producer.pulled);  // nothing runs before the first read
  uint8_t buf[64];
  EXPECT_EQ(binder.ReadPart(buf, 64), 64u);
  EXPECT_TRUE(producer.pulled);
  EXPECT_EQ(producer.input, "in");
  EXPECT_EQ(producer.outSizeValue, 100u);
  EXPECT_EQ(buf[63], 63);
  // Of the 100 bytes 64 are gone, so this read returns 36, beginning with the byte of value 64;
  // the next one returns 0.
  EXPECT_EQ(binder.ReadPart(buf, 64), 36u);
  EXPECT_EQ(buf[0], 64);
  EXPECT_EQ(binder.ReadPart(buf, 64), 0u);
  // Read insists on the full size, so the end of the stream, which ReadPart reports as 0, ends the
  // run here.
  EXPECT_TRUE(EndsInFailure([&] { binder.Read(buf, 1); }));

  // A producer busy further up the chain of reads is not entered again.
  slot.busy = true;
  EXPECT_EQ(binder.ReadPart(buf, 64), 0u);
  StreamBinder unbound;
  EXPECT_EQ(unbound.ReadPart(buf, 64), 0u);
}

TEST(BindInfo, FindsCoderAndStreamOrEndsTheRun) {
  BindInfo info = FourCoderBindInfo();
  // Input 6 is found by passing the three one-input coders, which leaves 6 - 3 = 3 within coder 3.
  // There are 7 inputs and 4 outputs, so 7 and 4 are the first numbers out of range.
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
  // The sizes stand in the order of coder 3's own inputs. Its first input is fed by coder 2, hence
  // sizes[2], and its last by a pack stream, hence sizes[3]. The recording coders only note these
  // numbers and do not cut their output to them.
  const uint32_t* bcjIn[4] = {&sizes[2], &sizes[1], &sizes[0], &sizes[3]};
  for (uint32_t i = 0; i < 3; i++) mixer.SetCoderInfo(i, nullptr, nullptr);
  mixer.SetCoderInfo(3, bcjIn, nullptr);
  for (int run = 0; run < 2; run++) {  // the second run reuses the emptied binders
    SCOPED_TRACE(run);
    // The sources are built anew for each run because the coders read them to their ends.
    CodecSource p0(Bytes("p0")), p1(Bytes("p1")), p2(Bytes("p2")), p3(Bytes("p3"));
    SequentialInStream* ins[4] = {&p0, &p1, &p2, &p3};
    CodecSink out;
    SequentialOutStream* outs[1] = {&out};
    runCounter = 0;
    mixer.Code(ins, nullptr, 4, outs, nullptr, 1);
    EXPECT_EQ(c2.input, "p0");
    EXPECT_EQ(c1.input, "p2");
    EXPECT_EQ(c0.input, "p3");
    // The first three inputs come through the bind pairs from coders 2, 1 and 0, and the fourth
    // straight from pack stream 1.
    EXPECT_EQ(bcj2.inputs, (std::vector<std::string>{"M2", "C1", "J0", "p1"}));
    EXPECT_EQ(bcj2.sizes, (std::vector<uint32_t>{30, 20, 10, 40}));
    EXPECT_EQ(out.data, Bytes("M2C1J0p1"));
    // The BCJ2 coder runs, and each producer starts when it is first read.
    EXPECT_EQ(bcj2.runOrder, 0);
    EXPECT_EQ(c2.runOrder, 1);
    EXPECT_EQ(c1.runOrder, 2);
    EXPECT_EQ(c0.runOrder, 3);
    EXPECT_TRUE(c0.pulled && c1.pulled && c2.pulled);
    // Being read to the end is not enough: the mixer must also call FinishRun on each producer, in
    // the second run as well, since StartRun cleared the flag.
    EXPECT_TRUE(c0.finished && c1.finished && c2.finished);
  }
}

TEST(CoderMixer, ProducersAreReadInAnyOrderAndRunToTheirEnds) {
  BindInfo info;
  info.coders.Add(CoderStreamCounts{1, 1});
  info.coders.Add(CoderStreamCounts{1, 1});
  // The producer comes after its consumer in the coder list, so the mixer cannot rely on coders
  // being listed in the order of the data.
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
  EXPECT_EQ(first.input, "second");
  EXPECT_EQ(second.input, "x");
  EXPECT_EQ(out.data, Bytes("first"));
  EXPECT_TRUE(second.finished);

  // A producer nobody reads still runs, to its end.
  BindInfo unread = info;
  // The pair is now {1, 1}, which ties coder 1's input to its own output. Coder 0 no longer reads
  // it, so only the mixer itself can start it.
  unread.bindPairs[0].inIndex = 1;  // coder 1 would read itself; coder 0 reads the pack stream
  unread.inStreams[0] = 0;
  RecordingSimpleCoder outer("outer"), loop("loop");
  CoderMixer other;
  other.SetBindInfo(unread);
  other.AddCoder(&outer);
  other.AddCoder(&loop);
  other.SetCoderInfo(0, nullptr, nullptr);
  other.SetCoderInfo(1, nullptr, nullptr);
  CodecSource in2(Bytes("y"));
  SequentialInStream* ins2[1] = {&in2};
  CodecSink out2;
  SequentialOutStream* outs2[1] = {&out2};
  other.Code(ins2, nullptr, 1, outs2, nullptr, 1);
  EXPECT_EQ(outer.input, "y");
  // Reading its input leads back to its own slot, which is marked busy, so the binder returns 0
  // bytes instead of starting the coder again without end.
  EXPECT_EQ(loop.input, "");  // its own output, read while it is busy
  EXPECT_TRUE(loop.pulled && loop.finished);
  EXPECT_EQ(out2.data, Bytes("outer"));
}

TEST(CoderMixer, FaultsEndTheRun) {
  RecordingSimpleCoder coder("x");
  CodecSource in(Bytes("p"));
  CodecSink out;
  // Two entries each, so that the case with two output streams passes valid pointers and fails on
  // the count alone.
  SequentialInStream* ins[2] = {&in, &in};
  SequentialOutStream* outs[2] = {&out, &out};
  struct Case {
    const char* label;
    BindInfo info;
    // The number of simple coders to add; -1 means one multi-stream coder instead.
    int coders;
    uint32_t numIn, numOut;
  };
  BindInfo beyond = OneCoderBindInfo();
  // One coder with one input has only input 0, so 1 is the first number beyond it.
  beyond.inStreams[0] = 1;
  BindInfo pairBeyond = OneCoderBindInfo();
  pairBeyond.bindPairs.Add(StreamBindPair{0, 5});
  // The only output is bound, so no stream is left for the caller and the case passes numOut 0. A
  // multi-stream coder has no StartRun or ReadOutput here and so cannot be pulled by a binder.
  BindInfo multiPulled;
  multiPulled.coders.Add(CoderStreamCounts{1, 1});
  multiPulled.bindPairs.Add(StreamBindPair{0, 0});
  multiPulled.inStreams.Add(0);
  Case cases[] = {
      {"two output streams for one", OneCoderBindInfo(), 1, 1, 2},
      {"a multi-stream coder's output bound", multiPulled, -1, 1, 0},
      {"no input stream for one", OneCoderBindInfo(), 1, 0, 1},
      {"slots fewer than coders", OneCoderBindInfo(), 0, 1, 1},
      {"input number beyond the coders", beyond, 1, 1, 1},
      {"bind pair beyond the coders", pairBeyond, 1, 1, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoderMixer mixer;
    mixer.SetBindInfo(c.info);
    RecordingMultiCoder multi;
    if (c.coders < 0) {
      mixer.AddCoder(&multi);
      mixer.SetCoderInfo(0, nullptr, nullptr);
    }
    // With a count of 0 the mixer knows its bind info but has no coder to run.
    for (int i = 0; i < c.coders; i++) {
      mixer.AddCoder(&coder);
      mixer.SetCoderInfo(i, nullptr, nullptr);
    }
    // The faults are expected from Code, not from the setup above, which runs outside the trap.
    EXPECT_TRUE(EndsInFailure([&] { mixer.Code(ins, nullptr, c.numIn, outs, nullptr, c.numOut); }));
  }
  CoderMixer mixer;
  CodecSource props(Bytes("p"));
  // The mixer takes no properties of its own, so being asked to read some ends the run.
  EXPECT_TRUE(EndsInFailure([&] { mixer.SetDecoderProperties(&props); }));
}
