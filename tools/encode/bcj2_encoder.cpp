// BCJ2 encoder: the decoder's walk run backwards, with a binary range
// encoder for the decisions.
#include "tools/encode/bcj2_encoder.h"

#include "tools/encode/binary_range_coder.h"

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
      uint32_t rel =
          data[i] | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16) | (uint32_t(data[i + 3]) << 24);
      target = rel + static_cast<uint32_t>(i + 4);
      convert = target >= codeRanges[range].begin && target < codeRanges[range].end && target < size;
    }
    rc.Encode(prob, convert ? 1 : 0);
    if (!convert) {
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
    prevByte = data[i + 3];
    i += 4;
  }
  rc.Finish();
  return s;
}

Bcj2Streams Bcj2Encode(const std::vector<uint8_t>& data) { return Bcj2Encode(data.data(), data.size()); }
