// The binary range encoder (binary_range_coder.h).
#include "tools/encode/binary_range_coder.h"

void BinaryRangeEncoder::Encode(uint32_t& prob, uint32_t bit) {
  uint32_t bound = (range >> NumBitModelTotalBits) * prob;
  if (bit == 0) {
    range = bound;
    prob += (BitModelTotal - prob) >> NumMoveBits;
  } else {
    low += bound;
    range -= bound;
    prob -= prob >> NumMoveBits;
  }
  while (range < RangeTopValue) {
    range <<= 8;
    ShiftLow();
  }
}

void BinaryRangeEncoder::EncodeDirectBits(uint32_t value, uint32_t numBits) {
  while (numBits-- != 0) {
    range >>= 1;
    if ((value >> numBits) & 1) low += range;
    while (range < RangeTopValue) {
      range <<= 8;
      ShiftLow();
    }
  }
}

void BinaryRangeEncoder::Finish() {
  for (int i = 0; i < 5; i++) ShiftLow();
}

// Bytes wait in cache (and as a count of 0xFF bytes behind it) until it is
// known whether a carry out of low changes them.
void BinaryRangeEncoder::ShiftLow() {
  if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
    uint8_t carry = static_cast<uint8_t>(low >> 32);
    uint8_t byte = cache;
    do {
      out.push_back(static_cast<uint8_t>(byte + carry));
      byte = 0xFF;
    } while (--pending != 0);
    cache = static_cast<uint8_t>(low >> 24);
  }
  pending++;
  low = (low & 0x00FFFFFFu) << 8;
}
