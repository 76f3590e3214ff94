// FolderDecoder: pack-stream readers, the coder registry, chain reuse and
// the run.
#include "decoder/folder_decoder.h"

#include <string.h>

#include "codecs/bcj2_decoder.h"
#include "codecs/lzma_decoder.h"
#include "common/failure.h"
#include "common/heap.h"
#include "decoder/coder_mixer.h"
#include "decoder/method_ids.h"
#include "decoder/pack_stream_readers.h"

namespace {

bool MethodIs(const MethodId& id, const uint8_t* bytes, uint32_t size) {
  return id.idSize == size && memcmp(id.id, bytes, size) == 0;
}

// Whether two lists of records of whole 32-bit numbers (no padding, so
// the bytes tell) are the same.
bool SameRecords(const VectorBase& a, const void* aData, const VectorBase& b, const void* bData, uint32_t size) {
  // An empty list may have no block to point at.
  return a.Size() == b.Size() && (a.IsEmpty() || memcmp(aData, bData, (size_t)a.Size() * size) == 0);
}

template <class T>
bool SameRecords(const Vector<T>& a, const Vector<T>& b) {
  static_assert(sizeof(T) % sizeof(uint32_t) == 0, "records of whole 32-bit numbers");
  return SameRecords(a, a.Data(), b, b.Data(), sizeof(T));
}

bool SameMethods(const Vector<MethodId>& stored, const Folder& folder) {
  if (stored.Size() != folder.coders.Size()) return false;
  for (uint32_t i = 0; i < stored.Size(); i++)
    if (!(stored.Data()[i] == folder.coders.Data()[i].methodId)) return false;
  return true;
}

// One pack stream's reader: its own position in the image, cut at its size.
struct PackReader {
  PackReader(SharedInStream* shared, uint32_t position, uint32_t size)
      : positioned(shared, position), limited(&positioned, size) {}
  PositionedStream positioned;
  LimitedStream limited;
};

}  // namespace

FolderDecoder::FolderDecoder() : chainReady(false), mixer(0) {}

FolderDecoder::~FolderDecoder() { ReleaseChain(); }

void FolderDecoder::ReleaseChain() {
  delete mixer;
  mixer = 0;
  for (uint32_t i = 0; i < lzmaDecoders.Size(); i++) delete lzmaDecoders.Data()[i];
  for (uint32_t i = 0; i < bcj2Decoders.Size(); i++) delete bcj2Decoders.Data()[i];
  lzmaDecoders.Clear();
  bcj2Decoders.Clear();
  methodIds.Clear();
  chainReady = false;
}

void FolderDecoder::BuildChain(const Folder& folder, const BindInfo& newBindInfo) {
  ReleaseChain();
  mixer = new CoderMixer;
  mixer->SetBindInfo(newBindInfo);
  for (uint32_t i = 0; i < folder.coders.Size(); i++) {
    const CoderInfo& coder = folder.coders.Data()[i];
    if (coder.IsSimpleCoder()) {
      if (!MethodIs(coder.methodId, LzmaMethodId, LzmaMethodIdSize)) ExitWithFailure();
      LzmaDecoder* lzma = new LzmaDecoder;
      lzmaDecoders.Add(lzma);
      mixer->AddCoder(lzma);
    } else {
      if (!MethodIs(coder.methodId, Bcj2MethodId, Bcj2MethodIdSize)) ExitWithFailure();
      Bcj2Decoder* bcj2 = new Bcj2Decoder;
      bcj2Decoders.Add(bcj2);
      mixer->AddCoder(bcj2);
    }
    methodIds.Add(coder.methodId);
  }
  bindInfo = newBindInfo;
  chainReady = true;
}

