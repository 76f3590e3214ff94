// CreateDirectoryPath.
#include "extract/directory_path.h"

#include <string.h>

#include "common/heap.h"
#include "common/narrow_string.h"
#include "platform/platform.h"

namespace {
// Both separators count: Win32 takes either, and the POSIX layer's paths
// mix the host's slashes with the backslashes added here. Both are single
// bytes of the 8-bit form, which no other character's bytes can be.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// path is a copy of the first length bytes of original, which it cuts at
// its separators on the way up and mends from original on the way down.
bool MakeDirectories(const char* original, char* path, uint32_t length) {
  if (length > 1 && IsSeparator(path[length - 1])) {
    if (length == 3 && path[1] == ':') return true;
    path[--length] = 0;
  }
  uint32_t end = length;
  while (!plat::CreateDirectory(path) && plat::GetLastError() != plat::ErrorAlreadyExists) {
    int32_t separator = (int32_t)end - 1;
    while (separator >= 0 && !IsSeparator(path[separator])) separator--;
    // Nothing above a root or a drive can be made.
    if (separator <= 0 || path[separator - 1] == ':') return false;
    end = (uint32_t)separator;
    path[end] = 0;
  }
  // Every separator behind end is cut now: each ends a directory to make.
  while (end < length) {
    path[end] = original[end];
    end++;
    while (end < length && path[end] != 0) end++;
    if (!plat::CreateDirectory(path)) return false;
  }
  return true;
}
}  // namespace

bool CreateDirectoryPath(const char* narrowPath) {
  uint32_t length = NarrowLength(narrowPath);
  char* path = static_cast<char*>(HeapAllocate((uint64_t)length + 1));
  memcpy(path, narrowPath, (size_t)length + 1);
  bool made = MakeDirectories(narrowPath, path, length);
  HeapRelease(path);
  return made;
}
