// Pack-stream readers and MemoryInStream.
#include "decoder/pack_stream_readers.h"

#include <string.h>

#include "common/failure.h"

bool SharedInStream::ReadAt(uint32_t position, void* data, uint32_t size) {
  // Several readers share the one stream and each moves its position, so every read must seek
  // first.
  stream->Seek((int32_t)position, 0, 0);
  return stream->Read(data, size);
}

uint32_t SharedInStream::ReadPartAt(uint32_t position, void* data, uint32_t size) {
  stream->Seek((int32_t)position, 0, 0);
  return stream->ReadPart(data, size);
}

bool PositionedStream::Read(void* data, uint32_t size) {
  bool result = shared->ReadAt(position, data, size);
  position += size;
  return result;
}

uint32_t PositionedStream::ReadPart(void* data, uint32_t size) {
  uint32_t n = shared->ReadPartAt(position, data, size);
  // Advances by what arrived, so after a short read the next call continues at the first missing
  // byte.
  position += n;
  return n;
}

bool LimitedStream::Read(void* data, uint32_t size) {
  // With 3 bytes remaining, a request for 10 reads 3.
  uint32_t n = size < remaining ? size : remaining;
  remaining -= n;
  return stream->Read(data, n);
}

uint32_t LimitedStream::ReadPart(void* data, uint32_t size) {
  if (remaining == 0) return 0;
  uint32_t n = size < remaining ? size : remaining;
  uint32_t got = stream->ReadPart(data, n);
  // Only delivered bytes count against the limit.
  remaining -= got;
  return got;
}

bool MemoryInStream::Read(void* dst, uint32_t n) {
  // Cannot wrap, because pos never passes size: each read advances it by at most this difference.
  uint32_t k = size - pos;
  if (k > n) k = n;
  if (k) memcpy(dst, data + pos, k);
  pos += k;
  if (k != n) ExitWithFailure();
  return true;
}

uint32_t MemoryInStream::ReadPart(void* dst, uint32_t n) {
  // Read ends the run when fewer than n bytes are left, so a return means all n were copied.
  Read(dst, n);
  return n;
}
