// OutBuffer over HeapAllocate.
#include "codecs/out_buffer.h"

#include "common/failure.h"
#include "common/heap.h"

OutBuffer::OutBuffer(uint32_t size)
    : buffer(static_cast<uint8_t*>(HeapAllocate(size))), pos(0), bufferSize(size), stream(0), processedSize(0) {}

// Bytes still waiting are not written here; Flush has to come first.
OutBuffer::~OutBuffer() { HeapRelease(buffer); }

void OutBuffer::Init(SequentialOutStream* outStream) {
  stream = outStream;
  processedSize = 0;
  pos = 0;
}

void OutBuffer::WriteBytes(const uint8_t* data, uint32_t size) {
  // WriteByte flushes whenever the buffer fills, so size may exceed bufferSize.
  for (uint32_t i = 0; i < size; i++) WriteByte(data[i]);
}

void OutBuffer::Flush() {
  // With nothing waiting the stream is not touched, so it may be null.
  if (pos == 0) return;
  uint32_t written = 0;
  stream->Write(buffer, pos, &written);
  if (written != pos) ExitWithFailure();
  processedSize += written;
  pos = 0;
}
