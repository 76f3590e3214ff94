// The stream interfaces through which every byte of the system moves.
//
// Streams return no error codes that anybody acts on: a stream that cannot
// do what is asked ends the run through ExitWithFailure, so a call that
// returns has succeeded. An implementation that does not support one of its
// operations gives it a body that calls ExitWithFailure.
#pragma once

#include <stdint.h>

class SequentialInStream {
 public:
  // Delivers exactly size bytes into data, or ends the run.
  virtual bool Read(void* data, uint32_t size) = 0;
  // Delivers up to size bytes; returns the count, 0 at the end of the data.
  virtual uint32_t ReadPart(void* data, uint32_t size) = 0;
};

class InStream : public SequentialInStream {
 public:
  // origin 0: from the start, offset read as an unsigned 32-bit position
  // (images up to 4 GiB - 1); 1: from the current position, 2: from the
  // end, offset signed. newPosition, when given, receives the new position.
  virtual bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) = 0;
};

class SequentialOutStream {
 public:
  // Writes size bytes; processed, when given, receives the count written.
  virtual bool Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};
