// ReplacingHandler: the real handler but for one property.
#include "tests/extract/replacing_handler.h"

uint32_t ReplacingHandler::GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value) {
  if (propertyId != id) return ArchiveHandler::GetProperty(index, propertyId, value);
  value->Clear();
  answer(*value);
  return 0;
}
