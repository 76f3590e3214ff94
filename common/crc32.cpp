// CRC-32 with tables filled at start-up and a word-at-a-time update.
#include "common/crc32.h"

#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word step below reads little-endian words"
#endif

uint32_t CrcTable[256];

namespace {
// CrcWordTables[k][b]: the CRC of the byte b followed by k + 1 zero bytes,
// so that the four bytes of a word are looked up side by side instead of
// one after the other.
uint32_t CrcWordTables[3][256];
}  // namespace

void CrcTableInit() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
    CrcTable[i] = r;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = CrcTable[i];
    for (int k = 0; k < 3; k++) {
      r = CrcTable[r & 0xFF] ^ (r >> 8);
      CrcWordTables[k][i] = r;
    }
  }
}

void Crc32::Update(const void* data, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t v = value;
  for (; size != 0 && ((uintptr_t)p & 3) != 0; size--, p++) v = CrcTable[(v ^ *p) & 0xFF] ^ (v >> 8);
  for (; size >= 4; size -= 4, p += 4) {
    uint32_t word;
    memcpy(&word, p, 4);  // aligned here; memcpy keeps the access well-defined
    v ^= word;
    v = CrcWordTables[2][v & 0xFF] ^ CrcWordTables[1][(v >> 8) & 0xFF] ^ CrcWordTables[0][(v >> 16) & 0xFF] ^
        CrcTable[v >> 24];
  }
  for (; size != 0; size--, p++) v = CrcTable[(v ^ *p) & 0xFF] ^ (v >> 8);
  value = v;
}

uint32_t CalculateCrc(const void* data, uint32_t size) {
  Crc32 crc;
  crc.value = 0xFFFFFFFFu;
  crc.Update(data, size);
  return ~crc.value;
}

bool VerifyCrc(uint32_t crc, const void* data, uint32_t size) { return crc == CalculateCrc(data, size); }
