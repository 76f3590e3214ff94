// The two streams that touch the file system: InFileStream, through which
// the stub reads its own image, and OutFileStream, through which each
// extracted file is written.
//
// Neither reports an error that anybody acts on: a short or failed read, a
// failed seek, a bad origin or a failed write ends the run. Only Open and
// Create report failure, to callers that handle it. Both live until the
// process ends: the image's handle is closed by CloseAllHandles, each
// output file by the extraction callback once its item is written (and by
// CloseAllHandles when the run fails first).
#pragma once

#include <stdint.h>

#include "common/file_objects.h"
#include "common/streams.h"

class InFileStream : public InStream {
 public:
  // Opens an existing file for reading; returns whether it opened.
  bool Open(const char* name);
  // Exactly size bytes or the end of the run.
  bool Read(void* data, uint32_t size) override;
  // No partial reads: delivers all size bytes through Read or ends the run;
  // returns size.
  uint32_t ReadPart(void* data, uint32_t size) override;
  // origin 3 or more, or a failed seek, ends the run.
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override;

  InFile file;
};

class OutFileStream : public SequentialOutStream {
 public:
  // Creates or replaces name for writing; returns whether it opened (an
  // existing read-only file makes it fail).
  bool Create(const char* name);
  // Creates name only where nothing is there yet; returns whether it opened.
  bool CreateNew(const char* name);
  // A failed write ends the run; a short one reports its count.
  bool Write(const void* data, uint32_t size, uint32_t* processed) override;

  OutFile file;
};
