// The stub's own copy of the archive signature.
#include "archive/archive_signature.h"

#include <string.h>

// Zero until start-up fills it, so that it takes no initialised data in the
// image. The signature is put together from two numbers, whose bytes lie
// apart in the code, so that the correct form never lands in the image.
uint8_t ArchiveSignature[ArchiveSignatureSize];

void ArchiveSignatureInit() {
  const uint32_t head = (uint32_t)ArchiveSignatureBytes[0] | (uint32_t)ArchiveSignatureBytes[1] << 8 |
                        (uint32_t)ArchiveSignatureBytes[2] << 16 | (uint32_t)ArchiveSignatureBytes[3] << 24;
  const uint16_t tail = (uint16_t)(ArchiveSignatureBytes[4] | ArchiveSignatureBytes[5] << 8);
  memcpy(ArchiveSignature, &head, 4);
  memcpy(ArchiveSignature + 4, &tail, 2);
}
