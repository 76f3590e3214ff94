// Installer images with a hole: the archive's pack streams and header block
// moved beyond a stretch of zeros that the file system stores sparsely, so
// that positions past 2 GiB or 4 GiB are tried without writing gigabytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/support/archive_surgery.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/host_crc32.h"

struct SparseImage {
  std::vector<uint8_t> head;  // written first
  uint64_t holeSize = 0;      // then skipped over
  std::vector<uint8_t> tail;  // then written
};

// stub, the archive's start header, holeSize zeros, then the pack streams
// and the header block. The main pack position and the header offset both
// grow by holeSize (the start header's CRC is made anew); nothing else
// changes. contents must keep its records inline, so that the main streams
// follow the header id directly.
inline SparseImage HoleBeforePackStreams(const std::vector<uint8_t>& stub, const ArchiveContents& contents,
                                         uint64_t holeSize) {
  ArchiveFaults moved;
  moved.editHeader = [holeSize](std::vector<uint8_t>& header) {
    // Header, MainStreams, PackInfo, pack position 0.
    const uint8_t start[] = {1, 4, 6, 0};
    if (header.size() < 4 || !std::equal(start, start + 4, header.begin()))
      throw std::invalid_argument("the header does not start with the main pack info");
    std::vector<uint8_t> position = {0xFF};  // a full eight-byte number
    for (int i = 0; i < 8; i++) position.push_back(static_cast<uint8_t>(holeSize >> (8 * i)));
    header.erase(header.begin() + 3);
    header.insert(header.begin() + 3, position.begin(), position.end());
  };
  std::vector<uint8_t> archive = WriteFaultyArchive(contents, moved);
  const size_t startHeaderSize = 32;
  uint64_t offset = 0;
  for (int i = 0; i < 8; i++) offset |= uint64_t(archive[12 + i]) << (8 * i);
  offset += holeSize;
  for (int i = 0; i < 8; i++) archive[12 + i] = static_cast<uint8_t>(offset >> (8 * i));
  uint32_t crc = HostCrc32(archive.data() + 12, 20);
  for (int i = 0; i < 4; i++) archive[8 + i] = static_cast<uint8_t>(crc >> (8 * i));

  SparseImage image;
  image.head = stub;
  image.head.insert(image.head.end(), archive.begin(), archive.begin() + startHeaderSize);
  image.holeSize = holeSize;
  image.tail.assign(archive.begin() + startHeaderSize, archive.end());
  return image;
}
