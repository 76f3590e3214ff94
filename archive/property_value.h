// PropertyValue: the tagged value through which item properties travel
// from the archive handler to the extract callback.
//
// It carries the type tags and value layouts of an OLE automation VARIANT
// (the tags below), but is our own on every build, so the stub needs no
// automation library. The value owns its string: Clear releases it, and
// Detach hands it to another value. Values are not copied.
#pragma once

#include <stdint.h>

#include "decoder/record_packing.h"
#include "platform/platform.h"

enum PropertyType : uint16_t {
  VT_EMPTY = 0,      // the item has no such property
  VT_BSTR = 8,       // zero-terminated UTF-16 string, owned by the value
  VT_ERROR = 10,     // an error code (ErrorOutOfMemory)
  VT_BOOL = 11,      // -1 true, 0 false
  VT_UI4 = 19,       // unsigned 32-bit
  VT_UI8 = 21,       // unsigned 64-bit
  VT_FILETIME = 64,  // Windows FILETIME
};

const uint32_t ErrorOutOfMemory = 0x8007000Eu;

LV_BEGIN_PACKED_RECORDS
class PropertyValue {
 public:
  PropertyValue() : vt(VT_EMPTY) { value.ui8 = 0; }
  ~PropertyValue() { Clear(); }
  PropertyValue(const PropertyValue&) = delete;
  PropertyValue& operator=(const PropertyValue&) = delete;

  // Each setter releases what the value held before.
  void SetBool(bool b);
  void SetUInt32(uint32_t v);
  void SetUInt64(uint64_t v);
  void SetFileTime(uint64_t fileTime);
  // Copies a zero-terminated string (null gives an empty string). A copy
  // that cannot be allocated ends the run.
  void SetString(const uint16_t* text);
  // Releases an owned string and leaves VT_EMPTY. Returns 0.
  uint32_t Clear();
  // Clears target, moves this value into it and leaves this one VT_EMPTY.
  void Detach(PropertyValue* target);

  uint16_t Type() const { return vt; }
  // The value as the tag says; reading another type's accessor gives
  // whatever those bytes hold, never a fault.
  bool BoolValue() const { return value.boolean != 0; }
  uint32_t UInt32Value() const { return value.ui4; }
  uint64_t UInt64Value() const { return value.ui8; }
  plat::FileTime FileTimeValue() const { return value.fileTime; }
  uint32_t ErrorValue() const { return value.error; }
  // The string of a VT_BSTR value, else null.
  const uint16_t* StringValue() const { return vt == VT_BSTR ? value.string : 0; }

 private:
  // Keeps a value of this type as it is, or clears it and takes the type.
  void SetType(uint16_t type);

  uint16_t vt;
  union {
    int16_t boolean;
    uint32_t ui4;
    uint64_t ui8;
    plat::FileTime fileTime;
    uint32_t error;
    uint16_t* string;
  } value;
};
LV_END_PACKED_RECORDS
