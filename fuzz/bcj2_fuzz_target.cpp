// The BCJ2 decoder: four input streams merged into one output.
//
// Input layout: a mode byte; then
//   mode even (raw): the main, call, jump and range-coded streams, each
//                    preceded by its 16-bit length, then a read-chunk byte
//                    and a byte saying how often the streams repeat;
//   mode odd (round trip): plain data, which the host encoder splits into
//                    the four streams.
// Rules:
// - a raw decode agrees with a plain reference decoder written from the
//   format's description, byte for byte and in whether it fails (fewer
//   than four operand bytes left is the only failure of well-formed
//   streams);
// - a round trip gives back the data exactly.
#include <string.h>

#include <vector>

#include "codecs/bcj2_decoder.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/encode/bcj2_encoder.h"
#include "tools/encode/binary_range_coder.h"

namespace {

// The decoder as the format describes it, one byte at a time.
struct ReferenceBcj2 {
  const std::vector<uint8_t>* streams[4];
  size_t pos[4] = {0, 0, 0, 0};
  uint32_t e8[256];
  uint32_t e9 = 1024;
  uint32_t jcc = 1024;

  uint8_t Next(int s) {
    const std::vector<uint8_t>& v = *streams[s];
    return pos[s] < v.size() ? v[pos[s]++] : 0;
  }
  // The range-coded stream, zeros past its end.
  struct RangeBytes {
    ReferenceBcj2* self;
    uint8_t operator()() { return self->Next(3); }
  };

  // False where the stub must fail.
  bool Decode(std::vector<uint8_t>& out) {
    for (uint32_t& p : e8) p = 1024;
    BinaryRangeDecoder<RangeBytes> rc(RangeBytes{this});
    uint32_t prev = 0;
    const std::vector<uint8_t>& main = *streams[0];
    while (pos[0] < main.size()) {
      uint32_t b = main[pos[0]++];
      out.push_back((uint8_t)b);
      uint32_t* prob;
      if (b == 0xE8)
        prob = &e8[prev];
      else if (b == 0xE9)
        prob = &e9;
      else if (prev == 0x0F && (b & 0xF0) == 0x80)
        prob = &jcc;
      else {
        prev = b;
        continue;
      }
      if (rc.Decode(*prob) == 0) {
        prev = b;
        continue;
      }
      int side = b == 0xE8 ? 1 : 2;
      if (streams[side]->size() - pos[side] < 4) return false;
      uint32_t src = 0;
      for (int i = 0; i < 4; i++) src = (src << 8) | Next(side);
      uint32_t dest = src - (uint32_t)(out.size() + 4);
      for (int i = 0; i < 4; i++) out.push_back((uint8_t)(dest >> (8 * i)));
      prev = dest >> 24;
    }
    return true;
  }
};

struct Bcj2Run {
  const std::vector<uint8_t>* streams[4];
  uint32_t chunk;
  FuzzSink* sink;

  void operator()() {
    Bcj2Decoder decoder;
    FuzzSequentialStream in0(streams[0]->data(), streams[0]->size(), chunk);
    FuzzSequentialStream in1(streams[1]->data(), streams[1]->size(), chunk);
    FuzzSequentialStream in2(streams[2]->data(), streams[2]->size(), chunk);
    FuzzSequentialStream in3(streams[3]->data(), streams[3]->size(), chunk);
    SequentialInStream* inputs[4] = {&in0, &in1, &in2, &in3};
    SequentialOutStream* outputs[1] = {sink};
    decoder.Code(inputs, nullptr, 4, outputs, nullptr, 1);
  }
};

FuzzOutcome Decode(const std::vector<uint8_t>* streams[4], uint32_t chunk, FuzzSink& sink) {
  Bcj2Run run;
  for (int i = 0; i < 4; i++) run.streams[i] = streams[i];
  run.chunk = chunk;
  run.sink = &sink;
  return RunGuarded(run);
}

}  // namespace

FuzzOutcome FuzzBcj2(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  uint8_t mode = reader.Byte();
  if (mode & 1) {
    std::vector<uint8_t> plain = reader.Rest();
    Bcj2Streams coded = Bcj2Encode(plain);
    const std::vector<uint8_t>* streams[4] = {&coded.main, &coded.call, &coded.jump, &coded.rangeCoded};
    FuzzSink sink(plain.size() + 16);
    FUZZ_RULE(Decode(streams, 0xFFFFFFFFu, sink) == FuzzOutcome::Accepted, "the decoder refused what the encoder made");
    FUZZ_RULE(sink.bytes == plain, "a round trip changed the data");
    return FuzzOutcome::Accepted;
  }

  std::vector<uint8_t> pieces[4];
  for (auto& piece : pieces) piece = reader.Piece();
  uint8_t chunkByte = reader.Byte();
  // Streams repeated up to 64 times reach past the 64 KiB blocks of the
  // main input and of the output with inputs of a few KiB.
  uint32_t repeat = 1 + reader.Byte() % 64;
  for (auto& piece : pieces) {
    size_t n = piece.size();
    for (uint32_t k = 1; k < repeat; k++) piece.insert(piece.end(), piece.begin(), piece.begin() + n);
  }
  const std::vector<uint8_t>* streams[4] = {&pieces[0], &pieces[1], &pieces[2], &pieces[3]};
  FuzzSink sink(5 * pieces[0].size() + 16);
  FuzzOutcome outcome = Decode(streams, chunkByte ? chunkByte : 0xFFFFFFFFu, sink);

  ReferenceBcj2 reference;
  for (int i = 0; i < 4; i++) reference.streams[i] = streams[i];
  std::vector<uint8_t> expected;
  bool ok = reference.Decode(expected);
  FUZZ_RULE(ok == (outcome == FuzzOutcome::Accepted), "the decoder fails where the reference does not, or the reverse");
  if (ok) FUZZ_RULE(sink.bytes == expected, "the decoder disagrees with the reference decoder");
  return outcome;
}
