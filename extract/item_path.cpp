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
    case '*': return true;
  }
  return false;
}
}  // namespace

namespace {
uint16_t LowerAscii(uint16_t c) { return c >= 'A' && c <= 'Z' ? (uint16_t)(c + 0x20) : c; }

// Whether units[0, length) is name, ASCII letters in any case.
bool EqualsFolded(const uint16_t* units, uint32_t length, const char* name) {
  uint32_t i = 0;
  for (; i < length && name[i]; i++)
    if (LowerAscii(units[i]) != (uint8_t)name[i]) return false;
  return i == length && name[i] == 0;
}

bool IsDeviceDigit(uint16_t c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }
}  // namespace

bool IsWindowsAliasPart(const WideString& part) {
  const uint16_t* units = part.Units();
  uint32_t length = part.Length();
  if (length == 0 || (length == 1 && units[0] == '.')) return false;
  if (units[length - 1] == '.' || units[length - 1] == ' ') return true;
  // The device name is what stands before the first dot, blanks behind it
  // not counted.
  uint32_t stem = 0;
  while (stem < length && units[stem] != '.') stem++;
  while (stem > 0 && units[stem - 1] == ' ') stem--;
  static const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : devices)
    if (EqualsFolded(units, stem, device)) return true;
  return stem == 4 && (EqualsFolded(units, 3, "com") || EqualsFolded(units, 3, "lpt")) && IsDeviceDigit(units[3]);
}

bool IsContainedItemPath(const Vector<WideString>& parts) {
  if (parts.IsEmpty() || parts.Data()[0].Length() == 0) return false;
  for (uint32_t p = 0; p < parts.Size(); p++) {
    const WideString& part = parts.Data()[p];
    const uint16_t* units = part.Units();
    uint32_t length = part.Length();
    if (length == 2 && units[0] == '.' && units[1] == '.') return false;
    if (IsWindowsAliasPart(part)) return false;
    for (uint32_t i = 0; i < length; i++)
      if (IsRefusedUnit(units[i])) return false;
  }
  return true;
}
