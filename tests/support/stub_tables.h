// What the stub's start-up does before anything reads an archive: the
// CRC-32 tables, the LZMA distance table and the signature's first byte.
// Tests call it before they open or decode anything; it runs once.
#pragma once

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"

inline void StubTablesInit() {
  static const bool done = (CrcTableInit(), LzmaTablesInit(), ArchiveSignatureInit(), true);
  (void)done;
}
