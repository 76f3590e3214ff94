// The start-up, broken rules and memory streams of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "tests/support/stub_tables.h"

void FuzzInit() { StubTablesInit(); }

void RuleBroken(const char* what) {
  fprintf(stderr, "fuzz: rule broken: %s\n", what);
  fflush(stderr);
  abort();
}

// Finds the first signature by trying each offset, then patches a copy, so the caller's input
// stays as it was.
bool WithCrcsRecomputed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  size_t at = 0;
  for (;; at++) {
    // Testing size first keeps the subtraction from wrapping on a short input; past this line a
    // whole start header fits at this offset.
    if (size < StartHeaderSize || at > size - StartHeaderSize) return false;
    if (memcmp(data + at, ArchiveSignatureBytes, ArchiveSignatureSize) == 0) break;
  }
  out.assign(data, data + size);
  uint8_t* start = out.data() + at;
  auto get32 = [](const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); };
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
  };
  uint64_t offset = get32(start + StartHeaderNextOffsetOffset), length = get32(start + StartHeaderNextSizeOffset);
  uint64_t header = at + StartHeaderSize + offset;
  // Comparing length with what is left after header, not adding the two, rules out overflow. A
  // block reaching outside the image keeps its stored CRC.
  if (header <= size && length <= size - header)
    put32(start + StartHeaderNextCrcOffset, HostCrc32(out.data() + header, (size_t)length));
  // Must come after the store above, since this CRC also covers the header block's CRC field.
  put32(start + StartHeaderCrcOffset, HostCrc32(start + StartHeaderNextOffsetOffset, StartHeaderCrcCoveredSize));
  // False when both CRCs were right already, which spares FuzzExtract a second run on identical
  // bytes.
  return memcmp(out.data(), data, size) != 0;
}

// ---- FuzzReader ---------------------------------------------------------------

uint8_t FuzzReader::Byte() { return pos < size ? data[pos++] : 0; }

uint32_t FuzzReader::UInt32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= (uint32_t)Byte() << (8 * i);
  return v;
}

std::vector<uint8_t> FuzzReader::Bytes(size_t n) {
  // pos never passes size, so the subtraction cannot wrap.
  size_t k = n < size - pos ? n : size - pos;
  std::vector<uint8_t> out(data + pos, data + pos + k);
  pos += k;
  return out;
}

// Little-endian length: bytes 05 01 ask for 261 bytes, and with 10 left the piece holds those 10.
std::vector<uint8_t> FuzzReader::Piece() {
  size_t n = Byte();
  n |= (size_t)Byte() << 8;
  return Bytes(n);
}

std::vector<uint8_t> FuzzReader::Rest() { return Bytes(size - pos); }

// ---- Streams --------------------------------------------------------------------

bool FuzzImageStream::Read(void* out, uint32_t n) {
  // Seek may leave pos beyond the end, where size - pos would wrap; the first test catches that,
  // even for a read of zero bytes.
  if (pos > size || n > size - pos) ExitWithFailure();
  if (n) memcpy(out, data + pos, n);
  pos += n;
  return true;
}

uint32_t FuzzImageStream::ReadPart(void* out, uint32_t n) {
  // The image file stream reads exactly or ends the run.
  Read(out, n);
  return n;
}

bool FuzzImageStream::Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) {
  if (origin > 2) ExitWithFailure();
  int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)pos : (int64_t)size;
  // From the start the offset is an unsigned position, as in the image
  // stream; a position before the start or of 4 GiB - 1 and more is refused.
  int64_t target = origin == 0 ? (int64_t)(uint32_t)offset : base + offset;
  // With origin 0 an offset of -1 becomes 0xFFFFFFFF and is refused; with origin 1 at position 10,
  // -4 gives 6 and -11 is refused. The image's size is not a limit here.
  if (target < 0 || target >= 0xFFFFFFFFll) ExitWithFailure();
  pos = (uint64_t)target & 0xFFFFFFFFu;
  if (newPosition) *newPosition = (uint32_t)pos;
  return true;
}

bool FuzzSequentialStream::Read(void* out, uint32_t n) {
  if (n > size - pos) ExitWithFailure();
  if (n) memcpy(out, data + pos, n);
  pos += n;
  return true;
}

// With chunk 4 and 6 bytes left, requests for 10 return 4, then 2, then 0 at the end.
uint32_t FuzzSequentialStream::ReadPart(void* out, uint32_t n) {
  size_t k = n;
  if (k > chunk) k = chunk;
  if (k > size - pos) k = size - pos;
  if (k) memcpy(out, data + pos, k);
  pos += k;
  return (uint32_t)k;
}

bool FuzzSink::Write(const void* data, uint32_t n, uint32_t* processed) {
  writes++;
  // A write that does not fit is refused whole, and earlier bytes stay. Staying within bound also
  // keeps the insert inside the reserved storage.
  if (n > bound - bytes.size()) ExitWithFailure();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
  if (processed) *processed = n;
  return true;
}
