// OutWindow: the sliding window of one LZMA run.
//
// The LZMA decoder writes every decoded byte here and reads its matches
// back from here. The buffer is circular: historySize bytes of history
// (the dictionary) plus reserveSize bytes, plus a spare tail of spareSize
// (273) bytes for the rest of a match that began below posLimit. The
// writer checks the limit once per piece of output, not per symbol or
// byte: it writes at most Room() bytes' worth of symbols (a last match may
// run into the spare tail), and when the window is at its limit,
// HandleWindowFull hands what the window holds to its stream and goes on
// from the buffer's start; the bytes of
// the lap before stay where they are, behind the write position, as the
// history a match reaches back into (GetByte and CopyBlock find them
// there). A run's bytes leave the window in two ways: pushed to its stream
// by Flush, or pulled by the coder that reads them (ReadPending); either
// way they must have left before the window starts a new lap over them.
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
  // allocation ends the run. reserveSize must be larger than spareSize +
  // CopySlack, so that a new lap never writes over the history kept.
  void Create(uint32_t historySize, uint32_t spareSize, uint32_t reserveSize);
  // Starts a run that writes to stream, or, with none, whose bytes are
  // pulled with ReadPending; the buffer is reused as it is.
  void Init(SequentialOutStream* stream);
  // Appends one byte; the caller keeps pos below posLimit.
  LV_FORCE_INLINE void PutByte(uint8_t byte) {
    LV_ASSERT(pos < posLimit);
    buffer[pos++] = byte;
  }
  // The byte distance + 1 positions back; the caller keeps distance below
  // the bytes produced and below the history.
  LV_FORCE_INLINE uint8_t GetByte(uint32_t distance) const {
    LV_ASSERT(distance < pos || distance < lapEnd);
    uint32_t i = pos - distance - 1;
    if (LV_UNLIKELY(distance >= pos)) i += lapEnd;
    return buffer[i];
  }
  // The byte written last; there is one.
  uint8_t LastByte() const { return buffer[pos - 1]; }
  // Appends len (at most 273) bytes copied from distance + 1 positions back,
  // byte after byte, so an overlapping copy repeats its pattern. The
  // caller keeps the start below posLimit (the spare tail takes the rest)
  // and distance below the bytes produced and below the history.
  LV_FORCE_INLINE void CopyBlock(uint32_t distance, uint32_t len) {
    LV_ASSERT(pos < posLimit && len <= spareSize);
    if (LV_UNLIKELY(distance >= pos)) {
      CopyFromLapBefore(distance, len);
      return;
    }
    uint8_t* dst = buffer + pos;
    const uint8_t* src = dst - distance - 1;
    pos += len;
    if (distance >= FarCopyDistance) {
      // Source and target of each step (a machine word) never overlap, so
      // this equals the byte-by-byte copy; the last step may run up to a
      // word less one past the match, into bytes of the lap before that lie
      // beyond the history (the reserve) or into CopySlack. Close sources
      // are copied bytewise: a word load of bytes that were only just
      // stored one by one would wait for those stores.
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
  // Writes the bytes not yet written to the stream in one Write (nothing
  // without a stream); a stream that takes fewer ends the run.
  void Flush();
  // The window is at its limit (Room() is 0): flushes, and the next byte
  // goes to the buffer's start. Bytes still waiting to be pulled cannot be
  // kept apart from the new lap: the run ends (a puller reads them first).
  void HandleWindowFull();
  // Copies up to size of the bytes that have not left the window yet to
  // data and returns the count.
  uint32_t ReadPending(void* data, uint32_t size);
  // The bytes not yet out leave unread.
  void DropPending() { streamPos = pos; }

  uint8_t* Buffer() const { return buffer; }
  uint32_t Pos() const { return pos; }
  uint32_t PosLimit() const { return posLimit; }
  uint32_t HistorySize() const { return historySize; }
  // Bytes written since they last left the window.
  uint32_t Pending() const { return pos - streamPos; }
  // Bytes a run may still produce before this lap ends (0 at the limit).
  uint32_t Room() const { return pos < posLimit ? posLimit - pos : 0; }

  // Slack behind the spare tail: CopyBlock moves a machine word (four or
  // eight bytes) at a time and may run up to a word less one past the end
  // of a match.
  static const uint32_t CopySlack = 8;
  // The distance from which CopyBlock moves a word a step. From 7 on the
  // steps would not overlap; below 31 the source is mostly bytes only just
  // stored, which a word load would wait for.
  static const uint32_t FarCopyDistance = 31;
  static_assert(sizeof(size_t) <= CopySlack && sizeof(size_t) <= FarCopyDistance + 1,
                "a word step fits the slack and never overlaps");

 private:
  // CopyBlock for a source that begins in the lap before.
  LV_NOINLINE void CopyFromLapBefore(uint32_t distance, uint32_t len);

  uint8_t* buffer;
  uint32_t pos;
  uint32_t posLimit;
  uint32_t historySize;
  uint32_t spareSize;
  uint32_t reserveSize;
  uint32_t streamPos;
  SequentialOutStream* stream;
  // Where the lap before ended (its bytes are [pos, lapEnd)); 0 in the
  // first lap of a run.
  uint32_t lapEnd;
};
