// Finding the archive in the image, its start header and header block.
#include "archive/archive_input.h"

#include <string.h>

#include "archive/archive_signature.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "common/heap.h"

namespace {

const uint32_t WindowSize = ArchiveScanWindowSize;
const uint32_t CarryOver = ArchiveScanCarryOver;

uint32_t GetUInt32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool IsSignature(const uint8_t* p) { return memcmp(p, ArchiveSignature, ArchiveSignatureSize) == 0; }

}  // namespace

void ArchiveInput::ReadFromStream(void* data, uint32_t size) {
  stream->Read(data, size);
  position += size;
}

void ArchiveInput::LocateArchive(InStream* imageStream, const uint32_t* maxStartPosition) {
  stream = imageStream;  // ReadFromStream reads through it while scanning
  uint32_t start = 0;
  stream->Seek(0, 1, &start);
  // The image's size bounds the last block, so that a signature in the
  // image's final stretch, shorter than a block, is found too (an image
  // smaller than one block holds nothing else), and later bounds the
  // header block.
  stream->Seek(0, 2, &endPosition);
  archiveStartPosition = start;
  position = start;
  stream->Seek((int32_t)start, 0, 0);

  uint8_t first[ArchiveSignatureSize];
  ReadFromStream(first, ArchiveSignatureSize);
  if (IsSignature(first)) return;

  uint8_t* window = static_cast<uint8_t*>(HeapAllocate(WindowSize));
  memcpy(window, first + 1, CarryOver);
  uint32_t held = CarryOver;
  uint32_t candidate = start + 1;
  for (;;) {
    if (maxStartPosition && candidate - start > *maxStartPosition) ExitWithFailure();
    uint32_t want = WindowSize - held;
    uint32_t left = endPosition > position ? endPosition - position : 0;
    if (want > left) want = left;
    if (want == 0) ExitWithFailure();  // the image ends without a signature
    ReadFromStream(window + held, want);
    held += want;
    uint32_t n = held - CarryOver;
    for (uint32_t i = 0; i < n; i++, candidate++) {
      if (window[i] == ArchiveSignature[0] && IsSignature(window + i)) {
        archiveStartPosition = candidate;
        position = candidate + ArchiveSignatureSize;
        stream->Seek((int32_t)position, 0, 0);
        HeapRelease(window);
        return;
      }
    }
    memmove(window, window + n, CarryOver);
    held = CarryOver;
  }
}

void ArchiveInput::LoadDatabase(ArchiveDatabase& database) {
  database.archiveStartPosition = archiveStartPosition;

  // The version, the start header's own CRC and the fields it covers, in
  // one read.
  uint8_t startHeader[StartHeaderSize - StartHeaderVersionOffset];
  ReadFromStream(startHeader, sizeof(startHeader));
  database.versionMajor = startHeader[0];
  database.versionMinor = startHeader[1];
  if (database.versionMajor != ArchiveVersionMajor) ExitWithFailure();
  const uint8_t* fields = startHeader + (StartHeaderNextOffsetOffset - StartHeaderVersionOffset);
  uint32_t startHeaderCrc = GetUInt32(startHeader + (StartHeaderCrcOffset - StartHeaderVersionOffset));
  if (CalculateCrc(fields, StartHeaderCrcCoveredSize) != startHeaderCrc) ExitWithFailure();
  uint32_t nextHeaderOffset = GetUInt32(fields);
  const uint8_t* sizeField = fields + (StartHeaderNextSizeOffset - StartHeaderNextOffsetOffset);
  uint32_t nextHeaderSize = GetUInt32(sizeField);
  uint32_t nextHeaderCrc = GetUInt32(fields + (StartHeaderNextCrcOffset - StartHeaderNextOffsetOffset));
  // Images stop below 4 GiB: an offset or size with a high half cannot
  // point into one.
  if (GetUInt32(fields + 4) != 0 || GetUInt32(sizeField + 4) != 0) ExitWithFailure();

  database.dataStartPosition = position;
  // A header block that cannot lie inside the image is refused before a
  // buffer of its claimed size is allocated.
  if (nextHeaderOffset > endPosition - position) ExitWithFailure();
  uint32_t headerPosition = position + nextHeaderOffset;
  if (nextHeaderSize > endPosition - headerPosition) ExitWithFailure();
  stream->Seek((int32_t)headerPosition, 0, &position);
  ByteBuffer header;
  header.SetCapacity(nextHeaderSize);
  ReadFromStream(header.Data(), nextHeaderSize);
  if (CalculateCrc(header.Data(), nextHeaderSize) != nextHeaderCrc) ExitWithFailure();

  PushReader(header.Data(), nextHeaderSize);
  if (ReadByte() != IdHeader) ExitWithFailure();
  ParseHeader(database);
  PopReader();
}
