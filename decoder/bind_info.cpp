// BindInfo: stream number lookup.
#include "decoder/bind_info.h"

#include "common/failure.h"

namespace {
// Subtracts each coder's stream count from n until n falls inside one. With input counts 4, 1, 1,
// number 5 becomes 1, then 0, giving coder 2, stream 0.
CoderStreamIndex Find(const Vector<CoderStreamCounts>& coders, uint32_t n, bool inputs) {
  for (uint32_t c = 0; c < coders.Size(); c++) {
    uint32_t count = inputs ? coders.Data()[c].numInStreams : coders.Data()[c].numOutStreams;
    if (n < count) return CoderStreamIndex{c, n};
    n -= count;
  }
  ExitWithFailure();
}
}  // namespace

CoderStreamIndex BindInfo::FindInStream(uint32_t n) const { return Find(coders, n, true); }
CoderStreamIndex BindInfo::FindOutStream(uint32_t n) const { return Find(coders, n, false); }
