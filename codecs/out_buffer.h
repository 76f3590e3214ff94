// OutBuffer: gathers output bytes and writes them to a stream a buffer-full
// at a time.
//
// The BCJ2 decoder writes its output through it. The output position of a
// run is ProcessedSize() + the bytes waiting. A stream that takes fewer
// bytes than a flush offers ends the run.
#pragma once

#include <stdint.h>

#include "codecs/branch_hint.h"
#include "common/streams.h"

class OutBuffer {
 public:
  // Allocates bufferSize bytes; a failed allocation ends the run.
  explicit OutBuffer(uint32_t bufferSize);
  ~OutBuffer();
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  void Init(SequentialOutStream* outStream);
  void WriteByte(uint8_t byte) {
    buffer[pos++] = byte;
    if (LV_UNLIKELY(pos == bufferSize)) Flush();
  }
  void WriteBytes(const uint8_t* data, uint32_t size);
  // Writes the waiting bytes, if any, in one Write.
  void Flush();
  void ReleaseStream() { stream = 0; }

  uint32_t ProcessedSize() const { return processedSize; }
  // For loops that fill the buffer directly: the free room is
  // [Buffer() + Pos(), Buffer() + BufferSize()); after writing there, the
  // caller moves Pos() and flushes when the buffer is full.
  uint8_t* Buffer() const { return buffer; }
  uint32_t Pos() const { return pos; }
  void SetPos(uint32_t newPos) { pos = newPos; }
  uint32_t BufferSize() const { return bufferSize; }

 private:
  uint8_t* buffer;
  uint32_t pos;
  uint32_t bufferSize;
  SequentialOutStream* stream;
  uint32_t processedSize;
};
