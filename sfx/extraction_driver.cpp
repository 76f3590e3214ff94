// PLACEHOLDER: to be replaced by the real extraction driver. It opens the
// image as the real one will and then ends the run, since the archive
// machinery is not joined to the run yet.
#include "sfx/extraction_driver.h"

#include "common/failure.h"
#include "common/file_streams.h"

void ExtractArchive(const char* imagePath, const char* directory) {
  (void)directory;
  InFileStream* image = new InFileStream;
  if (!image->Open(imagePath)) ExitWithFailure();
  ExitWithFailure();  // no archive support yet
}
