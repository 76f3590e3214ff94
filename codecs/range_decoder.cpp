// RangeDecoder: the operations on the members themselves.
#include "codecs/range_decoder.h"

void RangeDecoder::Init(SequentialInStream* stream) {
  inBuffer.Init(stream);
  code = 0;
  range = 0xFFFFFFFFu;
  for (int i = 0; i < 5; i++) code = (code << 8) | inBuffer.ReadByte();
}

uint32_t RangeDecoder::DecodeBit(ProbabilityModel* model) {
  RangeState s(*this);
  uint32_t bit = s.Bit(model->probability, model->moveBits);
  // Without this the next call would start from the old range, code and cursor, although the model
  // has already adapted.
  s.Store(*this);
  return bit;
}

uint32_t RangeDecoder::DecodeDirectBits(uint32_t numTotalBits) {
  RangeState s(*this);
  // Each bit halves range, so no model is read or adapted.
  uint32_t result = s.DirectBits(numTotalBits);
  s.Store(*this);
  return result;
}
