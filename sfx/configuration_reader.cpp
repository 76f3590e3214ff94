// Reading the installer configuration from the image.
#include "sfx/configuration_reader.h"

#include <string.h>

#include "archive/archive_signature.h"
#include "archive/format.h"
#include "common/failure.h"
#include "common/file_objects.h"
#include "common/heap.h"

namespace {

const uint32_t WindowSize = ArchiveScanWindowSize;
const uint32_t CarryOver = ArchiveSignatureSize - 1;

bool IsSignature(const uint8_t* p) { return memcmp(p, ArchiveSignature, ArchiveSignatureSize) == 0; }

// The position of the first signature at or before FarthestArchiveStart,
// reading only bytes the file has; false when there is none.
bool FindSignature(InFile& image, uint32_t imageSize, uint32_t* found) {
  uint8_t* window = static_cast<uint8_t*>(HeapAllocate(WindowSize));
  uint32_t base = 0, held = 0, read = 0;
  bool result = false;
  while (read < imageSize && base <= FarthestArchiveStart) {
    uint32_t want = WindowSize - held;
    if (want > imageSize - read) want = imageSize - read;
    image.Read(window + held, want);
    read += want;
    held += want;
    // Every position with six bytes behind it; the last five wait for the
    // next block unless the image ends here.
    uint32_t candidates = held >= ArchiveSignatureSize ? held - CarryOver : 0;
    for (uint32_t i = 0; i < candidates && base + i <= FarthestArchiveStart; i++) {
      if (IsSignature(window + i)) {
        *found = base + i;
        result = true;
        break;
      }
    }
    if (result) break;
    memmove(window, window + candidates, held - candidates);
    base += candidates;
    held -= candidates;
  }
  HeapRelease(window);
  return result;
}

}  // namespace

bool ReadInstallerConfiguration(const char* imagePath, InstallerConfiguration& configuration) {
  InFile image;
  if (!image.Open(imagePath)) return false;
  uint32_t imageSize = 0, signature = 0, at = 0;
  bool present = false;
  if (image.Seek(0, plat::SeekEnd, &imageSize) && image.Seek(0, plat::SeekBegin, &at) &&
      FindSignature(image, imageSize, &signature) && signature >= ConfigurationTrailerSize) {
    uint8_t trailer[ConfigurationTrailerSize];
    uint32_t trailerAt = signature - ConfigurationTrailerSize;
    image.Seek((int32_t)trailerAt, plat::SeekBegin, &at);
    image.Read(trailer, ConfigurationTrailerSize);
    uint32_t recordsSize = 0;
    ConfigurationTrailerState state = ReadConfigurationTrailer(trailer, trailerAt, &recordsSize);
    if (state == TrailerDamaged) ExitWithFailure();
    if (state == TrailerPresent) {
      uint32_t blockSize = recordsSize + ConfigurationTrailerSize;
      // Kept for the whole run: the configuration's texts point into it.
      uint8_t* block = static_cast<uint8_t*>(HeapAllocate(blockSize));
      image.Seek((int32_t)(signature - blockSize), plat::SeekBegin, &at);
      image.Read(block, blockSize);
      if (!ParseInstallerConfiguration(block, blockSize, configuration)) ExitWithFailure();
      present = true;
    }
  }
  return present;  // the image closes on the way out
}