void FolderDecoder::Decode(InStream* inStream, uint32_t startPosition, const uint32_t* packSizes, const Folder& folder,
                           SequentialOutStream* outStream) {
  // 1. The pack-stream readers. Every pack stream must end within the
  // 32-bit positions of the image, or a reader's position would wrap round
  // to its start.
  const uint32_t numPackStreams = folder.packedStreams.Size();
  SharedInStream shared(inStream);
  // One block holds the readers, which need no destruction.
  PackReader* readers = static_cast<PackReader*>(HeapAllocate((uint64_t)numPackStreams * sizeof(PackReader)));
  Vector<SequentialInStream*> packStreams;
  uint64_t position = startPosition;
  for (uint32_t k = 0; k < numPackStreams; k++) {
    if (position + packSizes[k] > 0x100000000ull) ExitWithFailure();
    PackReader* reader = new (readers + k) PackReader(&shared, (uint32_t)position, packSizes[k]);
    packStreams.Add(&reader->limited);
    position += packSizes[k];
  }

  // 2. The folder's binding.
  BindInfo newBindInfo;
  uint64_t numOutputs = 0;
  for (uint32_t i = 0; i < folder.coders.Size(); i++) {
    const CoderInfo& coder = folder.coders.Data()[i];
    newBindInfo.coders.Add(CoderStreamCounts{(uint32_t)coder.numInStreams, (uint32_t)coder.numOutStreams});
    numOutputs += (uint32_t)coder.numOutStreams;
  }
  for (uint32_t i = 0; i < folder.bindPairs.Size(); i++) {
    const BindPair& pair = folder.bindPairs.Data()[i];
    newBindInfo.bindPairs.Add(StreamBindPair{(uint32_t)pair.inIndex, (uint32_t)pair.outIndex});
  }
  for (uint32_t k = 0; k < numPackStreams; k++) newBindInfo.inStreams.Add((uint32_t)folder.packedStreams.Data()[k]);
  // Every output needs its unpack size below; a folder that has fewer sizes
  // than outputs would fail there, so it fails here before a long walk.
  if (numOutputs > folder.unpackSizes.Size()) ExitWithFailure();
  for (uint32_t o = 0; o < (uint32_t)numOutputs; o++)
    if (folder.BindPairForOutStream((int32_t)o) < 0) newBindInfo.outStreams.Add(o);

  // 3./4. Reuse the chain, or build a new one. Beyond the coders, bind
  // pairs and method ids, the pack-stream inputs must be the same too: the
  // mixer binds by the BindInfo stored with the chain.
  bool reuse = chainReady && SameRecords(bindInfo.coders, newBindInfo.coders) &&
               SameRecords(bindInfo.bindPairs, newBindInfo.bindPairs) && SameMethods(methodIds, folder) &&
               SameRecords(bindInfo.inStreams, newBindInfo.inStreams) &&
               bindInfo.outStreams.Size() == newBindInfo.outStreams.Size();
  if (!reuse) BuildChain(folder, newBindInfo);

  // 5. Properties and sizes, coder by coder.
  uint32_t nextLzma = 0;
  uint32_t nextBcj2 = 0;
  uint32_t inIndex = 0;
  uint32_t outIndex = 0;
  Vector<const uint32_t*> inSizes;
  Vector<const uint32_t*> outSizes;
  for (uint32_t i = 0; i < folder.coders.Size(); i++) {
    const CoderInfo& coder = folder.coders.Data()[i];
    SimpleCoder* simple = 0;
    MultiStreamCoder* multi = 0;
    if (coder.IsSimpleCoder())
      simple = lzmaDecoders[nextLzma++];
    else
      multi = bcj2Decoders[nextBcj2++];
    if (coder.properties.Size() != 0) {
      MemoryInStream properties(coder.properties.Data(), coder.properties.Size());
      if (simple)
        simple->SetDecoderProperties(&properties);
      else
        multi->SetDecoderProperties(&properties);
    }
    outSizes.Clear();
    for (uint32_t j = 0; j < (uint32_t)coder.numOutStreams; j++) outSizes.Add(&folder.unpackSizes.Data()[outIndex++]);
    inSizes.Clear();
    for (uint32_t j = 0; j < (uint32_t)coder.numInStreams; j++, inIndex++) {
      int32_t pair = folder.BindPairForInStream((int32_t)inIndex);
      if (pair >= 0) {
        inSizes.Add(&folder.unpackSizes[(uint32_t)folder.bindPairs[(uint32_t)pair].outIndex]);
        continue;
      }
      int32_t pack = folder.PackedStreamForInStream((int32_t)inIndex);
      if (pack < 0) ExitWithFailure();
      inSizes.Add(&packSizes[pack]);
    }
    mixer->SetCoderInfo(i, inSizes.Data(), outSizes.Data());
  }

  // 6. The run.
  mixer->Code(packStreams.Data(), 0, numPackStreams, &outStream, 0, 1);

  HeapRelease(readers);
}
