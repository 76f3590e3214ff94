// The BCJ2 folder of the archive writer: the BCJ2 streams, each coded
// with LZMA, in the four-coder layout the stub decodes.
#include "tools/writer/bcj2_folder.h"

#include <algorithm>
#include <iterator>

#include "archive/format.h"
#include "tools/encode/bcj2_encoder.h"

void AddBcj2Layout(RawFolder& folder) {
  RawCoder bcj2;
  bcj2.methodId.assign(std::begin(Bcj2MethodId), std::end(Bcj2MethodId));
  bcj2.numInStreams = Bcj2InStreams;
  folder.coders.push_back(bcj2);
  folder.bindPairs.clear();
  for (const auto& pair : Bcj2FolderBindPairs) folder.bindPairs.push_back({pair[0], pair[1]});
  folder.packedStreams.assign(std::begin(Bcj2FolderPackedStreams), std::end(Bcj2FolderPackedStreams));
}

RawFolder Bcj2Folder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& mainOptions,
                     const std::optional<LzmaEncoderOptions>& sideOptions) {
  Bcj2Streams streams = Bcj2Encode(unpacked);
  // Each coder's window in the stub takes its dictionary: a side stream
  // gets a dictionary just large enough for itself rather than the main
  // stream's.
  auto sideFor = [&](const std::vector<uint8_t>& stream) {
    if (sideOptions) return *sideOptions;
    LzmaEncoderOptions side = mainOptions;
    side.lc = 0;
    side.lp = 2;
    uint32_t dictionary = 4096;
    while (dictionary < stream.size() && dictionary < (64u << 20)) dictionary <<= 1;
    if (mainOptions.dictionarySize && *mainOptions.dictionarySize < dictionary)
      dictionary = std::max<uint32_t>(*mainOptions.dictionarySize, 4096);
    side.dictionarySize = dictionary;
    return side;
  };
  LzmaEncoded jump = LzmaEncode(streams.jump, sideFor(streams.jump));
  LzmaEncoded call = LzmaEncode(streams.call, sideFor(streams.call));
  LzmaEncoded main = LzmaEncode(streams.main, mainOptions);

  RawFolder folder;
  for (const LzmaEncoded* coded : {&jump, &call, &main})
    folder.coders.push_back(LzmaCoder(coded->properties.data(), coded->properties.size()));
  AddBcj2Layout(folder);
  folder.unpackSizes = {streams.jump.size(), streams.call.size(), streams.main.size(), unpacked.size()};
  folder.packStreams = {std::move(main.data), std::move(streams.rangeCoded), std::move(call.data),
                        std::move(jump.data)};
  return folder;
}
