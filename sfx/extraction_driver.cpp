// The extraction driver.
#include "sfx/extraction_driver.h"

#include "archive/format.h"
#include "common/failure.h"
#include "common/file_finder.h"
#include "common/file_streams.h"
#include "common/wide_string.h"
#include "extract/archive_handler.h"
#include "extract/directory_path.h"
#include "extract/disk_extract_callback.h"
#include "platform/platform.h"

namespace {

// The signature scan stops here: an archive is appended to a stub of a few
// kilobytes, never far behind it.
const uint32_t MaxStartPosition = ArchiveScanLimit;
const uint16_t DefaultItemName[] = {'D', 'e', 'f', 'a', 'u', 'l', 't', 0};

// The image stream and the handler live until the process ends; the
// image's handle is closed with every other file by CloseAllHandles.
ArchiveHandler* OpenArchive(const WideString& imagePath) {
  InFileStream* image = new InFileStream;
  if (!image->Open(imagePath.ToNarrow())) ExitWithFailure();
  ArchiveHandler* handler = new ArchiveHandler;
  handler->Open(image, &MaxStartPosition, 0);
  return handler;
}

}  // namespace

void ExtractArchive(const char* imagePath, const char* directory) {
  WideString image = WideString::FromNarrow(imagePath);
  WideString outputDirectory = WideString::FromNarrow(directory);
  // The whole header is read before anything is written.
  ArchiveHandler* handler = OpenArchive(image);
  AddTrailingBackslash(outputDirectory);
  if (!CreateDirectoryPath(outputDirectory.ToNarrow())) ExitWithFailure();
  DiskExtractCallback* callback = new DiskExtractCallback;
  // Items without a stored time get the stub's own.
  plat::FindData entry;
  if (!FindEntry(image.ToNarrow(), entry)) ExitWithFailure();
  callback->Init(handler, outputDirectory, WideString(DefaultItemName), &entry.lastWriteTime, 0);
  handler->ExtractAll(0, callback);
}
