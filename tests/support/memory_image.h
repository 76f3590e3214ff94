// The stub's image held in memory for tests: seekable, and like the image
// file stream a read (ReadPart too) delivers exactly what is asked or ends
// the run. It counts the reads and seeks it serves.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/failure.h"
#include "common/streams.h"

class MemoryImage : public InStream {
 public:
  MemoryImage() = default;
  explicit MemoryImage(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  bool Read(void* out, uint32_t size) override {
    if (pos > data.size() || size > data.size() - pos) ExitWithFailure();
    if (size) std::memcpy(out, data.data() + pos, size);
    pos += size;
    reads++;
    bytesRead += size;
    return true;
  }
  uint32_t ReadPart(void* out, uint32_t size) override {
    Read(out, size);
    return size;
  }
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override {
    // From the start the offset is an unsigned position, as in the image
    // stream.
    int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)pos : (int64_t)data.size();
    int64_t target = origin == 0 ? (int64_t)(uint32_t)offset : base + offset;
    if (origin > 2 || target < 0) ExitWithFailure();
    pos = (uint64_t)target;
    seeks++;
    if (newPosition) *newPosition = (uint32_t)pos;
    return true;
  }

  std::vector<uint8_t> data;
  uint64_t pos = 0;
  uint32_t reads = 0;
  uint64_t bytesRead = 0;
  int seeks = 0;
};
