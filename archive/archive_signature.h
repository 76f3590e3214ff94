// The archive signature that the scan looks for: "Lv" BC AF 27 1C.
//
// The stub's own image never holds the signature: the copy is empty until
// ArchiveSignatureInit (run at start-up, before anything scans) puts it
// together.
#pragma once

#include <stdint.h>

#include "archive/format.h"

extern uint8_t ArchiveSignature[ArchiveSignatureSize];
void ArchiveSignatureInit();
