// Streams over memory for the codec and pipeline tests.
//
// CodecSource feeds a decoder from a vector, at most chunk bytes per
// ReadPart, and counts the calls; CodecSink collects what a coder writes
// (optionally accepting fewer bytes than offered). The stub's image is
// tests/support/memory_image.h.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "common/failure.h"
#include "common/streams.h"
#include "tests/support/memory_image.h"

class CodecSource : public SequentialInStream {
 public:
  explicit CodecSource(std::vector<uint8_t> bytes, size_t chunk = SIZE_MAX) : data(std::move(bytes)), chunk(chunk) {}
  bool Read(void* out, uint32_t size) override {
    if (ReadPart(out, size) != size) ExitWithFailure();
    return true;
  }
  uint32_t ReadPart(void* out, uint32_t size) override {
    calls++;
    size_t n = std::min<size_t>({size, chunk, data.size() - pos});
    if (n) memcpy(out, data.data() + pos, n);
    pos += n;
    return static_cast<uint32_t>(n);
  }
  std::vector<uint8_t> data;
  size_t chunk;
  size_t pos = 0;
  int calls = 0;
};

class CodecSink : public SequentialOutStream {
 public:
  bool Write(const void* bytes, uint32_t size, uint32_t* processed) override {
    writes++;
    uint32_t n = std::min(size, accept);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + n);
    if (processed) *processed = n;
    return true;
  }
  std::vector<uint8_t> data;
  uint32_t accept = UINT32_MAX;  // most bytes taken per Write
  int writes = 0;
};
