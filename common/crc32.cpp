// CRC-32 with tables filled at start-up: an update of eight bytes a step,
// and on x86 processors with carry-less multiply one that folds 64-byte
// blocks.
#include "common/crc32.h"

#include <string.h>

#include "common/processor.h"

#ifdef LV_X86_EXTENSIONS
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word step below reads little-endian words"
#endif

uint32_t CrcTable[256];
bool CrcFolding;

namespace {
// CrcStepTables[k][b]: the CRC of the byte b followed by k + 1 zero bytes,
// so that the eight bytes of a step are looked up side by side instead of
// one after the other. Eight bytes a step take about two thirds of the time
// of four on x86-32, where the chain of dependent lookups is the limit.
const uint32_t StepBytes = 8;
uint32_t CrcStepTables[StepBytes - 1][256];

uint32_t TableUpdate(uint32_t v, const uint8_t* p, uint32_t size) {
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
  return v;
}

#ifdef LV_X86_EXTENSIONS
// Folding. Read as a polynomial over GF(2), a 16-byte block holds the
// coefficient of x^(127 - i) in bit i of its little-endian value, so its
// first eight bytes are the high half H and its last eight the low half L.
// A block with D more bits of data after it stands for H x^(D + 64) + L x^D,
// congruent modulo P to H (x^(D + 64) mod P) + L (x^D mod P): two carry-less
// products that fit in a block and fold it onto the one D bits further on.
//
// A carry-less product of two such halves (bit i holds x^(63 - i)) comes
// out one bit early: the term x^(63 - i) x^(63 - j) = x^(126 - i - j) lands
// in bit i + j, which stands for x^(127 - i - j), so the result reads as the
// product times x. The factor for x^n is therefore x^(n - 1), taken as
// x^31 (x^(n - 32) mod P): in the halves' order, the CRC register's value of
// x^(n - 32) mod P (bit k holds x^(31 - k)) shifted left by one. The
// products stay within 96 bits.
constexpr uint64_t FoldFactor(uint32_t n) {
  uint32_t r = 0x80000000u;                                                  // x^0
  for (n -= 32; n != 0; n--) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));  // times x
  return (uint64_t)r << 1;
}

// Low lane for the first half of a block, high lane for the second: four
// blocks apart (the main loop's four running blocks) and one block apart.
const uint32_t FoldBytes = 64;
alignas(16) constexpr uint64_t FoldBy4[2] = {FoldFactor(512 + 64), FoldFactor(512)};
alignas(16) constexpr uint64_t FoldBy1[2] = {FoldFactor(128 + 64), FoldFactor(128)};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i factors, __m128i next) {
  __m128i first = _mm_clmulepi64_si128(block, factors, 0x00);
  __m128i second = _mm_clmulepi64_si128(block, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// Folds the data from p to end, a multiple of FoldBytes, after the register
// v into one block congruent to the CRC's polynomial and returns the
// register after it: that of the block's 16 bytes after a zero register.
// The stack of a 32-bit Windows thread may be aligned to 4 bytes only, hence
// the realignment in case vectors spill.
__attribute__((target("pclmul,sse2"), force_align_arg_pointer, noinline)) uint32_t FoldBlocks(uint32_t v,
                                                                                              const uint8_t* p,
                                                                                              const uint8_t* end) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128((int)v));
  __m128i x1 = _mm_loadu_si128(q + 1);
  __m128i x2 = _mm_loadu_si128(q + 2);
  __m128i x3 = _mm_loadu_si128(q + 3);
  __m128i factors = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy4));
  for (q += 4; q != reinterpret_cast<const __m128i*>(end); q += 4) {
    x0 = Fold(x0, factors, _mm_loadu_si128(q));
    x1 = Fold(x1, factors, _mm_loadu_si128(q + 1));
    x2 = Fold(x2, factors, _mm_loadu_si128(q + 2));
    x3 = Fold(x3, factors, _mm_loadu_si128(q + 3));
  }
  factors = _mm_load_si128(reinterpret_cast<const __m128i*>(FoldBy1));
#pragma GCC unroll 1  // a loop is 25 bytes shorter than three folds
  for (int i = 0; i < 3; i++) {
    x0 = Fold(x0, factors, x1);
    x1 = x2;
    x2 = x3;
  }
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x0);
  return TableUpdate(0, last, 16);
}
#endif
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
#ifdef LV_X86_EXTENSIONS
  CrcFolding = ProcessorHasCarrylessMultiply();
#endif
}

void Crc32::Update(const void* data, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t v = value;
#ifdef LV_X86_EXTENSIONS
  if (CrcFolding && size >= FoldBytes) {
    const uint8_t* end = p + (size & (0u - FoldBytes));
    v = FoldBlocks(v, p, end);
    size -= (uint32_t)(end - p);
    p = end;
  }
#endif
  value = TableUpdate(v, p, size);
}

uint32_t CalculateCrc(const void* data, uint32_t size) {
  Crc32 crc;
  crc.value = 0xFFFFFFFFu;
  crc.Update(data, size);
  return ~crc.value;
}

bool VerifyCrc(uint32_t crc, const void* data, uint32_t size) { return crc == CalculateCrc(data, size); }
