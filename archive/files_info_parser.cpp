// The FilesInfo record and its merge with the item streams.
#include "archive/archive_input.h"
#include "common/failure.h"

namespace {

// Reads one time property for every item into the FileItem fields that
// field and definedField point to.
void ReadTimes(ArchiveInput& input, const Vector<ByteBuffer>* dataList, Vector<FileItem>& files,
               uint64_t FileItem::*field, bool FileItem::*definedField) {
  Vector<bool> defined;
  input.ReadDefinedFlags(files.Size(), defined);
  ExternalDataScope scope;
  scope.Enter(input, dataList);
  for (uint32_t i = 0; i < files.Size(); i++) {
    FileItem& item = files[i];
    item.*definedField = defined[i];
    if (defined[i]) item.*field = input.ReadUInt64();
  }
}

}  // namespace

void ArchiveInput::ParseFilesInfo(const Vector<ByteBuffer>* dataList, const SubStreamsInfo& streams,
                                  Vector<FileItem>& files) {
  const Vector<uint32_t>& streamSizes = streams.streamSizes;
  uint64_t numFiles = ReadEncodedNumber();
  // Items cost no header bytes of their own: each one either takes an item
  // stream or needs a bit of the EmptyStream property. A count beyond that
  // cannot be met and is refused before the items are made.
  if (numFiles > streamSizes.Size() + (uint64_t)Remaining() * 8) ExitWithFailure();
  uint32_t n = (uint32_t)numFiles;
  files.Clear();
  files.Resize(n, FileItem());

  Vector<bool> emptyStream;
  Vector<bool> emptyFile;
  Vector<bool> anti;
  emptyStream.Resize(n, false);
  uint32_t numEmptyStreams = 0;
  bool emptyStreamSeen = false;
  Vector<uint16_t> name;

  for (;;) {
    uint8_t id = ReadByte();
    if (id == IdEnd) break;
    uint32_t size = ReadNumber32();
    switch (id) {
      case IdEmptyStream: {
        // A second one would add to the count behind the first.
        if (emptyStreamSeen) ExitWithFailure();
        emptyStreamSeen = true;
        ReadBitFlags(n, emptyStream);
        for (uint32_t i = 0; i < n; i++)
          if (emptyStream[i]) numEmptyStreams++;
        emptyFile.Resize(numEmptyStreams, false);
        anti.Resize(numEmptyStreams, false);
        break;
      }
      case IdEmptyFile:
      case IdAnti:
        // Their flags count the empty-stream items, unknown before it.
        if (!emptyStreamSeen) ExitWithFailure();
        ReadBitFlags(numEmptyStreams, id == IdEmptyFile ? emptyFile : anti);
        break;
      case IdNames: {
        ExternalDataScope scope;
        scope.Enter(*this, dataList);
        for (uint32_t i = 0; i < n; i++) {
          name.Clear();
          for (;;) {
            uint16_t c = ReadWideChar();
            if (c == 0) break;
            name.Add(c);
          }
          files[i].name = WideString(name.Data(), name.Size());
        }
        break;
      }
      case IdCreationTime:
        ReadTimes(*this, dataList, files, &FileItem::creationTime, &FileItem::creationTimeDefined);
        break;
      case IdLastAccessTime:
        ReadTimes(*this, dataList, files, &FileItem::lastAccessTime, &FileItem::lastAccessTimeDefined);
        break;
      case IdLastWriteTime:
        ReadTimes(*this, dataList, files, &FileItem::lastWriteTime, &FileItem::lastWriteTimeDefined);
        break;
      case IdAttributes: {
        Vector<bool> defined;
        ReadDefinedFlags(n, defined);
        ExternalDataScope scope;
        scope.Enter(*this, dataList);
        for (uint32_t i = 0; i < n; i++) {
          files[i].attributesDefined = defined[i];
          if (defined[i]) files[i].attributes = ReadUInt32();
        }
        break;
      }
      default:
        if (size > Remaining()) ExitWithFailure();
        currentReader->pos += size;
        break;
    }
  }

  uint32_t emptyIndex = 0;
  uint32_t streamIndex = 0;
  for (uint32_t i = 0; i < n; i++) {
    FileItem& item = files[i];
    if (emptyStream[i]) {
      item.isDirectory = !emptyFile[emptyIndex];
      item.isAnti = anti[emptyIndex];
      item.size = 0;
      item.crcDefined = false;
      emptyIndex++;
      continue;
    }
    if (streamIndex >= streamSizes.Size()) ExitWithFailure();  // more items with data than item streams
    item.isDirectory = false;
    item.size = streamSizes[streamIndex];
    item.crc = streams.streamCrcs[streamIndex];
    item.crcDefined = streams.streamCrcDefined[streamIndex];
    streamIndex++;
  }
}
