// Folder record operations.
#include "decoder/folder.h"

#include <string.h>

#include "common/failure.h"

// The size check keeps memcmp inside the id array; a record with a larger idSize equals nothing,
// not even itself.
bool MethodId::operator==(const MethodId& other) const {
  return idSize == other.idSize && idSize <= sizeof(id) && memcmp(id, other.id, idSize) == 0;
}

int32_t Folder::BindPairForInStream(int32_t i) const {
  for (uint32_t k = 0; k < bindPairs.Size(); k++)
    if (bindPairs.Data()[k].inIndex == (uint64_t)(int64_t)i) return (int32_t)k;
  return -1;
}

int32_t Folder::BindPairForOutStream(int32_t i) const {
  for (uint32_t k = 0; k < bindPairs.Size(); k++)
    if (bindPairs.Data()[k].outIndex == (uint64_t)(int64_t)i) return (int32_t)k;
  return -1;
}

int32_t Folder::PackedStreamForInStream(int32_t n) const {
  for (uint32_t k = 0; k < packedStreams.Size(); k++)
    if (packedStreams.Data()[k] == (uint64_t)(int64_t)n) return (int32_t)k;
  return -1;
}

uint32_t Folder::UnpackSize() const {
  if (unpackSizes.IsEmpty()) return 0;
  // Tests i from the last index down to 0, as the decrement follows the comparison. With three
  // outputs of which only number 2 is bound, the size of output 1 is returned.
  for (uint32_t i = unpackSizes.Size(); i-- > 0;)
    if (BindPairForOutStream((int32_t)i) < 0) return unpackSizes.Data()[i];
  ExitWithFailure();
}
