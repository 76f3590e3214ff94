// Header surgery for tests and fuzz seeds: archives built from a bare
// header block, the header block found in an image, CRCs made right again
// after bytes were changed, and archives written with a fault on purpose.
//
// Host code over the archive writer; contents that cannot be written, or
// an image whose header block lies outside it, throw
// std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/writer/archive_writer.h"
#include "tools/writer/host_crc32.h"

// A whole archive from a header block given byte by byte (e.g. {1, 0}),
// with no pack streams, right CRCs and the default version bytes.
std::vector<uint8_t> ArchiveFromHeader(const std::vector<uint8_t>& header);

// The header block of an archive image whose start header is at
// archiveStart: its offset in the image and its size.
struct HeaderBlockRange {
  size_t offset;
  size_t size;
};
HeaderBlockRange LocateHeaderBlock(const std::vector<uint8_t>& image, size_t archiveStart = 0);

// Recomputes the header CRC and then the start header CRC of the archive
// whose start header is at archiveStart, after a test has changed header
// bytes.
void RecomputeArchiveCrcs(std::vector<uint8_t>& image, size_t archiveStart = 0);

// Faults that WriteFaultyArchive builds into an archive.
struct ArchiveFaults {
  // Gets the complete header block (first byte 01) and may change or
  // resize it; the CRCs are made for what it leaves, so the fault is met
  // by the parser and not by the CRC checks.
  std::function<void(std::vector<uint8_t>& header)> editHeader;
  std::optional<uint32_t> startHeaderCrc;  // stored in place of the right value
  std::optional<uint32_t> headerCrc;       // stored in place of the right value
};

// WriteArchive with the faults applied.
std::vector<uint8_t> WriteFaultyArchive(const ArchiveContents& contents, const ArchiveFaults& faults);
