// Archive writer items for tests, with their stored time and attributes.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/writer/archive_writer.h"

// item with its last-write time and attributes set (either may stay unset).
inline WriterItem WithTime(WriterItem item, std::optional<uint64_t> lastWriteTime, std::optional<uint32_t> attributes) {
  item.lastWriteTime = lastWriteTime;
  item.attributes = attributes;
  return item;
}
