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

#include <stdint.h>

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
  void PutByte(uint8_t byte);
  // The byte distance + 1 positions back; the caller keeps distance below
  // the bytes produced.
  uint8_t GetByte(uint32_t distance) const { return buffer[pos - distance - 1]; }
  // Appends len (at most 273) bytes copied from distance + 1 positions back,
  // byte after byte, so an overlapping copy repeats its pattern. Only the
  // start is checked against posLimit; the caller keeps distance below the
  // bytes produced.
  void CopyBlock(uint32_t distance, uint32_t len);
  // Writes the bytes not yet written in one Write; a stream that takes
  // fewer ends the run.
  void Flush();
  // A write found the window full: ends the run.
  [[noreturn]] void HandleWindowFull();

  // For the decoder's main loop, which keeps the position in a local.
  uint8_t* Buffer() const { return buffer; }
  uint32_t Pos() const { return pos; }
  void SetPos(uint32_t newPos) { pos = newPos; }
  uint32_t PosLimit() const { return posLimit; }

  // Slack behind the spare tail: the decoder's match copy moves eight bytes
  // at a time and may run up to seven bytes past the end of a match.
  static const uint32_t CopySlack = 8;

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
