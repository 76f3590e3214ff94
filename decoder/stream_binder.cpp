// StreamBinder: reads that pull the producer.
#include "decoder/stream_binder.h"

#include "common/failure.h"

void PulledCoder::Start() {
  if (started) return;
  started = true;
  busy = true;
  coder->StartRun(inStream, inSize, outSize);
  busy = false;
}

void PulledCoder::Finish() {
  Start();
  busy = true;
  coder->FinishRun();
  busy = false;
}

bool StreamBinder::Read(void*, uint32_t) { ExitWithFailure(); }

uint32_t StreamBinder::ReadPart(void* data, uint32_t size) {
  if (!producer || producer->busy) return 0;
  producer->Start();
  producer->busy = true;
  uint32_t n = producer->coder->ReadOutput(data, size);
  producer->busy = false;
  return n;
}
