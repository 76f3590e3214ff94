// ExtractCallback: the output side of extraction, as the engine sees it.
//
// The extraction engine (the planner in ArchiveHandler::Extract and the
// FolderOutStream) knows items only by their index. For each item, in
// order, it calls GetStream, then PrepareOperation, then writes the item's
// bytes (if any) into the stream it got, then SetOperationResult. The stub
// implements this interface with DiskExtractCallback, which writes files
// below the temporary directory; the packer supplies callbacks of its own
// for listing and testing.
#pragma once

#include <stdint.h>

#include "common/streams.h"

// Per-item result that the engine reports.
enum class OperationResult : uint32_t {
  Ok = 0,
  UnsupportedMethod = 1,
  DataError = 2,
  CrcError = 3,
};

// How the engine handles an item.
enum class AskMode : uint32_t {
  AskExtract = 0,  // write the item to disk
  AskTest = 1,     // decode and check it, write nothing
  AskSkip = 2,     // decoded only because a later item of its folder is wanted
};

class ExtractCallback {
 public:
  // Supplies the output stream for item index in *stream, or leaves it null
  // (the caller sets it to null first). The stream must stay valid until
  // SetOperationResult. May end the run.
  virtual void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) = 0;
  // The mode the item is handled in; it can differ from the one given to
  // GetStream (a file that got no stream is skipped).
  virtual void PrepareOperation(AskMode askMode) = 0;
  // The item's result; an implementation may end the run on anything but
  // Ok, and the stub's callback does.
  virtual void SetOperationResult(OperationResult result) = 0;

 protected:
  ~ExtractCallback() {}
};
