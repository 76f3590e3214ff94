// FixedBufferOutStream: an output stream into memory it does not own.
//
// The header reader decodes each additional stream of the header into a
// buffer of the folder's unpack size through one of these. Writing more
// than the buffer holds ends the run: a folder may not produce more than
// its stated size.
#pragma once

#include <stdint.h>

#include "common/streams.h"

class FixedBufferOutStream : public SequentialOutStream {
 public:
  FixedBufferOutStream(uint8_t* buffer, uint32_t bufferCapacity) : data(buffer), capacity(bufferCapacity), pos(0) {}
  // Copies the bytes behind those already written. Bytes beyond the
  // capacity end the run (after the ones that fit are stored).
  bool Write(const void* bytes, uint32_t size, uint32_t* processed) override;
  uint32_t Written() const { return pos; }

 private:
  uint8_t* data;
  uint32_t capacity;
  uint32_t pos;
};
