// The one conversion of a folder the writer made (RawFolder) into the
// reader's record (Folder), and a folder placed in an image for the
// decoder: for the folder decoder tests, the fuzz targets and the
// benchmarks.
#pragma once

#include <string.h>

#include <vector>

#include "decoder/folder.h"
#include "tools/writer/archive_writer.h"

namespace foldertest {

struct PlacedFolder {
  Folder folder;
  std::vector<uint32_t> packSizes;
  uint32_t start = 0;
};

inline MethodId MakeMethodId(const std::vector<uint8_t>& bytes) {
  MethodId id{};
  id.idSize = static_cast<uint32_t>(bytes.size());
  if (!bytes.empty()) memcpy(id.id, bytes.data(), bytes.size() < sizeof id.id ? bytes.size() : sizeof id.id);
  return id;
}

// The reader's record of raw: coders, bind pairs, pack streams (derived as
// the reader derives the one of a folder that names none) and unpack sizes.
inline void ToReaderFolder(const RawFolder& raw, Folder& folder) {
  for (const RawCoder& rc : raw.coders) {
    CoderInfo& coder = folder.coders.Add(CoderInfo());
    coder.methodId = MakeMethodId(rc.methodId);
    coder.numInStreams = rc.numInStreams;
    coder.numOutStreams = rc.numOutStreams;
    coder.properties.SetCapacity(static_cast<uint32_t>(rc.properties.size()));
    if (!rc.properties.empty()) memcpy(coder.properties.Data(), rc.properties.data(), rc.properties.size());
  }
  for (const RawBindPair& b : raw.bindPairs) folder.bindPairs.Add(BindPair{b.inIndex, b.outIndex});
  if (raw.packedStreams.empty()) {
    // One pack stream: the first unbound input.
    for (uint32_t i = 0;; i++)
      if (folder.BindPairForInStream(static_cast<int32_t>(i)) < 0) {
        folder.packedStreams.Add(i);
        break;
      }
  } else {
    for (uint64_t n : raw.packedStreams) folder.packedStreams.Add(n);
  }
  for (uint64_t s : raw.unpackSizes) folder.unpackSizes.Add(static_cast<uint32_t>(s));
}

// The record for raw, whose pack streams are appended to image.
inline PlacedFolder Place(const RawFolder& raw, std::vector<uint8_t>& image) {
  PlacedFolder p;
  p.start = static_cast<uint32_t>(image.size());
  ToReaderFolder(raw, p.folder);
  for (const std::vector<uint8_t>& s : raw.packStreams) {
    image.insert(image.end(), s.begin(), s.end());
    p.packSizes.push_back(static_cast<uint32_t>(s.size()));
  }
  return p;
}

}  // namespace foldertest
