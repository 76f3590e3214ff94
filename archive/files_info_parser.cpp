// The FilesInfo record and its merge with the item streams.
#include "archive/archive_input.h"
#include "common/failure.h"

namespace {

// Reads one property of every item that has it: a time (into field64)
// or, where field32 is given, the attributes; definedField tells which
// items have it.
void ReadItemValues(ArchiveInput& input, const Vector<ByteBuffer>* dataList, Vector<FileItem>& files,
                    bool FileItem::*definedField, uint64_t FileItem::*field64, uint32_t FileItem::*field32) {
  Vector<bool> defined;
  input.ReadDefinedFlags(files.Size(), defined);
  ExternalDataScope scope;
  scope.Enter(input, dataList);
  for (uint32_t i = 0; i < files.Size(); i++) {
    FileItem& item = files.Data()[i];
    item.*definedField = defined.Data()[i];
    if (!defined.Data()[i]) continue;
    if (field32)
      item.*field32 = input.ReadUInt32();
    else
      item.*field64 = input.ReadUInt64();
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
          if (emptyStream.Data()[i]) numEmptyStreams++;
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
          files.Data()[i].name.SetText(name.Data(), name.Size());
        }
        break;
      }
      case IdCreationTime:
        ReadItemValues(*this, dataList, files, &FileItem::creationTimeDefined, &FileItem::creationTime, nullptr);
        break;
      case IdLastAccessTime:
        ReadItemValues(*this, dataList, files, &FileItem::lastAccessTimeDefined, &FileItem::lastAccessTime, nullptr);
        break;
      case IdLastWriteTime:
        ReadItemValues(*this, dataList, files, &FileItem::lastWriteTimeDefined, &FileItem::lastWriteTime, nullptr);
        break;
      case IdAttributes:
        ReadItemValues(*this, dataList, files, &FileItem::attributesDefined, nullptr, &FileItem::attributes);
        break;
      default:
        if (size > Remaining()) ExitWithFailure();
        currentReader->pos += size;
        break;
    }
  }

  uint32_t emptyIndex = 0;
  uint32_t streamIndex = 0;
  for (uint32_t i = 0; i < n; i++) {
    FileItem& item = files.Data()[i];
    if (emptyStream.Data()[i]) {
      item.isDirectory = !emptyFile.Data()[emptyIndex];
      item.isAnti = anti.Data()[emptyIndex];
      item.size = 0;
      item.crcDefined = false;
      emptyIndex++;
      continue;
    }
    if (streamIndex >= streamSizes.Size()) ExitWithFailure();  // more items with data than item streams
    item.isDirectory = false;
    item.size = streamSizes.Data()[streamIndex];
    item.crc = streams.streamCrcs.Data()[streamIndex];
    item.crcDefined = streams.streamCrcDefined.Data()[streamIndex];
    streamIndex++;
  }
}
