// Untyped work of Vector.
#include "common/vector.h"

#include <string.h>

#include "common/heap.h"

// Keeps count elements at the front of one heap block; the rest of its capacity is raw memory.
// Growing copies the elements into a new block, destroys the old ones and releases their block, so
// pointers to elements do not survive it. With null ops, elements are copied as bytes and
// destruction does nothing.
VectorBase::VectorBase(const ElementOps* elementOps, uint32_t size)
    : ops(elementOps), items(0), elementSize(size), capacity(0), count(0) {}

VectorBase::~VectorBase() {
  DestroyRange(0, count);
  HeapRelease(items);
}

void VectorBase::CopyElement(void* target, const void* source) const {
  if (ops)
    ops->copy(target, source);
  else
    memcpy(target, source, elementSize);
}

void VectorBase::DestroyRange(uint32_t from, uint32_t to) {
  if (!ops) return;
  for (uint32_t i = from; i < to; i++) ops->destroy(items + (uint64_t)i * elementSize);
}

// Leaves count alone, so newCapacity must not be below it; Reserve calls this only to exceed the
// present capacity.
void VectorBase::MoveToBlock(uint32_t newCapacity) {
  uint8_t* block = static_cast<uint8_t*>(HeapAllocate(CheckedArraySize(newCapacity, elementSize)));
  for (uint32_t i = 0; i < count; i++)
    CopyElement(block + (uint64_t)i * elementSize, items + (uint64_t)i * elementSize);
  DestroyRange(0, count);
  HeapRelease(items);
  items = block;
  capacity = newCapacity;
}

void VectorBase::Reserve(uint32_t n) {
  if (capacity < n) MoveToBlock(n);
}

void* VectorBase::AddRaw(const void* element) {
  if (count == capacity) {
    // Keeps 2 * count + 2 within 32 bits: the largest count let through, 0x3FFFFFFF, gives
    // 0x80000000.
    if (count > 0x7FFFFFFEu / 2) ExitWithFailure();
    // The element may live inside the block that is about to move.
    uint8_t* block = static_cast<uint8_t*>(HeapAllocate(CheckedArraySize(2 * count + 2, elementSize)));
    uint8_t* target = block + (uint64_t)count * elementSize;
    CopyElement(target, element);
    for (uint32_t i = 0; i < count; i++)
      CopyElement(block + (uint64_t)i * elementSize, items + (uint64_t)i * elementSize);
    DestroyRange(0, count);
    HeapRelease(items);
    items = block;
    capacity = 2 * count + 2;
    count++;
    return target;
  }
  void* target = items + (uint64_t)count * elementSize;
  CopyElement(target, element);
  count++;
  return target;
}

void VectorBase::ResizeRaw(uint32_t n, const void* filler) {
  Reserve(n);
  if (n < count) {
    DestroyRange(n, count);
    count = n;
  }
  while (count < n) {
    CopyElement(items + (uint64_t)count * elementSize, filler);
    count++;
  }
}

void VectorBase::Delete(uint32_t index) {
  if (index >= count) ExitWithFailure();
  uint8_t* element = items + (uint64_t)index * elementSize;
  if (ops) {
    ops->destroy(element);
    // Each later element is copied into the slot emptied just before it and then destroyed, so
    // every copy targets raw memory. Deleting index 1 of 4 moves 2 to 1 and 3 to 2, leaving slot 3
    // raw.
    for (uint32_t i = index + 1; i < count; i++) {
      uint8_t* from = items + (uint64_t)i * elementSize;
      ops->copy(from - elementSize, from);
      ops->destroy(from);
    }
  } else {
    memmove(element, element + elementSize, (uint64_t)(count - index - 1) * elementSize);
  }
  count--;
}

void VectorBase::Clear() {
  DestroyRange(0, count);
  count = 0;
}

// ops and elementSize stay where they are, which is why both vectors must hold the same element
// type.
void VectorBase::SwapWith(VectorBase& other) {
  uint8_t* otherItems = other.items;
  uint32_t otherCapacity = other.capacity;
  uint32_t otherCount = other.count;
  other.items = items;
  other.capacity = capacity;
  other.count = count;
  items = otherItems;
  capacity = otherCapacity;
  count = otherCount;
}

// Destroys the old contents before reading other, so other must not be this vector; Vector's
// operator= checks that. The copy takes over other's capacity, not just its count.
void VectorBase::AssignFrom(const VectorBase& other) {
  DestroyRange(0, count);
  HeapRelease(items);
  items = 0;
  capacity = 0;
  count = 0;
  if (other.capacity) {
    items = static_cast<uint8_t*>(HeapAllocate(CheckedArraySize(other.capacity, elementSize)));
    capacity = other.capacity;
  }
  for (uint32_t i = 0; i < other.count; i++)
    CopyElement(items + (uint64_t)i * elementSize, other.items + (uint64_t)i * elementSize);
  count = other.count;
}
