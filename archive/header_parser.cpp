// The top level of the header block and its additional streams.
#include "archive/archive_input.h"
#include "archive/fixed_buffer_out_stream.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "decoder/folder_decoder.h"

namespace {
// What the additional streams may hold together once decoded. They carry
// the header's own records (the folder list, names, times, attributes),
// which for some hundred thousand items stay far below this; a tiny header
// cannot make the stub decode and keep more than this.
const uint64_t MaxAdditionalStreamsSize = 64u << 20;
}  // namespace

void ArchiveInput::ParseHeader(ArchiveDatabase& database) {
  uint8_t id = ReadByte();
  if (id == IdArchiveProperties) ExitWithFailure();

  Vector<ByteBuffer> dataList;
  StreamsInfo main;

  if (id == IdAdditionalStreams) {
    StreamsInfo additional;
    ParseStreamsInfo(0, additional);
    database.additionalPackPosition = additional.pack.packPosition + database.dataStartPosition;
    DecodeAdditionalStreams((uint32_t)database.additionalPackPosition, additional.pack.packSizes, additional.folders,
                            dataList);
    id = ReadByte();
  }

  if (id == IdMainStreams) {
    ParseStreamsInfo(&dataList, main);
    database.mainPackPosition = main.pack.packPosition + database.dataStartPosition;
    database.packSizes.Swap(main.pack.packSizes);
    database.packCrcDefined.Swap(main.pack.packCrcDefined);
    database.packCrcs.Swap(main.pack.packCrcs);
    database.folders.Swap(main.folders);
    database.unpackStreamCounts.Swap(main.subStreams.unpackStreamCounts);
    id = ReadByte();
  }

  database.files.Clear();
  if (id == IdEnd) return;
  if (id != IdFilesInfo) ExitWithFailure();
  ParseFilesInfo(&dataList, main.subStreams, database.files);
}

void ArchiveInput::DecodeAdditionalStreams(uint32_t packPosition, const Vector<uint32_t>& packSizes,
                                           const Vector<Folder>& folders, Vector<ByteBuffer>& dataList) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < folders.Size(); i++) total += folders.Data()[i].UnpackSize();
  if (total > MaxAdditionalStreamsSize) ExitWithFailure();

  FolderDecoder decoder;
  uint32_t position = packPosition;
  uint32_t packIndex = 0;
  // The buffers must not move once a reader may point into them.
  dataList.Reserve(folders.Size());
  for (uint32_t i = 0; i < folders.Size(); i++) {
    const Folder& folder = folders.Data()[i];
    uint32_t numPackStreams = folder.packedStreams.Size();
    // The decoder reads the folder's pack sizes through a plain pointer.
    if (numPackStreams > packSizes.Size() - packIndex) ExitWithFailure();

    ByteBuffer& buffer = dataList.Add(ByteBuffer());
    uint32_t size = folder.UnpackSize();
    buffer.SetCapacity(size);
    FixedBufferOutStream out(buffer.Data(), size);
    decoder.Decode(stream, position, packSizes.Data() + packIndex, folder, &out);
    if (out.Written() != size) ExitWithFailure();
    if (folder.unpackCrcDefined && CalculateCrc(buffer.Data(), size) != folder.unpackCrc) ExitWithFailure();

    for (uint32_t k = 0; k < numPackStreams; k++, packIndex++) {
      uint32_t next = position + packSizes[packIndex];
      if (next < position) ExitWithFailure();
      position = next;
    }
  }
}
