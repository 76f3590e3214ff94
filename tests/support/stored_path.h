// An item's stored name as the native stub's file system sees it, for the
// fuzz targets and the hostile tests that check what an extraction made.
#pragma once

#include <string>

#include "common/wide_string.h"
#include "tools/lvpack/lvpack_tree.h"

// UTF-8, with every separator a backslash.
inline std::string Utf8Path(const WideString& name) {
  std::string path = lvpack::EncodeUtf8(std::u16string(reinterpret_cast<const char16_t*>(name.Units()), name.Length()));
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}
