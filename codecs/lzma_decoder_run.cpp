// LzmaDecoder::DecodeRun: the decoding loop, which walks the model's parts
// in line. Kept apart from the model and the run's other pieces so that
// the stub can build this file for speed and the rest for size.
#include "codecs/lzma_decoder.h"

#include "codecs/lzma_model.h"
#include "codecs/lzma_tables.h"
#include "common/failure.h"

// The distance of a new match of length len: a position slot, chosen by
// the length, and the slot's extra bits below its start.
LV_FORCE_INLINE uint32_t LzmaDecoder::DecodeDistance(RangeState& s, uint32_t len) {
  uint32_t lenToPosState = len - LzmaMatchMinLen;
  if (lenToPosState > LzmaNumLenToPosStates - 1) lenToPosState = LzmaNumLenToPosStates - 1;
  uint32_t posSlot = posSlotDecoders[lenToPosState].Decode<LzmaNumPosSlotBits>(s);
  if (posSlot < LzmaStartPosModelIndex) return posSlot;
  // Slots 56 to 63 have no distance: no valid stream produces them.
  if (LV_UNLIKELY(posSlot >= DistTableSize)) ExitWithFailure();
  uint32_t distance = DistStart[posSlot];
  if (posSlot < LzmaEndPosModelIndex) return distance + posDecoders[posSlot - LzmaStartPosModelIndex].ReverseDecode(s);
  distance += s.DirectBits(DistDirectBits[posSlot] - LzmaNumAlignBits) << LzmaNumAlignBits;
  return distance + alignDecoder.ReverseDecode<LzmaNumAlignBits>(s);
}

// The run keeps range, code and the input cursor in a RangeState of its
// own, so that the window's byte stores (which may alias anything in
// memory) do not force them back to memory; the model's parts decode on it
// in line.
void LzmaDecoder::DecodeRun(uint32_t count) {
  RangeState s(rangeDecoder);
  uint32_t nowPos = this->nowPos;
  uint32_t state = this->state;
  // rep1 to rep3 are seldom used: they stay members, so that x86-32 has
  // its few registers for the rest.
  uint32_t rep0 = this->rep0;
  uint8_t prevByte = this->prevByte;
  // count is at most the room of a lap, far below 2^31, so the signed
  // difference tells the end also where nowPos wraps round 2^32.
  const uint32_t end = nowPos + count;

  while ((int32_t)(end - nowPos) > 0) {
    const uint32_t posState = nowPos & posStateMask;
    if (s.Bit(&isMatch[(state << 4) + posState]) == 0) {
      if (LzmaIsLiteralState(state))
        prevByte = literalDecoder.Decode(s, nowPos, prevByte);
      else
        prevByte = literalDecoder.DecodeWithMatchByte(s, nowPos, prevByte, outWindow.GetByte(rep0));
      state = LzmaStateAfterLiteral(state);
      outWindow.PutByte(prevByte);
      nowPos++;
      continue;
    }

    // A new match takes its length from lenDecoder and a new distance; a
    // repeated one its length from repLenDecoder and one of the four
    // distances. The length is decoded at one place for both.
    LenDecoder* lenCoder;
    const bool newMatch = s.Bit(&isRep[state]) == 0;
    if (newMatch) {
      lenCoder = &lenDecoder;
      state = LzmaStateAfterMatch(state);
    } else {
      if (s.Bit(&isRepG0[state]) == 0) {
        if (s.Bit(&isRep0Long[(state << 4) + posState]) == 0) {
          // One byte from rep0.
          if (LV_UNLIKELY(rep0 >= nowPos) || LV_UNLIKELY(rep0 >= this->reach)) ExitWithFailure();
          state = LzmaStateAfterShortRep(state);
          prevByte = outWindow.GetByte(rep0);
          outWindow.PutByte(prevByte);
          nowPos++;
          continue;
        }
      } else {
        uint32_t distance;
        if (s.Bit(&isRepG1[state]) == 0) {
          distance = rep1;
        } else {
          if (s.Bit(&isRepG2[state]) == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      lenCoder = &repLenDecoder;
      state = LzmaStateAfterRep(state);
    }
    const uint32_t len = lenCoder->Decode(s, posState) + LzmaMatchMinLen;
    if (newMatch) {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = DecodeDistance(s, len);
    }

    if (LV_UNLIKELY(rep0 >= nowPos) || LV_UNLIKELY(rep0 >= this->reach)) ExitWithFailure();
    outWindow.CopyBlock(rep0, len);
    prevByte = outWindow.LastByte();
    nowPos += len;
  }
  s.Store(rangeDecoder);
  this->nowPos = nowPos;
  this->state = state;
  this->rep0 = rep0;
  this->prevByte = prevByte;
}
