// CoderMixer: runs a folder's coder graph on the one thread.
//
// The folder decoder gives it the folder's BindInfo and its coders, then
// for every folder the coders' sizes and the outside streams. The coders
// whose output leaves the folder run in folder order, each to its end;
// every bound output is read through a StreamBinder, which pulls its
// producer (a simple coder) piece by piece as the consumer reads, in
// whatever order the folder lists them. So the coders take turns on the
// one thread and a bound output never lies whole in memory. When those
// runs are done, every producer is run to its end too (the output nobody
// read is decoded and dropped), so that a fault in it still ends the run.
// A multi-stream coder cannot be pulled: a folder that binds its output
// ends the run. Faults end the run; the coders are not owned.
#pragma once

#include <stdint.h>

#include "codecs/coder_interfaces.h"
#include "common/vector.h"
#include "decoder/bind_info.h"
#include "decoder/stream_binder.h"

struct CoderSlot {
  bool isMultiStream;
  SimpleCoder* simpleCoder;
  MultiStreamCoder* multiStreamCoder;
  uint32_t numInStreams;
  uint32_t numOutStreams;
  Vector<SequentialInStream*> inStreams;
  Vector<SequentialOutStream*> outStreams;
  Vector<uint32_t> inSizes;
  Vector<uint32_t> outSizes;
  Vector<const uint32_t*> inSizePointers;
  Vector<const uint32_t*> outSizePointers;
  // Set for a run in which binders read the coder's output (a simple
  // coder): whether its run has started, and whether it is inside one of
  // its operations, where a read of its own output finds nothing.
  bool pulled;
  bool started;
  bool busy;

  // Starts the pulled run if it has not started.
  void StartRun();
};

class CoderMixer final : public MultiStreamCoder {
 public:
  CoderMixer() {}
  ~CoderMixer();
  CoderMixer(const CoderMixer&) = delete;
  CoderMixer& operator=(const CoderMixer&) = delete;

  // Stores a copy and makes one empty binder per bind pair; once, before
  // the coders are added.
  void SetBindInfo(const BindInfo& info);
  // Appends a slot for the next coder of the BindInfo (its stream counts
  // from there); a coder beyond the BindInfo's coders ends the run.
  void AddCoder(SimpleCoder* coder);
  void AddCoder(MultiStreamCoder* coder);
  // Copies the sizes of slot coderIndex's inputs and outputs (arrays of one
  // pointer per stream; an array or an entry may be null, giving no size).
  // An index beyond the slots ends the run.
  void SetCoderInfo(uint32_t coderIndex, const uint32_t* const* inSizes, const uint32_t* const* outSizes);

  // The mixer takes no properties: ends the run.
  void SetDecoderProperties(SequentialInStream* stream) override;
  // Binds the graph and runs every coder. inSizes and outSizes are not
  // used. Ends the run when the stream counts differ from the BindInfo's,
  // when the slots differ from its coders, or when a stream number lies
  // beyond the streams of all coders.
  void Code(SequentialInStream* const* inStreams, const uint32_t* const* inSizes, uint32_t numInStreams,
            SequentialOutStream* const* outStreams, const uint32_t* const* outSizes, uint32_t numOutStreams) override;

  const BindInfo& GetBindInfo() const { return bindInfo; }

 private:
  CoderSlot& AddSlot(bool multiStream);
  // The input stream entry of the slot that takes folder input n; a number
  // beyond the streams of all coders ends the run.
  SequentialInStream*& InStreamOf(uint32_t n);

  BindInfo bindInfo;
  Vector<StreamBinder> binders;
  // Slots are held by pointer: each keeps pointers into its own size
  // copies, which must not move.
  Vector<CoderSlot*> coderSlots;
};
