// OutWindow: allocation, the new lap and the two ways out.
#include "codecs/out_window.h"

#include "common/failure.h"
#include "common/heap.h"

OutWindow::OutWindow()
    : buffer(0),
      pos(0),
      posLimit(0),
      historySize(0),
      spareSize(0),
      reserveSize(0),
      streamPos(0),
      stream(0),
      lapEnd(0) {}

OutWindow::~OutWindow() { HeapRelease(buffer); }

void OutWindow::Create(uint32_t history, uint32_t spare, uint32_t reserve) {
  HeapRelease(buffer);
  buffer = 0;
  historySize = history;
  spareSize = spare;
  reserveSize = reserve;
  posLimit = history + reserve;
  pos = 0;
  streamPos = 0;
  lapEnd = 0;
  // 64-bit sum: HeapAllocate refuses what the platform cannot hold.
  buffer = static_cast<uint8_t*>(HeapAllocate((uint64_t)history + spare + reserve + CopySlack));
}

void OutWindow::Init(SequentialOutStream* outStream) {
  stream = outStream;
  pos = 0;
  streamPos = 0;
  lapEnd = 0;
  posLimit = reserveSize + historySize;
}

void OutWindow::HandleWindowFull() {
  Flush();
  if (streamPos != pos) ExitWithFailure();
  // The lap ends where the last symbol did, up to 272 bytes past the
  // limit; the history lies in [0, lapEnd) and keeps at least
  // historySize bytes behind every later write, as the reserve is larger
  // than a match and the copy slack.
  lapEnd = pos;
  pos = 0;
  streamPos = 0;
}

void OutWindow::CopyFromLapBefore(uint32_t distance, uint32_t len) {
  // The source runs to the end of the lap before and on from the buffer's
  // start, into the bytes of this lap as they are written.
  uint32_t src = lapEnd + pos - distance - 1;
  for (uint32_t i = 0; i < len; i++) {
    buffer[pos++] = buffer[src++];
    if (src == lapEnd) src = 0;
  }
}

void OutWindow::Flush() {
  if (!stream || pos == streamPos) return;
  uint32_t size = pos - streamPos;
  uint32_t written = 0;
  stream->Write(buffer + streamPos, size, &written);
  if (written != size) ExitWithFailure();
  streamPos = pos;
}

uint32_t OutWindow::ReadPending(void* data, uint32_t size) {
  uint32_t n = pos - streamPos;
  if (n > size) n = size;
  if (n) memcpy(data, buffer + streamPos, n);
  streamPos += n;
  return n;
}
