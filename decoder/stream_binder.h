// StreamBinder: joins one coder's output to another coder's input of the
// same folder.
//
// The coder mixer makes one per bind pair. The consumer reads the binder
// like any input, and each read pulls the producer: the producer's first
// piece of output is asked for by the first read (which starts its run),
// and every later piece when the consumer has used up the one before.
// Nothing runs side by side: the producer decodes inside the consumer's
// read and returns, and only as much as the consumer's buffer asks for, so
// neither holds more than its window and buffers. A read that reaches a
// producer already busy further up the same chain of reads (a folder whose
// bind pairs go round in a circle) finds the input at its end.
#pragma once

#include <stdint.h>

#include "common/streams.h"

struct CoderSlot;

class StreamBinder final : public SequentialInStream {
 public:
  StreamBinder() : producer(0) {}
  // The producer: a simple coder's slot, whose run the first read starts.
  void Bind(CoderSlot* slot) { producer = slot; }
  // Consumers read bound inputs with ReadPart only: Read ends the run.
  bool Read(void* data, uint32_t size) override;
  // Up to size bytes of the producer's output, decoded now if none are
  // waiting; 0 at its end.
  uint32_t ReadPart(void* data, uint32_t size) override;

 private:
  CoderSlot* producer;
};
