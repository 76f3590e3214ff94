// Readers of a folder's pack streams, and MemoryInStream for coder
// properties.
//
// The folder decoder makes them for each folder it decodes. All readers of
// one folder reach the image through one SharedInStream; each
// PositionedStream seeks to its own position before every read, so the
// readers are independent of each other and of wherever the image stream
// was left, and may be read in any interleaving. A LimitedStream ends a
// reader at its pack stream's size: reading past it is no fault, it gives
// 0. Faults of the image stream (a failed seek, a short read) end the run
// inside that stream.
#pragma once

#include <stdint.h>

#include "common/streams.h"

class SharedInStream {
 public:
  explicit SharedInStream(InStream* imageStream) : stream(imageStream) {}
  // Seek to position, then Read (ReadPart) there; returns what the image
  // stream returns.
  bool ReadAt(uint32_t position, void* data, uint32_t size);
  uint32_t ReadPartAt(uint32_t position, void* data, uint32_t size);

 private:
  InStream* stream;
};

class PositionedStream : public SequentialInStream {
 public:
  PositionedStream(SharedInStream* sharedStream, uint32_t startPosition)
      : shared(sharedStream), position(startPosition) {}
  bool Read(void* data, uint32_t size) override;
  uint32_t ReadPart(void* data, uint32_t size) override;

 private:
  SharedInStream* shared;
  uint32_t position;
};

class LimitedStream : public SequentialInStream {
 public:
  LimitedStream(SequentialInStream* source, uint32_t size) : remaining(size), stream(source) {}
  // Reads at most the bytes still allowed.
  bool Read(void* data, uint32_t size) override;
  uint32_t ReadPart(void* data, uint32_t size) override;

 private:
  uint32_t remaining;
  SequentialInStream* stream;
};

// Serves a block of memory once from its start. Asking for more bytes than
// remain copies those that are there and then ends the run: there is no
// partial read here.
class MemoryInStream : public SequentialInStream {
 public:
  MemoryInStream(const uint8_t* bytes, uint32_t byteCount) : data(bytes), size(byteCount), pos(0) {}
  bool Read(void* dst, uint32_t n) override;
  // Returns n (or ends the run, as Read).
  uint32_t ReadPart(void* dst, uint32_t n) override;

 private:
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
};
