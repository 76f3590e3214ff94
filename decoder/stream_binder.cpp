// StreamBinder: hands the producer's block to the consumer.
#include "decoder/stream_binder.h"

#include <string.h>

#include "common/failure.h"

bool StreamBinder::Read(void*, uint32_t) { ExitWithFailure(); }

uint32_t StreamBinder::ReadPart(void* target, uint32_t size) {
  uint32_t n = size < remaining ? size : remaining;
  if (n) memcpy(target, data, n);
  data += n;
  remaining -= n;
  return n;
}

bool StreamBinder::Write(const void* block, uint32_t size, uint32_t* processed) {
  if (size != 0) {
    data = static_cast<const uint8_t*>(block);
    remaining = size;
  }
  if (processed) *processed = size;
  return true;
}
