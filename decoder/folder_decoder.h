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
#include "decoder/folder.h"

class FolderDecoder {
 public:
  FolderDecoder();
  ~FolderDecoder();
  // Decodes folder, whose pack streams lie back to back in inStream from
  // startPosition on with sizes packSizes[0], packSizes[1], ... (one per
  // entry of folder.packedStreams), and writes the folder's final output to
  // outStream. Returns only when every coder has run to its end.
  void Decode(InStream* inStream, uint32_t startPosition, const uint32_t* packSizes,
              const Folder& folder, SequentialOutStream* outStream);

 private:
  struct Chain;
  Chain* chain;
};
