// OutWindow: the output of one LZMA run, held whole in memory.
//
// The LZMA decoder writes every decoded byte here and reads its matches
// back from here; the window never slides. It holds historySize +
// reserveSize bytes of output (the dictionary size plus the block size),
// plus a spare tail of spareSize (273) bytes for the rest of a match that
// began below posLimit, so the limit is checked once per symbol and not per
// byte. Output reaches the stream only in Flush, in one write, from memory
// that stays untouched until the window is used again; the coder mixer
// relies on that to hand a bound output on without a copy.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "codecs/branch_hint.h"
#include "common/assert.h"
#include "common/streams.h"

class OutWindow {
 public:
  OutWindow();
  ~OutWindow();
  OutWindow(const OutWindow&) = delete;
  OutWindow& operator=(const OutWindow&) = delete;

  // Frees the old buffer and allocates one for the new sizes; a failed
  // allocation ends the run.
  void Create(uint32_t historySize, uint32_t spareSize, uint32_t reserveSize);
  // Starts a run that writes to stream; the buffer is reused as it is.
  void Init(SequentialOutStream* stream);
  // Appends one byte; a write at or beyond posLimit ends the run.
  LV_FORCE_INLINE void PutByte(uint8_t byte) {
    if (LV_UNLIKELY(pos >= posLimit)) HandleWindowFull();
    buffer[pos++] = byte;
  }
  // The byte distance + 1 positions back; the caller keeps distance below
  // the bytes produced.
  uint8_t GetByte(uint32_t distance) const {
    LV_ASSERT(distance < pos);
    return buffer[pos - distance - 1];
  }
  // Appends len (at most 273) bytes copied from distance + 1 positions back,
  // byte after byte, so an overlapping copy repeats its pattern. Only the
  // start is checked against posLimit; the caller keeps distance below the
  // bytes produced.
  LV_FORCE_INLINE void CopyBlock(uint32_t distance, uint32_t len) {
    if (LV_UNLIKELY(pos >= posLimit)) HandleWindowFull();
    LV_ASSERT(distance < pos && len <= spareSize);
    uint8_t* dst = buffer + pos;
    const uint8_t* src = dst - distance - 1;
    pos += len;
    if (distance >= FarCopyDistance) {
      // Source and target of each step (a machine word) never overlap, so
      // this equals the byte-by-byte copy; the last step may run up to a
      // word less one past the match, into CopySlack. Close sources are
      // copied bytewise: a word load of bytes that were only just stored
      // one by one would wait for those stores.
      int32_t left = (int32_t)len;
      do {
        size_t word;
        memcpy(&word, src, sizeof word);
        memcpy(dst, &word, sizeof word);
        dst += sizeof word;
        src += sizeof word;
        left -= (int32_t)sizeof word;
      } while (left > 0);
    } else {
      for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
    }
  }
  // Writes the bytes not yet written in one Write; a stream that takes
  // fewer ends the run.
  void Flush();
  // A write found the window full: ends the run.
  [[noreturn]] void HandleWindowFull();

  uint8_t* Buffer() const { return buffer; }
  uint32_t Pos() const { return pos; }
  uint32_t PosLimit() const { return posLimit; }

  // Slack behind the spare tail: CopyBlock moves a machine word (four or
  // eight bytes) at a time and may run up to a word less one past the end
  // of a match.
  static const uint32_t CopySlack = 8;
  // The distance from which CopyBlock moves a word a step. From 7 on the
  // steps would not overlap; below 31 the source is mostly bytes only just
  // stored, which a word load would wait for.
  static const uint32_t FarCopyDistance = 31;
  static_assert(sizeof(size_t) <= CopySlack && sizeof(size_t) <= FarCopyDistance + 1, "a word step fits the slack and never overlaps");

 private:
  uint8_t* buffer;
  uint32_t pos;
  uint32_t posLimit;
  uint32_t historySize;
  uint32_t spareSize;
  uint32_t reserveSize;
  uint32_t streamPos;
  SequentialOutStream* stream;
};
