// InBuffer: refills from the stream, one whole buffer per request.
#include "codecs/in_buffer.h"

#include <string.h>

#include "common/heap.h"

// Serves bytes from a private buffer between cur and limit, and replaces the whole buffer from the
// stream once the two meet. Construction leaves them equal and bytesAfterEnd unset, so Init must
// come before the first read.
InBuffer::InBuffer(uint32_t size)
    : bufferBase(static_cast<uint8_t*>(HeapAllocate(size))),
      bufferSize(size),
      cur(bufferBase),
      limit(bufferBase),
      stream(0),
      streamWasExhausted(false) {}

InBuffer::~InBuffer() { HeapRelease(bufferBase); }

void InBuffer::Init(SequentialInStream* inStream) {
  stream = inStream;
  streamWasExhausted = false;
  bytesAfterEnd = 0;
  cur = bufferBase;
  limit = bufferBase;
}

bool InBuffer::Refill() {
  if (streamWasExhausted) return false;
  uint32_t n = stream->ReadPart(bufferBase, bufferSize);
  cur = bufferBase;
  // With n 0 the buffer stays empty, so later reads come back here and get false.
  limit = bufferBase + n;
  streamWasExhausted = (n == 0);
  return n != 0;
}

uint8_t InBuffer::ReadByteAtLimit() {
  if (!Refill()) {
    // LzmaDecoder::DecodeSome ends the run when this count exceeds LzmaMaxBytesAfterEnd.
    bytesAfterEnd++;
    return 0;
  }
  return *cur++;
}

void InBuffer::ReadBytes(uint8_t* data, uint32_t size, uint32_t* processed) {
  uint32_t done = 0;
  while (done < size) {
    if (cur >= limit && !Refill()) break;
    uint32_t n = (uint32_t)(limit - cur);
    // With 3 bytes buffered and size 10, the first pass copies 3 and the next at most 7.
    if (n > size - done) n = size - done;
    memcpy(data + done, cur, n);
    cur += n;
    done += n;
  }
  *processed = done;
}

bool InBuffer::ReadBytesExact(uint8_t* data, uint32_t size) {
  uint32_t processed;
  ReadBytes(data, size, &processed);
  return processed == size;
}
