// LZMA distance tables.
#include "codecs/lzma_tables.h"

const uint8_t DistDirectBits[DistTableSize] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12,
    13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26};

uint32_t DistStart[DistTableSize];

void LzmaTablesInit() {
  uint32_t start = 0;
  for (uint32_t i = 0; i < DistTableSize; i++) {
    DistStart[i] = start;
    // Each slot starts where the one before it ends: slots 0 to 3 cover one distance each, slot 4
    // starts at 4, slot 5 at 6.
    start += 1u << DistDirectBits[i];
  }
}
