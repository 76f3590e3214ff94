// CoderMixer: binding, the runs of the outer coders and the pulled ones.
#include "decoder/coder_mixer.h"

#include "common/assert.h"
#include "common/failure.h"

// Frees the slots made by AddSlot; the coders they point at stay alive for whoever added them.
CoderMixer::~CoderMixer() {
  for (uint32_t i = 0; i < coderSlots.Size(); i++) delete coderSlots.Data()[i];
}

void CoderMixer::SetBindInfo(const BindInfo& info) {
  bindInfo = info;
  binders.Clear();
  // Binder i serves bind pair i. Code hands out pointers to these elements as input streams, so
  // the list must not be resized during a run.
  binders.Resize(bindInfo.bindPairs.Size(), StreamBinder());
}

CoderSlot& CoderMixer::AddSlot(bool multiStream) {
  // The folder decoder adds one coder for each the bind info counts.
  LV_ASSERT(coderSlots.Size() < bindInfo.coders.Size());
  // The number of slots so far is the index of the new one, so coders must be added in the
  // BindInfo's order to get the right stream counts.
  const CoderStreamCounts& counts = bindInfo.coders[coderSlots.Size()];
  CoderSlot* slot = new CoderSlot;
  slot->isMultiStream = multiStream;
  slot->simpleCoder = 0;
  slot->multiStreamCoder = 0;
  slot->numInStreams = counts.numInStreams;
  slot->numOutStreams = counts.numOutStreams;
  slot->pulled = false;
  slot->started = false;
  slot->busy = false;
  coderSlots.Add(slot);
  return *slot;
}

// Does its work once per run, however often it is called. It takes the first input and size
// entries, so SetCoderInfo must have filled the sizes and Code must have bound the input before.
void CoderSlot::StartRun() {
  if (started) return;
  started = true;
  simpleCoder->StartRun(inStreams.Data()[0], inSizePointers.Data()[0], outSizePointers.Data()[0]);
}

void CoderMixer::AddCoder(SimpleCoder* coder) { AddSlot(false).simpleCoder = coder; }
void CoderMixer::AddCoder(MultiStreamCoder* coder) { AddSlot(true).multiStreamCoder = coder; }

namespace {
// Gives sizes its full length before taking addresses, since the pointers refer to its elements
// and growth could move them. Sizes given as 7 and null leave 7, 0 in sizes, with a pointer to the
// 7 and a null, so an absent size stays distinct from a size of 0.
void CopySizes(uint32_t count, const uint32_t* const* given, Vector<uint32_t>& sizes,
               Vector<const uint32_t*>& pointers) {
  sizes.Resize(count, 0);
  pointers.Resize(count, 0);
  for (uint32_t j = 0; j < count; j++) {
    if (given && given[j]) {
      sizes.Data()[j] = *given[j];
      pointers.Data()[j] = &sizes.Data()[j];
    } else {
      sizes.Data()[j] = 0;
      pointers.Data()[j] = 0;
    }
  }
}
}  // namespace

// The copies let the caller reuse its arrays for the next coder, as FolderDecoder does. Calling it
// again for a later folder replaces the old sizes.
void CoderMixer::SetCoderInfo(uint32_t coderIndex, const uint32_t* const* inSizes, const uint32_t* const* outSizes) {
  CoderSlot& slot = *coderSlots[coderIndex];
  CopySizes(slot.numInStreams, inSizes, slot.inSizes, slot.inSizePointers);
  CopySizes(slot.numOutStreams, outSizes, slot.outSizes, slot.outSizePointers);
}

void CoderMixer::SetDecoderProperties(SequentialInStream*) { ExitWithFailure(); }

// Returns the entry by reference so that Code can assign a binder or an outside stream to it.
SequentialInStream*& CoderMixer::InStreamOf(uint32_t n) {
  CoderStreamIndex in = bindInfo.FindInStream(n);
  return coderSlots[in.coderIndex]->inStreams[in.streamIndex];
}

