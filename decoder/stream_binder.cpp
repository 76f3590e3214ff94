// StreamBinder: reads that pull the producer.
#include "decoder/stream_binder.h"

#include "common/failure.h"
#include "decoder/coder_mixer.h"

bool StreamBinder::Read(void*, uint32_t) { ExitWithFailure(); }

uint32_t StreamBinder::ReadPart(void* data, uint32_t size) {
  if (!producer || producer->busy) return 0;
  // busy stays set while the producer decodes, so a circular chain that comes back here gets 0
  // instead of recursing without end.
  producer->busy = true;
  producer->StartRun();
  uint32_t n = producer->simpleCoder->ReadOutput(data, size);
  producer->busy = false;
  return n;
}
