// Header surgery over the start header's fields.
#include "tests/support/archive_surgery.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "archive/format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Goes from the last byte down, so b[at] ends up lowest: the bytes 34 12 read with bytes = 2 give
// 0x1234. The caller must have made sure that at + bytes lies within b.
uint64_t GetLe(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = (v << 8) | b[at + i];
  return v;
}

void SetLe(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The covered range starts at the next offset field, so this has to come after changes to the
// fields there.
void SetStartHeaderCrc(Bytes& image, size_t archiveStart) {
  uint32_t crc = HostCrc32(image.data() + archiveStart + StartHeaderNextOffsetOffset, StartHeaderCrcCoveredSize);
  SetLe(image, archiveStart + StartHeaderCrcOffset, crc, 4);
}

}  // namespace

std::vector<uint8_t> ArchiveFromHeader(const std::vector<uint8_t>& header) {
  Bytes image = header;
  // The next offset field stays zero: the header block follows the start header directly.
  image.insert(image.begin(), StartHeaderSize, 0);
  std::copy(std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes), image.begin());
  image[StartHeaderVersionOffset] = ArchiveVersionMajor;
  image[StartHeaderVersionOffset + 1] = ArchiveVersionMinor;
  // Must be stored before the CRCs are made, since LocateHeaderBlock reads the size from here.
  SetLe(image, StartHeaderNextSizeOffset, header.size(), 8);
  RecomputeArchiveCrcs(image);
  return image;
}

HeaderBlockRange LocateHeaderBlock(const std::vector<uint8_t>& image, size_t archiveStart) {
  if (archiveStart > image.size() || image.size() - archiveStart < StartHeaderSize)
    throw std::invalid_argument("no start header");
  uint64_t offset = GetLe(image, archiveStart + StartHeaderNextOffsetOffset, 8);
  uint64_t size = GetLe(image, archiveStart + StartHeaderNextSizeOffset, 8);
  uint64_t room = image.size() - archiveStart - StartHeaderSize;
  // Subtracting from room cannot wrap, where offset + size could. With room 100 and offset 40, a
  // size of 61 is refused because 61 > 60.
  if (offset > room || size > room - offset) throw std::invalid_argument("header block outside the image");
  return {static_cast<size_t>(archiveStart + StartHeaderSize + offset), static_cast<size_t>(size)};
}

void RecomputeArchiveCrcs(std::vector<uint8_t>& image, size_t archiveStart) {
  HeaderBlockRange range = LocateHeaderBlock(image, archiveStart);
  SetLe(image, archiveStart + StartHeaderNextCrcOffset, HostCrc32(image.data() + range.offset, range.size), 4);
  SetStartHeaderCrc(image, archiveStart);
}

std::vector<uint8_t> WriteFaultyArchive(const ArchiveContents& contents, const ArchiveFaults& faults) {
  Bytes image = WriteArchive(contents);
  if (faults.editHeader) {
    HeaderBlockRange range = LocateHeaderBlock(image);
    // A copy, so that the callback may resize it; the block goes back at the same offset and just
    // its size field changes.
    Bytes header(image.begin() + range.offset, image.begin() + range.offset + range.size);
    faults.editHeader(header);
    image.erase(image.begin() + range.offset, image.begin() + range.offset + range.size);
    image.insert(image.begin() + range.offset, header.begin(), header.end());
    SetLe(image, StartHeaderNextSizeOffset, header.size(), 8);
    RecomputeArchiveCrcs(image);
  }
  // Comes after the edit, whose CRC step would overwrite the wrong value. The start header CRC is
  // made right again, so that the header CRC alone is wrong.
  if (faults.headerCrc) {
    SetLe(image, StartHeaderNextCrcOffset, *faults.headerCrc, 4);
    SetStartHeaderCrc(image, 0);
  }
  // Last, because both steps above rewrite this field.
  if (faults.startHeaderCrc) SetLe(image, StartHeaderCrcOffset, *faults.startHeaderCrc, 4);
  return image;
}
