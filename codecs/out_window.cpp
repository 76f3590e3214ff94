// OutWindow: allocation, the checked writes and the single flush.
#include "codecs/out_window.h"

#include "common/failure.h"
#include "common/heap.h"

OutWindow::OutWindow()
    : buffer(0), pos(0), posLimit(0), historySize(0), spareSize(0), reserveSize(0), streamPos(0), stream(0) {}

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
  // 64-bit sum: HeapAllocate refuses what the platform cannot hold.
  buffer = static_cast<uint8_t*>(HeapAllocate((uint64_t)history + spare + reserve + CopySlack));
}

void OutWindow::Init(SequentialOutStream* outStream) {
  stream = outStream;
  pos = 0;
  streamPos = 0;
  posLimit = reserveSize + historySize;
}

void OutWindow::HandleWindowFull() { ExitWithFailure(); }

void OutWindow::Flush() {
  if (pos == streamPos) return;
  uint32_t size = pos - streamPos;
  uint32_t written = 0;
  stream->Write(buffer + streamPos, size, &written);
  if (written != size) ExitWithFailure();
  streamPos = pos;
}
