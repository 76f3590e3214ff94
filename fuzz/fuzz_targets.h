// The entry points of the fuzz targets, one per entry point of the stub's
// input handling. Each runs one input and returns whether the stub's code
// accepted it or ended the run through the failure routine; a broken rule
// aborts the process instead. The fuzzer mains, the replay driver and the
// regression tests (tests/hostile) call these.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "fuzz/fuzz_support.h"

// The archive in an image: Open, then ExtractAll and Extract in test mode.
FuzzOutcome FuzzArchive(const uint8_t* data, size_t size);
// The header block alone (ParseHeader and BuildIndices).
FuzzOutcome FuzzHeader(const uint8_t* data, size_t size);
// The LZMA decoder (raw streams, and round trips of plain data).
FuzzOutcome FuzzLzma(const uint8_t* data, size_t size);
// The BCJ2 decoder (four raw streams, and round trips of plain data).
FuzzOutcome FuzzBcj2(const uint8_t* data, size_t size);
// The folder decoder over folder records (and round trips).
FuzzOutcome FuzzFolder(const uint8_t* data, size_t size);
// The archive in an image extracted to disk by the stub's callback, in a
// sandbox below TMPDIR.
FuzzOutcome FuzzExtract(const uint8_t* data, size_t size);
// Archives the writer makes from a description the input chooses, read
// back by the stub (Rejected only when the writer refuses the description).
FuzzOutcome FuzzRoundtrip(const uint8_t* data, size_t size);

// The installer configuration block and the command-line tail's splitter.
FuzzOutcome FuzzConfiguration(const uint8_t* data, size_t size);

// Looks a target up by name ("archive", "header", "lzma", "bcj2",
// "folder", "roundtrip", "extract", "configuration"); null when there is
// none.
typedef FuzzOutcome (*FuzzEntry)(const uint8_t* data, size_t size);
FuzzEntry FindFuzzTarget(const char* name);
