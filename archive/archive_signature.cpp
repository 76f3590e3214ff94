// The stub's own, altered copy of the archive signature.
#include "archive/archive_signature.h"

// The first byte one higher until start-up corrects it. The initializer is
// folded at compile time, so the correct form never lands in the image.
uint8_t ArchiveSignature[ArchiveSignatureSize] = {
    ArchiveSignatureBytes[0] + 1, ArchiveSignatureBytes[1], ArchiveSignatureBytes[2],
    ArchiveSignatureBytes[3],     ArchiveSignatureBytes[4], ArchiveSignatureBytes[5]};

void ArchiveSignatureInit() { ArchiveSignature[0] = ArchiveSignatureBytes[0]; }
