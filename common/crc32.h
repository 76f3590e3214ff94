// CRC-32 (reflected, polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// value inverted): the one checksum of the system.
//
// The tables live in writable data and are filled once at start-up by
// CrcTableInit, before anything computes a checksum.
#pragma once

#include <stdint.h>

extern uint32_t CrcTable[256];
void CrcTableInit();

struct Crc32 {
  uint32_t value;  // the owner sets 0xFFFFFFFF and inverts at the end
  // Folds size bytes into value: steps of eight bytes from an aligned
  // address with eight independent lookups each, byte steps before and
  // after.
  void Update(const void* data, uint32_t size);
};

uint32_t CalculateCrc(const void* data, uint32_t size);
bool VerifyCrc(uint32_t crc, const void* data, uint32_t size);
