// CrcOutStream: forwards an item's bytes to its output stream, or drops
// them when the item has none, and folds every byte passed into a CRC-32.
//
// The FolderOutStream puts one between itself and each item's stream, so
// that skipped and tested items are checked the same way as extracted
// ones.
#pragma once

#include <stdint.h>

#include "common/crc32.h"
#include "common/streams.h"

class CrcOutStream : public SequentialOutStream {
 public:
  CrcOutStream() : stream(0) { crc.value = 0xFFFFFFFFu; }

  // Targets stream (null drops the bytes) and starts a new CRC.
  void SetStream(SequentialOutStream* target) {
    stream = target;
    crc.value = 0xFFFFFFFFu;
  }
  void ReleaseStream() { stream = 0; }
  // The CRC-32 of the bytes passed since SetStream.
  uint32_t Digest() const { return ~crc.value; }

  // Passes data on; only the count the target accepted (in *processed)
  // enters the CRC. Failures of the target end the run inside it.
  bool Write(const void* data, uint32_t size, uint32_t* processed) override;

 private:
  Crc32 crc;
  SequentialOutStream* stream;  // not owned
};
