// FolderDecoder: turns one folder into its output.
//
// Reads the folder's pack streams from the image, selects coders by method
// id (LZMA 03 01 01 for simple coders, BCJ2 03 03 01 1B for the others),
// binds them by the folder's bind pairs and runs them in folder order. The
// coder chain is kept and serves again for the next folder of the same
// structure. Every fault ends the run through ExitWithFailure.
#pragma once

#include <stdint.h>

#include "common/streams.h"
#include "common/vector.h"
#include "decoder/bind_info.h"
#include "decoder/folder.h"

class CoderMixer;
class LzmaDecoder;
class Bcj2Decoder;

class FolderDecoder {
 public:
  FolderDecoder();
  ~FolderDecoder();
  // Decodes folder, whose pack streams lie back to back in inStream from
  // startPosition on with sizes packSizes[0], packSizes[1], ... (one per
  // entry of folder.packedStreams), and writes the folder's final output to
  // outStream. Returns only when every coder has run to its end. Ends the
  // run for a coder whose method id does not fit its kind (03 01 01 for one
  // input and one output, 03 03 01 1B for any other), a coder input that is
  // neither bound nor fed by a pack stream, pack streams that reach beyond
  // 4 GiB, and every fault of the mixer, the coders and the image stream.
  void Decode(InStream* inStream, uint32_t startPosition, const uint32_t* packSizes, const Folder& folder,
              SequentialOutStream* outStream);

 private:
  void BuildChain(const Folder& folder, const BindInfo& newBindInfo);
  void ReleaseChain();

  // The chain serves again for the next folder whose binding, method ids
  // and pack-stream inputs equal those it was built for.
  bool chainReady;
  BindInfo bindInfo;
  Vector<MethodId> methodIds;
  CoderMixer* mixer;
  Vector<LzmaDecoder*> lzmaDecoders;  // one per simple coder, in coder order
  Vector<Bcj2Decoder*> bcj2Decoders;  // one per other coder, in coder order
};
