// The records that describe a folder: one coded unit of the archive whose
// pack streams pass through a small graph of coders and come out as one
// stream. The archive reader fills them from the header; the folder decoder
// and the extraction engine work from them.
//
// Stream numbering inside a folder: every coder's input streams are
// numbered from 0 upwards, coder by coder in folder order, and the output
// streams likewise. A bind pair feeds an input from an output; an input
// that no bind pair names is fed by a pack stream (packedStreams says
// which); an output that no bind pair names is a final output.
#pragma once

#include <stdint.h>

#include "common/byte_buffer.h"
#include "common/vector.h"
#include "decoder/record_packing.h"

struct MethodId {
  uint8_t id[15];
  uint32_t idSize;
  bool operator==(const MethodId& other) const;
};

LV_BEGIN_PACKED_RECORDS
struct CoderInfo {
  MethodId methodId;
  uint64_t numInStreams;
  uint64_t numOutStreams;
  ByteBuffer properties;
  bool IsSimpleCoder() const { return numInStreams == 1 && numOutStreams == 1; }
};

struct BindPair {
  uint64_t inIndex;
  uint64_t outIndex;
};
LV_END_PACKED_RECORDS

struct Folder {
  Folder() : unpackCrcDefined(false), unpackCrc(0) {}

  Vector<CoderInfo> coders;
  Vector<BindPair> bindPairs;
  Vector<uint64_t> packedStreams;  // entry k: input fed by pack stream k
  Vector<uint32_t> unpackSizes;    // one per output stream
  bool unpackCrcDefined;
  uint32_t unpackCrc;

  // Index of the first bind pair naming input (output) i, or -1; i is
  // compared as a sign-extended 64-bit number.
  int32_t BindPairForInStream(int32_t i) const;
  int32_t BindPairForOutStream(int32_t i) const;
  // Index of the first packedStreams entry equal to n, or -1.
  int32_t PackedStreamForInStream(int32_t n) const;
  // Size of the final output: 0 without unpack sizes; otherwise the size of
  // the last output stream that no bind pair names. A folder whose outputs
  // are all bound ends the run.
  uint32_t UnpackSize() const;
};