void CoderMixer::Code(SequentialInStream* const* inStreams, const uint32_t* const*, uint32_t numInStreams,
                      SequentialOutStream* const* outStreams, const uint32_t* const*, uint32_t numOutStreams) {
  if (numInStreams != bindInfo.inStreams.Size() || numOutStreams != bindInfo.outStreams.Size()) ExitWithFailure();
  if (coderSlots.Size() != bindInfo.coders.Size()) ExitWithFailure();
  // The mixer may run again for another folder with the same slots. Without this reset, a started
  // flag left from the last run would make StartRun return without starting the coder.
  for (uint32_t c = 0; c < coderSlots.Size(); c++) {
    CoderSlot& slot = *coderSlots.Data()[c];
    slot.inStreams.Clear();
    slot.inStreams.Resize(slot.numInStreams, 0);
    slot.outStreams.Clear();
    slot.outStreams.Resize(slot.numOutStreams, 0);
    slot.pulled = slot.started = slot.busy = false;
  }
  // The consumer's input becomes the binder, and the binder knows the producer's slot. Reading
  // that input therefore drives the producer, which needs no output stream of its own.
  for (uint32_t i = 0; i < bindInfo.bindPairs.Size(); i++) {
    CoderStreamIndex out = bindInfo.FindOutStream(bindInfo.bindPairs.Data()[i].outIndex);
    CoderSlot& producer = *coderSlots[out.coderIndex];
    if (producer.isMultiStream) ExitWithFailure();
    producer.pulled = true;
    binders.Data()[i].Bind(&producer);
    InStreamOf(bindInfo.bindPairs.Data()[i].inIndex) = &binders.Data()[i];
  }
  for (uint32_t i = 0; i < bindInfo.inStreams.Size(); i++) InStreamOf(bindInfo.inStreams.Data()[i]) = inStreams[i];
  for (uint32_t i = 0; i < bindInfo.outStreams.Size(); i++) {
    CoderStreamIndex out = bindInfo.FindOutStream(bindInfo.outStreams.Data()[i]);
    coderSlots[out.coderIndex]->outStreams[out.streamIndex] = outStreams[i];
  }
  for (uint32_t c = 0; c < coderSlots.Size(); c++) {
    CoderSlot& slot = *coderSlots.Data()[c];
    // A pulled coder advances as its binder is read. Running it here would need an output stream,
    // and the bind loop gave it none.
    if (slot.pulled) continue;
    if (slot.isMultiStream) {
      slot.multiStreamCoder->Code(slot.inStreams.Data(), slot.inSizePointers.Data(), slot.numInStreams,
                                  slot.outStreams.Data(), slot.outSizePointers.Data(), slot.numOutStreams);
    } else {
      // A simple coder's first input and output, with their sizes.
      if (slot.inStreams.IsEmpty() || slot.outStreams.IsEmpty() || slot.inSizePointers.IsEmpty() ||
          slot.outSizePointers.IsEmpty())
        ExitWithFailure();
      slot.simpleCoder->Code(slot.inStreams.Data()[0], slot.outStreams.Data()[0], slot.inSizePointers.Data()[0],
                             slot.outSizePointers.Data()[0]);
    }
  }
  // A pulled coder that another one finishes below reads nothing more
  // from one finished before it, so each slot's streams can go at once.
  for (uint32_t c = 0; c < coderSlots.Size(); c++) {
    CoderSlot& slot = *coderSlots.Data()[c];
    if (slot.pulled) {
      // Set before the coder is touched, so that a read of its own output during the finish finds
      // nothing; the next Code clears it. StartRun matters for a producer nobody has read, which
      // has not begun yet.
      slot.busy = true;
      slot.StartRun();
      slot.simpleCoder->FinishRun();
    }
    // Drops the pointers to the caller's streams, which may be gone once Code returns:
    // FolderDecoder releases its pack readers right after.
    slot.inStreams.Clear();
    slot.outStreams.Clear();
  }
}
