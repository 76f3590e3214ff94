// CreateDirectoryPath.
#include "extract/directory_path.h"

#include "common/wide_string.h"
#include "platform/platform.h"

bool CreateDirectoryPath(const char* narrowPath) {
  WideString path = WideString::FromNarrow(narrowPath);
  int32_t last = path.ReverseFind('\\');
  if (last > 0 && (uint32_t)last == path.Length() - 1) {
    if (path.Length() == 3 && path.CharAt(1) == ':') return true;
    path.Delete((uint32_t)last, 1);
  }
  WideString full = path;
  uint32_t position = path.Length();
  while (!plat::CreateDirectory(path.ToNarrow()) && plat::GetLastError() != plat::ErrorAlreadyExists) {
    int32_t separator = path.ReverseFind('\\');
    // Nothing above a root or a drive can be made.
    if (separator <= 0 || path.CharAt((uint32_t)separator - 1) == ':') return false;
    position = (uint32_t)separator;
    path = path.Left(position);
  }
  while (position < full.Length()) {
    int32_t next = full.Find('\\', position + 1);
    position = next < 0 ? full.Length() : (uint32_t)next;
    if (!plat::CreateDirectory(full.Left(position).ToNarrow())) return false;
  }
  return true;
}
