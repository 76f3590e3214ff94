// Item paths.
#include "extract/item_path.h"

// Cuts a stored path at separators and decides whether its parts may be joined to a directory.
// Both IsContainedItemPath overloads pass each part to IsContainedPart, which relies on
// IsAliasPart and IsRefusedUnit; one walks a split list, the other the path's own units. The two
// must agree on every non-empty path, so a new rule for parts belongs in the shared helper.
bool IsItemPathSeparator(uint16_t c) { return c == '\\' || c == '/'; }

void SplitItemPath(const WideString& path, Vector<WideString>& parts) {
  uint32_t length = path.Length();
  if (length == 0) return;
  const uint16_t* units = path.Units();
  uint32_t partStart = 0;
  // The extra pass at i == length closes the last part, and testing it first keeps units[length]
  // from being read.
  for (uint32_t i = 0; i <= length; i++) {
    if (i == length || IsItemPathSeparator(units[i])) {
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
  // Only units is folded, so name must be given in lower case.
  uint32_t i = 0;
  for (; i < length && name[i]; i++)
    if (LowerAscii(units[i]) != (uint8_t)name[i]) return false;
  return i == length && name[i] == 0;
}

bool IsDeviceDigit(uint16_t c) { return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }
}  // namespace

namespace {
bool IsAliasPart(const uint16_t* units, uint32_t length) {
  // The empty case must leave before units[length - 1] is read, and "." before the trailing-dot
  // test refuses it.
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
  // A stem of exactly 4 makes units[3] readable: "com1.txt" matches, while "com10" has a stem of 5
  // and does not.
  return stem == 4 && (EqualsFolded(units, 3, "com") || EqualsFolded(units, 3, "lpt")) && IsDeviceDigit(units[3]);
}

// A part that may stand anywhere but first: no "..", no alias, no refused
// unit.
bool IsContainedPart(const uint16_t* units, uint32_t length) {
  if (length == 2 && units[0] == '.' && units[1] == '.') return false;
  if (IsAliasPart(units, length)) return false;
  for (uint32_t i = 0; i < length; i++)
    if (IsRefusedUnit(units[i])) return false;
  return true;
}
}  // namespace

bool IsWindowsAliasPart(const WideString& part) { return IsAliasPart(part.Units(), part.Length()); }

bool IsContainedItemPath(const Vector<WideString>& parts) {
  if (parts.IsEmpty() || parts.Data()[0].Length() == 0) return false;
  for (uint32_t p = 0; p < parts.Size(); p++)
    if (!IsContainedPart(parts.Data()[p].Units(), parts.Data()[p].Length())) return false;
  return true;
}

bool IsContainedItemPath(const WideString& path) {
  const uint16_t* units = path.Units();
  uint32_t length = path.Length();
  // A leading separator corresponds to an empty first part in the split form.
  if (length == 0 || IsItemPathSeparator(units[0])) return false;
  for (uint32_t start = 0, i = 0; i <= length; i++) {
    if (i < length && !IsItemPathSeparator(units[i])) continue;
    if (!IsContainedPart(units + start, i - start)) return false;
    start = i + 1;
  }
  return true;
}
