// CRC-32 (reflected, polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// value inverted): the one checksum of the system.
//
// The tables live in writable data and are filled once at start-up by
// CrcTableInit, before anything computes a checksum.
#pragma once

#include <stdint.h>

extern uint32_t CrcTable[256];
// Set by CrcTableInit when the processor multiplies without carries (x86
// with PCLMULQDQ and SSE2): Update then folds long inputs 64 bytes a step.
// Tests clear it to check the table update alone.
extern bool CrcFolding;
void CrcTableInit();

struct Crc32 {
  uint32_t value;  // the owner sets 0xFFFFFFFF and inverts at the end
  // Folds size bytes into value: with CrcFolding, 64 bytes and more by
  // carry-less multiplies down to one 16-byte block; the rest in steps of
  // eight bytes from an aligned address with eight independent lookups
  // each, byte steps before and after.
  void Update(const void* data, uint32_t size);
};

uint32_t CalculateCrc(const void* data, uint32_t size);
bool VerifyCrc(uint32_t crc, const void* data, uint32_t size);
