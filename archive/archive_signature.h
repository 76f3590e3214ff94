// The archive signature that the scan looks for: "Lv" BC AF 27 1C.
//
// The copy in the image is stored with its first byte one higher, so the
// stub's own image never holds the signature; ArchiveSignatureInit (run at
// start-up, before anything scans) writes the correct byte.
#pragma once

#include <stdint.h>

#include "archive/format.h"

extern uint8_t ArchiveSignature[ArchiveSignatureSize];
void ArchiveSignatureInit();
