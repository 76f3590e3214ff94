// ByteBuffer: an owned byte array from the process heap.
//
// Holds the header block, coder properties and decoded additional streams.
// Copies take their own array. SetCapacity(n) allocates n bytes, keeps the
// first min(size, n) bytes of the old contents and sets the size to n.
#pragma once

#include <stdint.h>

class ByteBuffer {
 public:
  ByteBuffer() : size(0), data(0) {}
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ~ByteBuffer();

  void SetCapacity(uint32_t n);
  uint32_t Size() const { return size; }
  uint8_t* Data() { return data; }
  const uint8_t* Data() const { return data; }

 private:
  uint32_t size;
  uint8_t* data;  // null while empty
};
