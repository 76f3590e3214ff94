// 8-bit text of the POSIX layer: UTF-8, converted to and from UTF-16
// losslessly; anything that is not well-formed on either side fails.
#include "platform/platform.h"

#include <stdint.h>

namespace plat {

namespace {

// Decodes one code point at src[*i]; returns false for any byte sequence that
// is not well-formed UTF-8 (overlong forms, surrogates, values past U+10FFFF,
// cut sequences).
bool DecodeUtf8(const uint8_t* src, uint32_t length, uint32_t* i, uint32_t* codePoint) {
  uint32_t c = src[*i];
  uint32_t extra, minimum;
  if (c < 0x80) {
    *codePoint = c;
    *i += 1;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, minimum = 0x80, c &= 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, minimum = 0x800, c &= 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, minimum = 0x10000, c &= 0x07;
  } else {
    return false;
  }
  // The caller keeps *i below length, so the subtraction cannot wrap; a two-byte lead in the last
  // position leaves 1 <= 1 and fails before any read past the end.
  if (length - *i <= extra) return false;
  for (uint32_t k = 1; k <= extra; k++) {
    uint32_t next = src[*i + k];
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  // The continuation bytes can still spell a bad value: E0 80 80 gives 0, below the minimum 0x800,
  // and F4 90 80 80 gives 0x110000.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *codePoint = c;
  *i += extra + 1;
  return true;
}

}  // namespace

// With dst null it only measures, so a caller can size the buffer first. No terminator is written,
// and 0 means failure as well as empty input; after a failure dst may hold the units converted so
// far.
uint32_t NarrowToWide(const char* src, uint32_t srcLength, uint16_t* dst, uint32_t dstCapacity) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
  uint32_t i = 0, units = 0;
  while (i < srcLength) {
    uint32_t c;
    if (!DecodeUtf8(bytes, srcLength, &i, &c)) return 0;
    uint32_t need = c >= 0x10000 ? 2 : 1;
    if (dst) {
      // units never exceeds dstCapacity, so the difference is the room left; a pair is written
      // whole or not at all.
      if (dstCapacity - units < need) return 0;
      if (need == 2) {
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        dst[units] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
        dst[units + 1] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        dst[units] = (uint16_t)c;
      }
    }
    units += need;
  }
  return units;
}

// The reverse of NarrowToWide, with the same null dst, missing terminator and double meaning of 0.
uint32_t WideToNarrow(const uint16_t* src, uint32_t srcLength, char* dst, uint32_t dstCapacity) {
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < srcLength; i++) {
    uint32_t c = src[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The length test comes first, so a high surrogate at the end fails without reading beyond
      // src.
      if (i + 1 >= srcLength || src[i + 1] < 0xDC00 || src[i + 1] > 0xDFFF) return 0;
      c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return 0;
    }
    uint8_t out[4];
    uint32_t n;
    if (c < 0x80) {
      out[0] = (uint8_t)c, n = 1;
    } else if (c < 0x800) {
      out[0] = (uint8_t)(0xC0 | (c >> 6)), out[1] = (uint8_t)(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      out[0] = (uint8_t)(0xE0 | (c >> 12)), out[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
      out[2] = (uint8_t)(0x80 | (c & 0x3F)), n = 3;
    } else {
      out[0] = (uint8_t)(0xF0 | (c >> 18)), out[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
      out[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F)), out[3] = (uint8_t)(0x80 | (c & 0x3F)), n = 4;
    }
    if (dst) {
      if (dstCapacity - bytes < n) return 0;
      for (uint32_t k = 0; k < n; k++) dst[bytes + k] = (char)out[k];
    }
    bytes += n;
  }
  return bytes;
}

}  // namespace plat
