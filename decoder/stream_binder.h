// StreamBinder: joins one coder's output to a later coder's input in
// memory.
//
// The coder mixer makes one per bind pair. The producer runs first and
// writes its whole output; the binder keeps a pointer to that block (no
// copy), which stays valid because the producer does not touch it again
// until every later coder of the folder has run. The consumer then takes
// the bytes with ReadPart. A binder holds one block: a second Write drops
// whatever of the first was not read.
#pragma once

#include <stdint.h>

#include "common/streams.h"

class StreamBinder final : public SequentialInStream, public SequentialOutStream {
 public:
  StreamBinder() : remaining(0), data(0) {}
  // Consumers read bound inputs with ReadPart only: Read ends the run.
  bool Read(void* data, uint32_t size) override;
  // Up to size bytes of the block; 0 once it is used up.
  uint32_t ReadPart(void* data, uint32_t size) override;
  // Refers to the producer's block (a write of 0 bytes changes nothing);
  // *processed, when given, gets size.
  bool Write(const void* data, uint32_t size, uint32_t* processed) override;
  // Forgets the block.
  void Empty() {
    remaining = 0;
    data = 0;
  }

 private:
  uint32_t remaining;
  const uint8_t* data;
};
