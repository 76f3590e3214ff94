// Heap blocks for the whole system.
//
// Every allocation goes through HeapAllocate, which takes fixed memory from
// the process heap and ends the run through ExitWithFailure when none can be
// had: no caller ever goes on with a null block. Sizes arrive as 64-bit
// values so that a product of two 32-bit counts cannot wrap before it is
// checked; a size that does not fit the platform ends the run too.
#pragma once

#include <stdint.h>

// Returns a block of at least size bytes (size 0 gives a distinct block).
void* HeapAllocate(uint64_t size);
// Releases a block from HeapAllocate; null is ignored.
void HeapRelease(void* block);
// count * elementSize, ending the run when the product exceeds 0x7FFFFFFF.
uint32_t CheckedArraySize(uint32_t count, uint32_t elementSize);
