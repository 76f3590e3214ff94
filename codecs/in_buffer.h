// InBuffer: a byte source over a SequentialInStream with a large private
// buffer.
//
// Both decoders read their coded input through it: the LZMA range decoder
// and three of the four BCJ2 inputs. The stream is asked for a whole
// buffer-full at a time and only when the buffer is empty; a read that
// delivers 0 bytes marks the stream as exhausted, and from then on it is
// not asked again until the next Init. The end of the input is no error
// here: ReadByte() hands out 0 for every byte asked for after it, and the
// other reads report how much they delivered.
#pragma once

#include <stdint.h>

#include "codecs/branch_hint.h"
#include "common/assert.h"
#include "common/streams.h"

class InBuffer {
 public:
  // Allocates bufferSize bytes; a failed allocation ends the run.
  // Made once a decoder: never copied into the decoders' own constructors.
  explicit LV_NOINLINE InBuffer(uint32_t bufferSize);
  ~InBuffer();
  InBuffer(const InBuffer&) = delete;
  InBuffer& operator=(const InBuffer&) = delete;

  // Takes the stream and forgets every buffered byte and the exhausted
  // flag; the first read refills.
  void Init(SequentialInStream* inStream);
  void ReleaseStream() { stream = 0; }

  // The next byte, or 0 when the input has ended.
  uint8_t ReadByte() {
    if (LV_LIKELY(cur < limit)) return *cur++;
    return ReadByteAtLimit();
  }
  // True and the next byte, or false (byte untouched) at the end.
  bool ReadByte(uint8_t& byte) {
    if (LV_UNLIKELY(cur >= limit) && !Refill()) return false;
    byte = *cur++;
    return true;
  }
  // Stores bytes until size are stored or the input ends; *processed gets
  // the count stored.
  void ReadBytes(uint8_t* data, uint32_t size, uint32_t* processed);
  // True when all size bytes were delivered (those that were there are
  // consumed and stored either way).
  bool ReadBytesExact(uint8_t* data, uint32_t size);

  // For decoders that keep the cursor in a local while they run: the
  // buffered bytes are [Cursor(), Limit()). Refill() runs only when the
  // cursor has reached the limit; it returns false when no data is left.
  const uint8_t* Cursor() const { return cur; }
  const uint8_t* Limit() const { return limit; }
  void SetCursor(const uint8_t* cursor) {
    LV_ASSERT(cursor >= bufferBase && cursor <= limit);
    cur = cursor;
  }
  bool Refill();
  // Refills and hands out one byte (0 when no data is left); the caller's
  // cursor must have reached the limit.
  uint8_t ReadByteAtLimit();
  // The bytes ReadByte() handed out as 0 after the end since Init.
  uint32_t BytesAfterEnd() const { return bytesAfterEnd; }

 private:
  uint8_t* bufferBase;
  uint32_t bufferSize;
  const uint8_t* cur;
  const uint8_t* limit;
  SequentialInStream* stream;
  bool streamWasExhausted;
  uint32_t bytesAfterEnd;  // set by Init
};
