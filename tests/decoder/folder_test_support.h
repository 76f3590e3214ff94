// Folder records and images from the writer's raw folders, for the folder
// decoder tests.
#pragma once

#include <string.h>

#include <vector>

#include "decoder/folder.h"
#include "tools/writer/archive_writer.h"

namespace foldertest {

// Turns the writer's raw folders into folder records for the decoder and lays their pack streams
// end to end in one image. Successive Place calls can share an image: start is its size before the
// folder's own streams, which then follow in packSizes order.
struct PlacedFolder {
  Folder folder;
  std::vector<uint32_t> packSizes;
  uint32_t start = 0;
};

inline MethodId MakeMethodId(const std::vector<uint8_t>& bytes) {
  MethodId id{};
  id.idSize = static_cast<uint32_t>(bytes.size());
  // An overlong ID is cut to the size of id.id, while idSize keeps the full length.
  if (!bytes.empty()) memcpy(id.id, bytes.data(), bytes.size() < sizeof id.id ? bytes.size() : sizeof id.id);
  return id;
}

// The record for raw, whose pack streams are appended to image.
inline PlacedFolder Place(const RawFolder& raw, std::vector<uint8_t>& image) {
  PlacedFolder p;
  p.start = static_cast<uint32_t>(image.size());
  for (const RawCoder& rc : raw.coders) {
    CoderInfo coder;
    coder.methodId = MakeMethodId(rc.methodId);
    coder.numInStreams = rc.numInStreams;
    coder.numOutStreams = rc.numOutStreams;
    coder.properties.SetCapacity(static_cast<uint32_t>(rc.properties.size()));
    if (!rc.properties.empty()) memcpy(coder.properties.Data(), rc.properties.data(), rc.properties.size());
    p.folder.coders.Add(coder);
  }
  for (const RawBindPair& b : raw.bindPairs) p.folder.bindPairs.Add(BindPair{b.inIndex, b.outIndex});
  for (uint64_t n : raw.packedStreams) p.folder.packedStreams.Add(n);
  for (uint64_t s : raw.unpackSizes) p.folder.unpackSizes.Add(static_cast<uint32_t>(s));
  for (const std::vector<uint8_t>& s : raw.packStreams) {
    image.insert(image.end(), s.begin(), s.end());
    // With 100 bytes already in the image, streams of 5 and 7 bytes give start 100 and packSizes
    // {5, 7}, and leave 112 bytes.
    p.packSizes.push_back(static_cast<uint32_t>(s.size()));
  }
  return p;
}

}  // namespace foldertest
