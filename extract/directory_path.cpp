// CreateDirectoryPath.
#include "extract/directory_path.h"

#include "common/wide_string.h"
#include "platform/platform.h"

namespace {
// Both separators count: Win32 takes either, and the POSIX layer's paths
// mix the host's slashes with the backslashes added here.
bool IsSeparator(uint16_t c) { return c == '\\' || c == '/'; }

int32_t LastSeparator(const WideString& path) {
  for (uint32_t i = path.Length(); i > 0; i--)
    if (IsSeparator(path.CharAt(i - 1))) return (int32_t)(i - 1);
  return -1;
}
}  // namespace

bool CreateDirectoryPath(const char* narrowPath) {
  WideString path = WideString::FromNarrow(narrowPath);
  int32_t last = LastSeparator(path);
  if (last > 0 && (uint32_t)last == path.Length() - 1) {
    if (path.Length() == 3 && path.CharAt(1) == ':') return true;
    path.Delete((uint32_t)last, 1);
  }
  WideString full = path;
  uint32_t position = path.Length();
  while (!plat::CreateDirectory(path.ToNarrow()) && plat::GetLastError() != plat::ErrorAlreadyExists) {
    int32_t separator = LastSeparator(path);
    // Nothing above a root or a drive can be made.
    if (separator <= 0 || path.CharAt((uint32_t)separator - 1) == ':') return false;
    position = (uint32_t)separator;
    path = path.Left(position);
  }
  while (position < full.Length()) {
    position++;
    while (position < full.Length() && !IsSeparator(full.CharAt(position))) position++;
    if (!plat::CreateDirectory(full.Left(position).ToNarrow())) return false;
  }
  return true;
}
