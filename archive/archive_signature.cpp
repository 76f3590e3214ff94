// The stub's own, altered copy of the archive signature.
#include "archive/archive_signature.h"

// 'L' + 1 until start-up corrects it.
uint8_t ArchiveSignature[ArchiveSignatureSize] = {'L' + 1, 'v', 0xBC, 0xAF, 0x27, 0x1C};

void ArchiveSignatureInit() { ArchiveSignature[0] = 'L'; }
