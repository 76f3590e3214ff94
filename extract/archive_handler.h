// ArchiveHandler: the opened archive in the stub's image.
//
// Open reads the whole header (ending the run on any fault); GetProperty
// answers item properties; Extract and ExtractAll (extraction_planner.cpp)
// unpack items through an ExtractCallback. The handler joins the archive
// reader (archive/) and the extraction engine, so it lives above both.
#pragma once

#include <stdint.h>

#include "archive/archive_database.h"
#include "archive/property_value.h"
#include "common/streams.h"

class ExtractCallback;

// Item property ids of GetProperty.
struct ItemPropertyId {
  enum : uint32_t {
    Path = 3,                  // VT_BSTR, backslashes for slashes
    IsDirectory = 6,           // VT_BOOL
    Size = 7,                  // VT_UI8
    PackedSize = 8,            // VT_UI4, on the first item of a folder, else 0
    Attributes = 9,            // VT_UI4 or VT_EMPTY
    CreationTime = 10,         // VT_FILETIME or VT_EMPTY
    LastAccessTime = 11,       // VT_FILETIME or VT_EMPTY
    LastWriteTime = 12,        // VT_FILETIME or VT_EMPTY
    Crc = 19,                  // VT_UI4 or VT_EMPTY
    IsAnti = 21,               // VT_BOOL
    PackStreamSize = 0x10000,  // + k, k 0 to 4: VT_UI4, on the first item of a folder, else 0
  };
};

class ArchiveHandler {
 public:
  ArchiveHandler() : stream(0) {}

  // Opens the archive in stream, which must stand at the image's start;
  // maxStartPosition limits the signature scan (null: no limit).
  // openCallback is accepted and not used. Returns only on success: every
  // fault of the image or the header ends the run. A second Open starts
  // afresh.
  virtual void Open(InStream* stream, const uint32_t* maxStartPosition, void* openCallback);
  // Stores the value of item index's property into value (clearing what it
  // held first); ids it does not know give VT_EMPTY. index must be below
  // the number of items (a larger one ends the run). Returns 0.
  virtual uint32_t GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value);
  // Extracts (testMode 0) or tests the listed items; returns when all runs
  // are done. A null list stands for the items 0 to numItems - 1. An index
  // at or above the number of items ends the run.
  virtual void Extract(const uint32_t* indices, uint32_t numItems, int32_t testMode, ExtractCallback* callback);
  virtual void ExtractAll(int32_t testMode, ExtractCallback* callback);

  InStream* stream;  // the image; null until Open has finished
  ArchiveDatabase database;
};
