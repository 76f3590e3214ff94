// An archive handler whose answer for one item property is replaced: a
// value of a type the extract callback does not take, or none at all.
// Built without RTTI like the handler it derives from.
#pragma once

#include <stdint.h>

#include "archive/property_value.h"
#include "extract/archive_handler.h"

class ReplacingHandler : public ArchiveHandler {
 public:
  ReplacingHandler(uint32_t id, void (*answer)(PropertyValue&)) : id(id), answer(answer) {}
  uint32_t GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value) override;

 private:
  uint32_t id;
  void (*answer)(PropertyValue&);  // sets the replacement; leaving it VT_EMPTY gives none
};
