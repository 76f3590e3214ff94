// BCJ2 encoder: the decoder's walk run backwards, with a binary range
// encoder for the decisions.
#include "tools/encode/bcj2_encoder.h"

#include <algorithm>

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
  Bcj2StreamEncoder encoder(size, codeRanges);
  encoder.streams.main.reserve(size);
  encoder.Add(data, size);
  encoder.Finish();
  return std::move(encoder.streams);
}

Bcj2StreamEncoder::Bcj2StreamEncoder(uint64_t dataSize, std::vector<Bcj2CodeRange> codeRanges)
    : size(dataSize), ranges(std::move(codeRanges)), rc(streams.rangeCoded) {
  for (uint32_t& p : e8Probs) p = 1024;
}

void Bcj2StreamEncoder::Add(const uint8_t* bytes, size_t count) {
  if (carried) {
    // The carried opcode's operand is completed from the piece, as far as
    // it goes, and decided with what follows it in the buffer.
    size_t old = carried, take = std::min(count, sizeof carry - carried);
    std::copy(bytes, bytes + take, carry + carried);
    carried += take;
    size_t used = Run(carry, carried);
    if (used < old) {
      // The piece was too short to finish the operand: all of it waits.
      std::copy(carry + used, carry + carried, carry);
      carried -= used;
      return;
    }
    // The rest is decided where it lies, in the piece.
    bytes += used - old;
    count -= used - old;
    carried = 0;
  }
  size_t used = Run(bytes, count);
  carried = count - used;
  std::copy(bytes + used, bytes + count, carry);
}

size_t Bcj2StreamEncoder::Run(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint64_t position = at + i;
    while (range < ranges.size() && ranges[range].end <= position) range++;
    bool inCode = range < ranges.size() && ranges[range].begin <= position;
    uint32_t b = data[i];
    bool candidate = IsCandidate(prevByte, b);
    // An operand that lies wholly in the data must be all here to be
    // decided; the opcode waits for the next piece.
    bool hasOperand = size - (position + 1) >= 4;
    if (candidate && inCode && hasOperand && n - (i + 1) < 4) break;
    i++;
    streams.main.push_back(static_cast<uint8_t>(b));
    if (!candidate) {
      prevByte = b;
      continue;
    }
    uint32_t& prob = b == 0xE8 ? e8Probs[prevByte] : b == 0xE9 ? e9Prob : jccProb;
    // The decoder writes the operand at output position i and turns the
    // target back with dest = src - (i + 4), all modulo 2^32.
    bool convert = false;
    uint32_t target = 0;
    if (inCode && hasOperand) {
      uint32_t rel =
          data[i] | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16) | (uint32_t(data[i + 3]) << 24);
      target = rel + static_cast<uint32_t>(position + 5);
      convert = target >= ranges[range].begin && target < ranges[range].end && target < size;
    }
    rc.Encode(prob, convert ? 1 : 0);
    if (!convert) {
      prevByte = b;
      continue;
    }
    if (b == 0xE8) {
      PutBigEndian(streams.call, target);
      streams.convertedCalls++;
    } else {
      PutBigEndian(streams.jump, target);
      streams.convertedJumps++;
    }
    prevByte = data[i + 3];
    i += 4;
  }
  at += i;
  return i;
}

void Bcj2StreamEncoder::Finish() { rc.Finish(); }

Bcj2Streams Bcj2Encode(const std::vector<uint8_t>& data) { return Bcj2Encode(data.data(), data.size()); }
