// ArchiveDatabase: clearing and the derived indices.
#include "archive/archive_database.h"

#include "common/failure.h"

void ArchiveDatabase::Clear() {
  packSizes.Clear();
  packCrcDefined.Clear();
  packCrcs.Clear();
  folders.Clear();
  unpackStreamCounts.Clear();
  files.Clear();
}

void ArchiveDatabase::BuildIndices() {
  folderFirstPackStream.Clear();
  packStreamOffsets.Clear();
  folderFirstFile.Clear();
  fileFolder.Clear();

  // The folder decoder walks a folder's pack sizes through a plain
  // pointer, so every folder's run must lie inside packSizes.
  uint32_t firstPackStream = 0;
  folderFirstPackStream.Reserve(folders.Size());
  for (uint32_t i = 0; i < folders.Size(); i++) {
    folderFirstPackStream.Add(firstPackStream);
    uint32_t n = folders.Data()[i].packedStreams.Size();
    if (n > packSizes.Size() - firstPackStream) ExitWithFailure();
    firstPackStream += n;
  }

  // Every pack stream must lie below 4 GiB in the image.
  uint32_t offset = 0;
  uint32_t base = (uint32_t)mainPackPosition;
  packStreamOffsets.Reserve(packSizes.Size());
  for (uint32_t i = 0; i < packSizes.Size(); i++) {
    packStreamOffsets.Add(offset);
    uint64_t next = (uint64_t)offset + packSizes.Data()[i];
    if (next + base > 0xFFFFFFFFu) ExitWithFailure();
    offset = (uint32_t)next;
  }

  uint32_t folderIndex = 0;
  uint32_t indexInFolder = 0;
  fileFolder.Reserve(files.Size());
  for (uint32_t i = 0; i < files.Size(); i++) {
    const FileItem& item = files.Data()[i];
    bool hasData = !item.isDirectory && item.size != 0;
    if (!hasData && indexInFolder == 0) {
      fileFolder.Add(-1);
      continue;
    }
    if (indexInFolder == 0) {
      if (folderIndex >= folders.Size()) ExitWithFailure();  // an item with data and no folder left
      folderFirstFile.Add(i);
    }
    fileFolder.Add((int32_t)folderIndex);
    if (!hasData) continue;
    indexInFolder++;
    if (indexInFolder >= unpackStreamCounts[folderIndex]) {
      folderIndex++;
      indexInFolder = 0;
    }
  }
}

uint32_t ArchiveDatabase::PackStreamPosition(uint32_t folderIndex, uint32_t k) const {
  return (uint32_t)mainPackPosition + packStreamOffsets[folderFirstPackStream[folderIndex] + k];
}

uint32_t ArchiveDatabase::FolderPackedSize(uint32_t folderIndex) const {
  uint32_t first = folderFirstPackStream[folderIndex];
  uint32_t n = folders[folderIndex].packedStreams.Size();
  uint32_t size = 0;
  for (uint32_t k = 0; k < n; k++) size += packSizes[first + k];
  return size;
}
