// Shared pieces of the extraction tests: the stub's start-up tables and an
// archive image held in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "common/streams.h"

// What the stub's start-up does before the run.
inline void ExtractTestsInit() {
  static const bool ready = (CrcTableInit(), ArchiveSignatureInit(), LzmaTablesInit(), true);
  (void)ready;
}

// The archive image in memory; reads beyond it end the run like the image
// file's.
class ExtractImageStream : public InStream {
 public:
  explicit ExtractImageStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  bool Read(void* out, uint32_t size) override {
    if (pos > data.size() || size > data.size() - pos) ExitWithFailure();
    if (size) std::memcpy(out, data.data() + pos, size);
    pos += size;
    return true;
  }
  uint32_t ReadPart(void* out, uint32_t size) override {
    Read(out, size);
    return size;
  }
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override {
    int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)pos : (int64_t)data.size();
    if (origin > 2 || base + offset < 0) ExitWithFailure();
    pos = (uint64_t)(base + offset);
    if (newPosition) *newPosition = (uint32_t)pos;
    return true;
  }
  std::vector<uint8_t> data;
  uint64_t pos = 0;
};
