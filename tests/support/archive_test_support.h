// Shared pieces of the archive reader tests: start-up initialisation and a
// reader over literal header bytes (the image in memory is
// tests/support/memory_image.h).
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
#include "tests/support/memory_image.h"
#include "tests/support/stub_tables.h"

// An ArchiveInput reading from literal bytes (which it keeps).
struct ByteSource {
  explicit ByteSource(std::vector<uint8_t> b) : bytes(std::move(b)) {
    StubTablesInit();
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
