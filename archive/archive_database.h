// ArchiveDatabase: the parsed archive (main streams info, items) and the
// indices that extraction works from.
//
// Filled by ArchiveInput::ParseHeader, indexed by BuildIndices; read by the
// item properties and the extraction engine. An item has data exactly when
// it is not a directory and its size is not 0.
#pragma once

#include <stdint.h>

#include "archive/file_item.h"
#include "common/vector.h"
#include "decoder/folder.h"

struct ArchiveDatabase {
  Vector<uint32_t> packSizes;
  Vector<bool> packCrcDefined;
  Vector<uint32_t> packCrcs;
  Vector<Folder> folders;
  Vector<uint32_t> unpackStreamCounts;
  Vector<FileItem> files;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint64_t archiveStartPosition = 0;
  uint64_t dataStartPosition = 0;
  uint64_t mainPackPosition = 0;
  uint64_t additionalPackPosition = 0;
  // Derived indices, rebuilt by BuildIndices.
  Vector<uint32_t> packStreamOffsets;      // per pack stream: distance from mainPackPosition
  Vector<uint32_t> folderFirstPackStream;  // per folder: index in packSizes
  Vector<uint32_t> folderFirstFile;        // per folder that received items
  Vector<int32_t> fileFolder;              // per item: its folder or -1

  // Empties the first six lists.
  void Clear();
  // Fills the derived lists; an item with data after every folder has
  // received its items ends the run.
  void BuildIndices();
  // Image position of folder f's k-th pack stream (low 32 bits).
  uint32_t PackStreamPosition(uint32_t folderIndex, uint32_t k) const;
  // Sum of the folder's pack stream sizes.
  uint32_t FolderPackedSize(uint32_t folderIndex) const;
};
