// Bcj2Decoder: undoes the BCJ2 x86 branch conversion.
//
// The folder decoder makes one for every coder with method id 03 03 01 1B
// (four inputs, one output); the coder mixer runs it once per folder. The
// inputs are, in order: the main stream (every byte of the program except
// the moved operands), the call stream (big-endian absolute targets of
// E8), the jump stream (those of E9 and 0F 80-8F) and the range-coded
// decisions, one per candidate opcode, saying whether its operand was
// moved. The output ends when the main stream ends; the sizes the folder
// records are not looked at, and bytes left over in the other three inputs
// are ignored.
#pragma once

#include <stdint.h>

#include "codecs/coder_interfaces.h"
#include "codecs/in_buffer.h"
#include "codecs/out_buffer.h"
#include "codecs/range_decoder.h"

class Bcj2Decoder final : public MultiStreamCoder {
 public:
  // Allocates every buffer (3 MiB + 128 KiB); a failed allocation ends the
  // run.
  Bcj2Decoder();
  // The coder takes no properties: any call ends the run.
  void SetDecoderProperties(SequentialInStream* stream) override;
  // Merges the four inputs into outStreams[0]. Ends the run when the stream
  // counts are not 4 and 1, when the call or jump stream holds fewer than
  // four bytes where an operand is needed, and when the output stream takes
  // fewer bytes than written. The end of the range-coded stream is not
  // detected (it reads as zeros).
  void Code(SequentialInStream* const* inStreams, const uint32_t* const* inSizes, uint32_t numInStreams,
            SequentialOutStream* const* outStreams, const uint32_t* const* outSizes, uint32_t numOutStreams) override;

 private:
  InBuffer mainInBuffer;
  InBuffer callInBuffer;
  InBuffer jumpInBuffer;
  RangeDecoder rangeDecoder;
  ProbabilityModel e8Models[256];
  ProbabilityModel e9Model;
  ProbabilityModel jccModel;
  OutBuffer outBuffer;
};
