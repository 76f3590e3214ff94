// CRC-32 with tables filled at start-up and an update of eight bytes a step.
#include "common/crc32.h"

#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word step below reads little-endian words"
#endif

uint32_t CrcTable[256];

namespace {
// CrcStepTables[k][b]: the CRC of the byte b followed by k + 1 zero bytes,
// so that the eight bytes of a step are looked up side by side instead of
// one after the other. Eight bytes a step take about two thirds of the time
// of four on x86-32, where the chain of dependent lookups is the limit.
const uint32_t StepBytes = 8;
uint32_t CrcStepTables[StepBytes - 1][256];
}  // namespace

void CrcTableInit() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
    CrcTable[i] = r;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = CrcTable[i];
    for (uint32_t k = 0; k < StepBytes - 1; k++) {
      r = CrcTable[r & 0xFF] ^ (r >> 8);
      CrcStepTables[k][i] = r;
    }
  }
}

void Crc32::Update(const void* data, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t v = value;
  for (; size != 0 && ((uintptr_t)p & 3) != 0; size--, p++) v = CrcTable[(v ^ *p) & 0xFF] ^ (v >> 8);
  for (; size >= StepBytes; size -= StepBytes, p += StepBytes) {
    uint32_t low, high;
    memcpy(&low, p, 4);  // aligned here; memcpy keeps the access well-defined
    memcpy(&high, p + 4, 4);
    low ^= v;
    v = CrcStepTables[6][low & 0xFF] ^ CrcStepTables[5][(low >> 8) & 0xFF] ^ CrcStepTables[4][(low >> 16) & 0xFF] ^
        CrcStepTables[3][low >> 24] ^ CrcStepTables[2][high & 0xFF] ^ CrcStepTables[1][(high >> 8) & 0xFF] ^
        CrcStepTables[0][(high >> 16) & 0xFF] ^ CrcTable[high >> 24];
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
