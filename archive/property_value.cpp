// PropertyValue over the stub's heap.
#include "archive/property_value.h"

#include <string.h>

#include "common/heap.h"

void PropertyValue::SetType(uint16_t type) {
  if (vt == type) return;
  Clear();
  vt = type;
}

void PropertyValue::SetBool(bool b) {
  SetType(VT_BOOL);
  value.boolean = b ? -1 : 0;
}

void PropertyValue::SetUInt32(uint32_t v) {
  SetType(VT_UI4);
  value.ui4 = v;
}

void PropertyValue::SetUInt64(uint64_t v) {
  SetType(VT_UI8);
  value.ui8 = v;
}

void PropertyValue::SetFileTime(uint64_t fileTime) {
  SetType(VT_FILETIME);
  value.fileTime.low = (uint32_t)fileTime;
  value.fileTime.high = (uint32_t)(fileTime >> 32);
}

void PropertyValue::SetString(const uint16_t* text) {
  Clear();
  uint32_t length = 0;
  if (text)
    while (text[length] != 0) length++;
  // HeapAllocate ends the run when it has no memory, so the VT_ERROR form
  // of a failed copy never arises here.
  uint16_t* copy = static_cast<uint16_t*>(HeapAllocate(((uint64_t)length + 1) * 2));
  if (length) memcpy(copy, text, (size_t)length * 2);
  copy[length] = 0;
  vt = VT_BSTR;
  value.string = copy;
}

uint32_t PropertyValue::Clear() {
  if (vt == VT_BSTR) HeapRelease(value.string);
  vt = VT_EMPTY;
  value.ui8 = 0;
  return 0;
}

void PropertyValue::Detach(PropertyValue* target) {
  if (target == this) return;
  target->Clear();
  target->vt = vt;
  target->value = value;
  vt = VT_EMPTY;
  value.ui8 = 0;
}
