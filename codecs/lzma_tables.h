// Distance tables of the LZMA decoder, shared by every decoder object.
//
// DistDirectBits is constant; DistStart is filled once by LzmaTablesInit at
// start-up, before anything decodes.
#pragma once

#include <stdint.h>

const uint32_t DistTableSize = 56;
extern const uint8_t DistDirectBits[DistTableSize];
extern uint32_t DistStart[DistTableSize];
void LzmaTablesInit();
