// The Lv archive format's fixed facts, in one place for every side that
// speaks it: the stub's reader, the writer and packer, the fuzz targets and
// the tests.
//
// The coder method ids live with the decoder's registry
// (decoder/method_ids.h, included here) and the LZMA dictionary limits
// with the LZMA model (codecs/lzma_model.h), since the layers below
// the archive reader may not include this file.
//
// The signature's bytes stand here for host code only. The stub never
// holds them in this form: its own copy (archive_signature.h) is stored
// altered, so that the scan cannot match inside the stub's own image.
#pragma once

#include <stdint.h>

#include "decoder/method_ids.h"

// ---- Start header -------------------------------------------------------

const uint32_t ArchiveSignatureSize = 6;
inline constexpr uint8_t ArchiveSignatureBytes[ArchiveSignatureSize] = {'L', 'v', 0xBC, 0xAF, 0x27, 0x1C};

// The start header: signature, version bytes, its own CRC, then where the
// header block lies, how long it is and its CRC. Numbers little-endian.
const uint32_t StartHeaderSize = 32;
const uint32_t StartHeaderVersionOffset = 6;      // major, then minor
const uint32_t StartHeaderCrcOffset = 8;          // CRC of the 20 bytes below
const uint32_t StartHeaderNextOffsetOffset = 12;  // 8 bytes: header block distance from byte 32
const uint32_t StartHeaderNextSizeOffset = 20;    // 8 bytes: header block length
const uint32_t StartHeaderNextCrcOffset = 28;     // 4 bytes: header block CRC
const uint32_t StartHeaderCrcCoveredSize = StartHeaderSize - StartHeaderNextOffsetOffset;
const uint8_t ArchiveVersionMajor = 0;  // the only major version the reader accepts
const uint8_t ArchiveVersionMinor = 1;  // what archives for this reader carry

// ---- Signature scan -----------------------------------------------------

// How far behind the image's start the stub looks for the signature.
const uint32_t ArchiveScanLimit = 0x100000;
// The scan's window, and the bytes it carries from one block to the next
// so that a signature across the boundary is still seen.
const uint32_t ArchiveScanWindowSize = 0x10000;
const uint32_t ArchiveScanCarryOver = ArchiveSignatureSize - 1;
// New candidate positions that each block examines.
const uint32_t ArchiveScanBlockCandidates = ArchiveScanWindowSize - ArchiveScanCarryOver;
// The farthest position the scan finds a signature at: the limit is
// checked before each block, so the last block read is the first one whose
// first candidate passes the limit, less one, and it is examined whole.
// Candidates start at 1 (position 0 is checked before the window exists).
const uint32_t FarthestArchiveStart =
    ((ArchiveScanLimit - 1) / ArchiveScanBlockCandidates + 1) * ArchiveScanBlockCandidates;
static_assert(ArchiveScanBlockCandidates == 0xFFFB);
static_assert(FarthestArchiveStart == 0x10FFAB, "17 blocks of candidates with the 1 MiB limit");

// ---- Header records -----------------------------------------------------

// Record ids of the header block.
enum HeaderId : uint8_t {
  IdEnd = 0,
  IdHeader = 1,
  IdArchiveProperties = 2,
  IdAdditionalStreams = 3,
  IdMainStreams = 4,
  IdFilesInfo = 5,
  IdPackInfo = 6,
  IdUnpackInfo = 7,
  IdSubStreamsInfo = 8,
  IdSize = 9,
  IdCrc = 10,
  IdFolderList = 11,
  IdCoderUnpackSizes = 12,
  IdUnpackStreamCounts = 13,
  IdEmptyStream = 14,
  IdEmptyFile = 15,
  IdAnti = 16,
  IdNames = 17,
  IdCreationTime = 18,
  IdLastAccessTime = 19,
  IdLastWriteTime = 20,
  IdAttributes = 21,
};

// Bits of a coder record's flags byte.
const uint8_t CoderFlagIdSizeMask = 0x0F;    // the method id's length
const uint8_t CoderFlagStreamCounts = 0x10;  // numInStreams and numOutStreams follow
const uint8_t CoderFlagProperties = 0x20;    // a property size and the bytes follow
const uint8_t CoderFlagsReserved = 0xC0;     // not looked at by the reader
const uint32_t MaxMethodIdSize = 15;

// ---- BCJ2 folders -------------------------------------------------------

// The layout of a BCJ2 folder as the writer and the packer make it: LZMA
// coders 0, 1 and 2 for the jump, call and main streams, then the BCJ2
// coder, whose inputs are 3 (main), 4 (call), 5 (jump) and 6 (range-coded).
// The pack streams are, in this order: main, range-coded, call, jump.
const uint32_t Bcj2FolderCoderCount = 4;
const uint32_t Bcj2InStreams = 4;
inline constexpr uint32_t Bcj2FolderBindPairs[3][2] = {{5, 0}, {4, 1}, {3, 2}};
inline constexpr uint32_t Bcj2FolderPackedStreams[4] = {2, 6, 1, 0};

// ---- Item times ---------------------------------------------------------

// Item times are Windows FILETIMEs: 100 ns ticks since 1601-01-01 UTC.
const uint64_t FileTimeTicksPerSecond = 10000000;
const int64_t UnixEpochFileTimeSeconds = 11644473600LL;  // 1601 to 1970
const uint64_t UnixEpochFileTime = (uint64_t)UnixEpochFileTimeSeconds * FileTimeTicksPerSecond;
static_assert(UnixEpochFileTime == 116444736000000000ull);
