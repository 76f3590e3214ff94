// The extraction planner, and the handler's two extraction operations.
#include "extract/extraction_planner.h"

#include "common/failure.h"
#include "decoder/folder_decoder.h"
#include "extract/archive_handler.h"
#include "extract/folder_out_stream.h"

void BuildExtractPlan(const ArchiveDatabase& database, const uint32_t* indices, uint32_t numItems,
                      Vector<ExtractRun>& plan) {
  for (uint32_t n = 0; n < numItems; n++) {
    uint32_t i = indices ? indices[n] : n;
    if (i >= database.files.Size()) ExitWithFailure();
    int32_t f = database.fileFolder[i];
    if (f < 0) {
      ExtractRun& run = plan.Add(ExtractRun());
      run.fileIndex = (int32_t)i;
      run.extractFlags.Add(true);
      continue;
    }
    if (plan.IsEmpty() || plan.Back().folderIndex != f) plan.Add(ExtractRun()).folderIndex = f;
    Vector<bool>& flags = plan.Back().extractFlags;
    // i lies in folder f's range, which starts at its first item.
    uint32_t place = i - database.folderFirstFile[(uint32_t)f];
    while (flags.Size() <= place) flags.Add(flags.Size() == place);
  }
}

void ArchiveHandler::Extract(const uint32_t* indices, uint32_t numItems, int32_t testMode, ExtractCallback* callback) {
  if (numItems == 0) return;
  Vector<ExtractRun> plan;
  BuildExtractPlan(database, indices, numItems, plan);
  FolderDecoder decoder;
  for (uint32_t r = 0; r < plan.Size(); r++) {
    const ExtractRun& run = plan.Data()[r];
    FolderOutStream out;
    uint32_t start = run.fileIndex >= 0 ? (uint32_t)run.fileIndex : database.folderFirstFile[(uint32_t)run.folderIndex];
    out.Init(&database, start, &run.extractFlags, callback, testMode != 0);
    if (run.folderIndex >= 0) {
      uint32_t f = (uint32_t)run.folderIndex;
      const Folder& folder = database.folders[f];
      // The decoder reads one size per pack stream from this entry on.
      uint32_t first = database.folderFirstPackStream[f];
      if (folder.packedStreams.Size() > database.packSizes.Size() - first) ExitWithFailure();
      decoder.Decode(stream, database.PackStreamPosition(f, 0), &database.packSizes[first], folder, &out);
    }
    out.VerifyFinished();
  }
}

void ArchiveHandler::ExtractAll(int32_t testMode, ExtractCallback* callback) {
  // No list of 0 to n - 1 is built: a null list stands for it.
  Extract(0, database.files.Size(), testMode, callback);
}
