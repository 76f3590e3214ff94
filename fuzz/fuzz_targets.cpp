// The table of fuzz targets by name.
#include "fuzz/fuzz_targets.h"

#include <string.h>

// Searches linearly for an exact, case-sensitive match; a new target can be found by name only
// once it has a row in this table.
FuzzEntry FindFuzzTarget(const char* name) {
  static const struct {
    const char* name;
    FuzzEntry entry;
  } targets[] = {
      {"archive", FuzzArchive}, {"header", FuzzHeader},
      {"lzma", FuzzLzma},       {"bcj2", FuzzBcj2},
      {"folder", FuzzFolder},   {"roundtrip", FuzzRoundtrip},
      {"extract", FuzzExtract}, {"configuration", FuzzConfiguration},
  };
  for (const auto& t : targets)
    if (strcmp(t.name, name) == 0) return t.entry;
  return nullptr;
}
