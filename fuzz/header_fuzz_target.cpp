// The header parser alone. Input: a 4-byte little-endian offset h, then
// the archive as it follows its start header (pack streams, then the
// header block from offset h to the end; first byte the Header id). Pack
// positions count from the first byte after the offset, so additional
// streams decode as in a real archive. No start header and no CRC over the
// block: every byte reaches the record parsers.
//
// Rules: the parser ends only through the failure routine; what it
// accepts is a consistent database (one stream count per folder, one
// folder index per item, items with data inside folders, the per-folder
// lists that the indices promise) and the parse releases everything.
#include "archive/archive_database.h"
#include "archive/archive_input.h"
#include "common/failure.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace {

void CheckConsistent(const ArchiveDatabase& db) {
  FUZZ_RULE(db.unpackStreamCounts.Size() == db.folders.Size(), "one stream count per folder");
  FUZZ_RULE(db.packCrcDefined.Size() == db.packSizes.Size() && db.packCrcs.Size() == db.packSizes.Size(),
            "one CRC entry per pack stream");
  FUZZ_RULE(db.fileFolder.Size() == db.files.Size(), "one folder index per item");
  uint64_t streams = 0;
  for (uint32_t f = 0; f < db.folders.Size(); f++) {
    const Folder& folder = db.folders[f];
    uint64_t outputs = 0;
    for (uint32_t c = 0; c < folder.coders.Size(); c++) outputs += (uint32_t)folder.coders[c].numOutStreams;
    FUZZ_RULE(folder.unpackSizes.Size() == outputs, "one unpack size per coder output");
    streams += db.unpackStreamCounts[f];
  }
  uint64_t withData = 0;
  for (uint32_t i = 0; i < db.files.Size(); i++) {
    const FileItem& item = db.files[i];
    if (item.isDirectory || item.size == 0) continue;
    withData++;
    FUZZ_RULE(db.fileFolder[i] >= 0 && (uint32_t)db.fileFolder[i] < db.folders.Size(),
              "an item with data lies in a folder");
  }
  FUZZ_RULE(withData <= streams, "no more items with data than item streams");
}

struct HeaderRun {
  const uint8_t* data;
  size_t size;

  void operator()() {
    if (size < 4 || size > 0xFFFFFFFFu) ExitWithFailure();
    uint32_t offset = data[0] | (data[1] << 8) | (data[2] << 16) | ((uint32_t)data[3] << 24);
    const uint8_t* image = data + 4;
    uint32_t imageSize = (uint32_t)size - 4;
    if (offset > imageSize) ExitWithFailure();
    FuzzImageStream stream(image, imageSize);
    ArchiveInput input;
    input.stream = &stream;
    input.endPosition = imageSize;
    ArchiveDatabase database;
    database.dataStartPosition = 0;
    input.PushReader(image + offset, imageSize - offset);
    if (input.ReadByte() != IdHeader) ExitWithFailure();
    input.ParseHeader(database);
    input.PopReader();
    database.BuildIndices();
    CheckConsistent(database);
  }
};

}  // namespace

FuzzOutcome FuzzHeader(const uint8_t* data, size_t size) {
  HeaderRun run{data, size};
  return RunGuarded(run);
}
