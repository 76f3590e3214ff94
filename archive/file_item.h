// FileItem: one item of the archive (a file, a directory or an anti item)
// with its name, times, attributes, size and CRC, as the files info and the
// substreams info of the header give them.
#pragma once

#include <stdint.h>

#include "common/wide_string.h"
#include "decoder/record_packing.h"

LV_BEGIN_PACKED_RECORDS
struct FileItem {
  FileItem()
      : isDirectory(false),
        isAnti(false),
        creationTime(0),
        lastWriteTime(0),
        lastAccessTime(0),
        attributes(0),
        size(0),
        crcDefined(false),
        crc(0),
        attributesDefined(false),
        creationTimeDefined(false),
        lastWriteTimeDefined(false),
        lastAccessTimeDefined(false) {}

  bool isDirectory;
  bool isAnti;              // extracting it removes the file or directory of that name
  uint64_t creationTime;    // Windows FILETIME
  uint64_t lastWriteTime;   // Windows FILETIME
  uint64_t lastAccessTime;  // Windows FILETIME
  uint32_t attributes;      // Windows file attributes
  uint64_t size;            // 0 for an item without data; high half always 0
  bool crcDefined;
  uint32_t crc;
  WideString name;  // as stored (slashes are turned into backslashes on the way out)
  bool attributesDefined;
  bool creationTimeDefined;
  bool lastWriteTimeDefined;
  bool lastAccessTimeDefined;
};
LV_END_PACKED_RECORDS
