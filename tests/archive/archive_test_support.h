// Shared pieces of the archive reader tests: an in-memory image stream,
// start-up initialisation and a reader over literal header bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_input.h"
#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "common/streams.h"

// What the stub's start-up does before anything reads an archive.
inline bool ArchiveTestsInit() {
  static const bool done = (CrcTableInit(), LzmaTablesInit(), ArchiveSignatureInit(), true);
  return done;
}

// An image in memory. Like the image file stream, Read delivers exactly
// what is asked or ends the run; it counts the reads it serves.
class ImageInMemory : public InStream {
 public:
  explicit ImageInMemory(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

  bool Read(void* out, uint32_t size) override {
    if (pos > data.size() || size > data.size() - pos) ExitWithFailure();
    if (size) std::memcpy(out, data.data() + pos, size);
    pos += size;
    reads++;
    bytesRead += size;
    return true;
  }
  uint32_t ReadPart(void* out, uint32_t size) override {
    uint64_t left = pos < data.size() ? data.size() - pos : 0;
    uint32_t n = size < left ? size : (uint32_t)left;
    if (n) std::memcpy(out, data.data() + pos, n);
    pos += n;
    bytesRead += n;
    return n;
  }
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override {
    int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)pos : (int64_t)data.size();
    int64_t target = base + offset;
    if (origin > 2 || target < 0) ExitWithFailure();
    pos = (uint64_t)target;
    if (newPosition) *newPosition = (uint32_t)pos;
    return true;
  }

  std::vector<uint8_t> data;
  uint64_t pos = 0;
  uint32_t reads = 0;
  uint64_t bytesRead = 0;
};

// An ArchiveInput reading from literal bytes (which it keeps).
struct ByteSource {
  explicit ByteSource(std::vector<uint8_t> b) : bytes(std::move(b)) {
    ArchiveTestsInit();
    input.PushReader(bytes.data(), (uint32_t)bytes.size());
  }
  uint32_t Consumed() const { return input.currentReader->pos; }

  std::vector<uint8_t> bytes;
  ArchiveInput input;
};

// A ByteBuffer holding bytes, for lists of decoded additional streams.
inline ByteBuffer MakeBuffer(const std::vector<uint8_t>& bytes) {
  ByteBuffer b;
  b.SetCapacity((uint32_t)bytes.size());
  if (!bytes.empty()) std::memcpy(b.Data(), bytes.data(), bytes.size());
  return b;
}

// Bytes followed by more bytes.
inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
