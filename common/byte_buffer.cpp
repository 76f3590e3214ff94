// ByteBuffer over HeapAllocate.
#include "common/byte_buffer.h"

#include <string.h>

#include "common/heap.h"

// Both members are set first because the assignment releases the old data.
ByteBuffer::ByteBuffer(const ByteBuffer& other) : size(0), data(0) { *this = other; }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  // Assigning an object to itself would otherwise free the bytes about to be copied.
  if (this == &other) return *this;
  HeapRelease(data);
  data = 0;
  size = 0;
  if (other.size) {
    data = static_cast<uint8_t*>(HeapAllocate(other.size));
    memcpy(data, other.data, other.size);
    size = other.size;
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { HeapRelease(data); }

void ByteBuffer::SetCapacity(uint32_t n) {
  uint8_t* block = n ? static_cast<uint8_t*>(HeapAllocate(n)) : 0;
  uint32_t keep = size < n ? size : n;
  if (keep) memcpy(block, data, keep);
  // The old block is released only after its kept bytes are copied out.
  HeapRelease(data);
  data = block;
  size = n;
}
