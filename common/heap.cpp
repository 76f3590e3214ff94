// Heap blocks over the platform's local heap.
#include "common/heap.h"

#include "common/failure.h"
#include "platform/platform.h"

namespace {
// Largest block the system asks for: keeps every size sum 32-bit safe.
const uint64_t MaxBlockSize = 0x7FFFFFFFu;
}  // namespace

void* HeapAllocate(uint64_t size) {
  if (size > MaxBlockSize) ExitWithFailure();
  void* block = plat::Allocate((size_t)size);
  if (!block) ExitWithFailure();
  return block;
}

void HeapRelease(void* block) {
  if (block) plat::Release(block);
}

uint32_t CheckedArraySize(uint32_t count, uint32_t elementSize) {
  uint64_t total = (uint64_t)count * elementSize;
  if (total > MaxBlockSize) ExitWithFailure();
  return (uint32_t)total;
}
