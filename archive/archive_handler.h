// ArchiveHandler: the opened archive in the stub's image.
//
// Open reads the whole header (ending the run on any fault); GetProperty
// answers item properties; Extract and ExtractAll (defined with the
// extraction engine) unpack items through an ExtractCallback.
#pragma once

#include <stdint.h>

#include "archive/archive_database.h"
#include "archive/property_value.h"
#include "common/streams.h"

class ExtractCallback;

class ArchiveHandler {
 public:
  ArchiveHandler() : stream(0) {}

  // Opens the archive in stream; maxStartPosition limits the signature scan
  // (null: no limit). openCallback is accepted and not used. Returns only
  // on success.
  virtual void Open(InStream* stream, const uint32_t* maxStartPosition, void* openCallback);
  // Stores the value of item index's property into value (clearing what it
  // held). Returns 0.
  virtual uint32_t GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value);
  // Extracts (testMode 0) or tests the listed items; returns when all runs
  // are done. An index at or above the number of items ends the run.
  virtual void Extract(const uint32_t* indices, uint32_t numItems, int32_t testMode,
                       ExtractCallback* callback);
  virtual void ExtractAll(int32_t testMode, ExtractCallback* callback);

  InStream* stream;  // the image; null until Open has finished
  ArchiveDatabase database;
};
