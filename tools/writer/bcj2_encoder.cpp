// BCJ2 encoder: the decoder's walk run backwards, with a binary range
// encoder for the decisions.
#include "tools/writer/bcj2_encoder.h"

#include <algorithm>
#include <iterator>

#include "archive/format.h"

// Splits machine code into a main stream, two streams of absolute branch targets and a range-coded
// stream of yes/no decisions, then packs them into a folder. Bcj2Encode walks the input once and
// records one decision per candidate opcode through BinaryRangeEncoder, which appends straight to
// the rangeCoded vector. Finish must come last, or the tail stays inside the encoder. Bcj2Folder
// codes three streams with LZMA and stores the decisions as they are.
void BinaryRangeEncoder::Encode(uint32_t& prob, uint32_t bit) {
  uint32_t bound = (range >> 11) * prob;
  if (bit == 0) {
    range = bound;
    // From 1024 a 0 gives 1056 and a 1 gives 992; the value then stays within 31 to 2017, so
    // neither bit's share of range becomes empty.
    prob += (2048 - prob) >> 5;
  } else {
    low += bound;
    range -= bound;
    prob -= prob >> 5;
  }
  while (range < (1u << 24)) {
    range <<= 8;
    ShiftLow();
  }
}

void BinaryRangeEncoder::EncodeDirectBits(uint32_t value, uint32_t numBits) {
  while (numBits-- != 0) {
    range >>= 1;
    if ((value >> numBits) & 1) low += range;
    while (range < (1u << 24)) {
      range <<= 8;
      ShiftLow();
    }
  }
}

void BinaryRangeEncoder::Finish() {
  // Five shifts push out the held cache byte, any counted 0xFF bytes and the four bytes of low.
  for (int i = 0; i < 5; i++) ShiftLow();
}

// Bytes wait in cache (and as a count of 0xFF bytes behind it) until it is
// known whether a carry out of low changes them.
void BinaryRangeEncoder::ShiftLow() {
  // A top byte of 0xFF without a carry cannot be written yet, since a later carry would turn it
  // into 0x00 and raise the byte before it; it is only counted in pending.
  if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
    uint8_t carry = static_cast<uint8_t>(low >> 32);
    uint8_t byte = cache;
    do {
      // With cache 0x12, pending 3 and a carry, this writes 0x13 0x00 0x00.
      out.push_back(static_cast<uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--pending != 0);
    cache = static_cast<uint8_t>(low >> 24);
  }
  pending++;
  low = (low & 0x00FFFFFFu) << 8;
}


namespace {
bool IsCandidate(uint32_t prevByte, uint32_t b) {
  return (b & 0xFE) == 0xE8 || (prevByte == 0x0F && (b & 0xF0) == 0x80);
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size) { return Bcj2Encode(data, size, {{0, size}}); }

Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size, const std::vector<Bcj2CodeRange>& codeRanges) {
  Bcj2Streams s;
  size_t range = 0;
  s.main.reserve(size);
  BinaryRangeEncoder rc(s.rangeCoded);
  uint32_t e8Probs[256];
  for (uint32_t& p : e8Probs) p = 1024;
  uint32_t e9Prob = 1024;
  uint32_t jccProb = 1024;

  uint32_t prevByte = 0;
  size_t i = 0;
  while (i < size) {
    while (range < codeRanges.size() && codeRanges[range].end <= i) range++;
    bool inCode = range < codeRanges.size() && codeRanges[range].begin <= i;
    uint32_t b = data[i++];
    s.main.push_back(static_cast<uint8_t>(b));
    if (!IsCandidate(prevByte, b)) {
      prevByte = b;
      continue;
    }
    uint32_t& prob = b == 0xE8 ? e8Probs[prevByte] : b == 0xE9 ? e9Prob : jccProb;
    // The decoder writes the operand at output position i and turns the
    // target back with dest = src - (i + 4), all modulo 2^32.
    bool convert = false;
    uint32_t target = 0;
    if (inCode && size - i >= 4) {
      uint32_t rel = data[i] | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16) |
                     (uint32_t(data[i + 3]) << 24);
      // An E8 at 0x10 leaves i at 0x11; with rel 0x20 the target is 0x35, and the decoder gets
      // back 0x35 - 0x15 = 0x20.
      target = rel + static_cast<uint32_t>(i + 4);
      convert = target >= codeRanges[range].begin && target < codeRanges[range].end && target < size;
    }
    // Rejected candidates get a decision too, even outside the code ranges or in the last four
    // bytes, because the streams carry no ranges for a decoder to consult.
    rc.Encode(prob, convert ? 1 : 0);
    if (!convert) {
      // The operand bytes stay in the walk, so they go to the main stream and may be candidates
      // themselves.
      prevByte = b;
      continue;
    }
    if (b == 0xE8) {
      PutBigEndian(s.call, target);
      s.convertedCalls++;
    } else {
      PutBigEndian(s.jump, target);
      s.convertedJumps++;
    }
    // The context is the operand's last byte as it stood in the input, which is what the decoder
    // has just restored, not a byte of the target.
    prevByte = data[i + 3];
    i += 4;
  }
  rc.Finish();
  return s;
}

