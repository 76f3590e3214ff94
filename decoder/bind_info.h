// BindInfo: the 32-bit description of a folder's coder graph.
//
// The folder decoder builds one per folder from the Folder record (low 32
// bits of every count and stream number) and compares it with the stored
// one to decide whether a coder chain can be reused; the coder mixer binds
// its streams by it. Stream numbers follow the folder numbering: every
// coder's inputs from 0 upwards in coder order, outputs likewise.
#pragma once

#include <stdint.h>

#include "common/vector.h"

struct CoderStreamCounts {
  uint32_t numInStreams;
  uint32_t numOutStreams;
};

struct StreamBindPair {
  uint32_t inIndex;   // folder input number
  uint32_t outIndex;  // folder output number whose data that input receives
};

// Where a folder stream number lands: which coder, and which of its streams.
struct CoderStreamIndex {
  uint32_t coderIndex;
  uint32_t streamIndex;
};

struct BindInfo {
  Vector<CoderStreamCounts> coders;
  Vector<StreamBindPair> bindPairs;
  Vector<uint32_t> inStreams;   // folder inputs fed from outside, in Code's order
  Vector<uint32_t> outStreams;  // folder outputs delivered outside, in Code's order

  // The coder and its input (output) for folder input (output) number n; a
  // number beyond the streams of all coders ends the run.
  CoderStreamIndex FindInStream(uint32_t n) const;
  CoderStreamIndex FindOutStream(uint32_t n) const;
};
