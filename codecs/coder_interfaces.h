// The two coder interfaces of the decoding pipeline, kept beside the
// codecs that implement them so that codecs/ needs nothing of decoder/.
//
// The folder decoder makes the coders and hands them their properties; the
// coder mixer runs them. SimpleCoder is a coder of one input and one output
// (the LZMA decoder), MultiStreamCoder one of any stream counts (the BCJ2
// decoder, and the mixer itself). Sizes are pointers to 32-bit values and
// may be null where a size is not given. A coder reports every fault by
// ending the run; nobody examines a result, so the operations return
// nothing.
//
// A simple coder whose output another coder of the folder reads is not
// run with Code: the mixer starts its run and the reader pulls its output
// piece by piece, each piece decoded when it is asked for, so that nothing
// holds more than its window and buffers. The coders of a folder so take
// turns on the one thread.
#pragma once

#include <stdint.h>

#include "common/streams.h"

class SimpleCoder {
 public:
  // Reads the coder's property bytes from stream.
  virtual void SetDecoderProperties(SequentialInStream* stream) = 0;
  // Decodes inStream into outStream.
  virtual void Code(SequentialInStream* inStream, SequentialOutStream* outStream, const uint32_t* inSize,
                    const uint32_t* outSize) = 0;
  // The same run, pulled: StartRun begins it; ReadOutput delivers up to
  // size bytes of output, decoding them first when none are waiting, and 0
  // at the end; FinishRun decodes the rest, which nobody reads, and ends
  // the run.
  virtual void StartRun(SequentialInStream* inStream, const uint32_t* inSize, const uint32_t* outSize) = 0;
  virtual uint32_t ReadOutput(void* data, uint32_t size) = 0;
  virtual void FinishRun() = 0;
};

class MultiStreamCoder {
 public:
  virtual void SetDecoderProperties(SequentialInStream* stream) = 0;
  // inStreams and inSizes hold numInStreams entries, outStreams and
  // outSizes numOutStreams; a size array may be null.
  virtual void Code(SequentialInStream* const* inStreams, const uint32_t* const* inSizes, uint32_t numInStreams,
                    SequentialOutStream* const* outStreams, const uint32_t* const* outSizes,
                    uint32_t numOutStreams) = 0;
};