Bcj2Streams Bcj2Encode(const std::vector<uint8_t>& data) { return Bcj2Encode(data.data(), data.size()); }

void AddBcj2Layout(RawFolder& folder) {
  RawCoder bcj2;
  bcj2.methodId.assign(std::begin(Bcj2MethodId), std::end(Bcj2MethodId));
  bcj2.numInStreams = Bcj2InStreams;
  folder.coders.push_back(bcj2);
  folder.bindPairs.clear();
  for (const auto& pair : Bcj2FolderBindPairs) folder.bindPairs.push_back({pair[0], pair[1]});
  folder.packedStreams.assign(std::begin(Bcj2FolderPackedStreams), std::end(Bcj2FolderPackedStreams));
}

RawFolder Bcj2Folder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& mainOptions,
                     const std::optional<LzmaEncoderOptions>& sideOptions) {
  Bcj2Streams streams = Bcj2Encode(unpacked);
  // The stub holds each coder's whole output in a window of about twice
  // its dictionary: a side stream gets a dictionary just large enough for
  // itself rather than the main stream's.
  auto sideFor = [&](const std::vector<uint8_t>& stream) {
    if (sideOptions) return *sideOptions;
    LzmaEncoderOptions side = mainOptions;
    side.lc = 0;
    side.lp = 2;
    uint32_t dictionary = 4096;
    while (dictionary < stream.size() && dictionary < (64u << 20)) dictionary <<= 1;
    // A 300000-byte stream gets 524288, but only 65536 if the main dictionary is set to that; an
    // empty stream gets 4096.
    if (mainOptions.dictionarySize && *mainOptions.dictionarySize < dictionary)
      dictionary = std::max<uint32_t>(*mainOptions.dictionarySize, 4096);
    side.dictionarySize = dictionary;
    return side;
  };
  LzmaEncoded jump = LzmaEncode(streams.jump, sideFor(streams.jump));
  LzmaEncoded call = LzmaEncode(streams.call, sideFor(streams.call));
  LzmaEncoded main = LzmaEncode(streams.main, mainOptions);

  RawFolder folder;
  for (const LzmaEncoded* coded : {&jump, &call, &main})
    folder.coders.push_back(LzmaCoder(coded->properties.data(), coded->properties.size()));
  AddBcj2Layout(folder);
  folder.unpackSizes = {streams.jump.size(), streams.call.size(), streams.main.size(), unpacked.size()};
  // This order has to match the packed streams set by AddBcj2Layout, and differs from the coder
  // order jump, call, main.
  folder.packStreams = {std::move(main.data), std::move(streams.rangeCoded), std::move(call.data),
                        std::move(jump.data)};
  return folder;
}
