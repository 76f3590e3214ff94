// Item paths.
#include "extract/item_path.h"

void SplitItemPath(const WideString& path, Vector<WideString>& parts) {
  uint32_t length = path.Length();
  if (length == 0) return;
  const uint16_t* units = path.Units();
  uint32_t partStart = 0;
  for (uint32_t i = 0; i <= length; i++) {
    if (i == length || units[i] == '\\' || units[i] == '/') {
      parts.Add(WideString(units + partStart, i - partStart));
      partStart = i + 1;
    }
  }
}

namespace {
bool IsRefusedUnit(uint16_t c) {
  if (c < 0x20) return true;
  switch (c) {
    case ':':
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
  }
  return false;
}
}  // namespace

bool IsContainedItemPath(const Vector<WideString>& parts) {
  if (parts.IsEmpty() || parts[0].Length() == 0) return false;
  for (uint32_t p = 0; p < parts.Size(); p++) {
    const WideString& part = parts[p];
    const uint16_t* units = part.Units();
    uint32_t length = part.Length();
    if (length == 2 && units[0] == '.' && units[1] == '.') return false;
    for (uint32_t i = 0; i < length; i++)
      if (IsRefusedUnit(units[i])) return false;
  }
  return true;
}
