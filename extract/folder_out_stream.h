// FolderOutStream: cuts the decoded output of one folder into its items.
//
// The planner makes one per extract run and has the folder decoded into
// it. For every entry of the run, in order, it asks the ExtractCallback
// for the item's stream, passes the item's bytes on through a CrcOutStream,
// and reports Ok or CrcError once the item's last byte has passed. Items
// without data (anti items, directories, size 0) are finished in their turn
// without bytes and always end with Ok. How the decoder splits its output
// among Write calls does not change what the callback sees.
#pragma once

#include <stdint.h>

#include "archive/archive_database.h"
#include "common/streams.h"
#include "common/vector.h"
#include "extract/crc_out_stream.h"
#include "extract/extract_callback.h"

class FolderOutStream : public SequentialOutStream {
 public:
  FolderOutStream()
      : database(0),
        extractFlags(0),
        startIndex(0),
        currentIndex(0),
        callback(0),
        testMode(false),
        itemStarted(false),
        itemBytesWritten(0) {}

  // Entry j of extractFlags stands for item startIndex + j (true: requested).
  // Finishes the leading entries whose items have no data at once. Nothing
  // is copied: database, extractFlags and callback must outlive the stream.
  // An entry naming no item ends the run.
  void Init(const ArchiveDatabase* database, uint32_t startIndex, const Vector<bool>* extractFlags,
            ExtractCallback* callback, bool testMode);
  // Always accepts all size bytes (*processed = size); bytes after the
  // run's last entry are dropped. An item stream that accepts nothing ends
  // the run, as do the callback's own faults.
  bool Write(const void* data, uint32_t size, uint32_t* processed) override;
  // Ends the run when the folder's data ended before every entry was
  // finished.
  void VerifyFinished() const;

 private:
  void StartItem();
  void FinishItem(OperationResult result);
  void FlushEmptyItems();
  const FileItem& CurrentItem() const { return database->files[startIndex + currentIndex]; }
  bool HasData(const FileItem& item) const;

  CrcOutStream crcStream;
  const ArchiveDatabase* database;
  const Vector<bool>* extractFlags;
  uint32_t startIndex;
  uint32_t currentIndex;  // entries finished so far
  ExtractCallback* callback;
  bool testMode;
  bool itemStarted;
  uint32_t itemBytesWritten;
};
