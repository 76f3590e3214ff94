// FILETIME values for tests: from Unix time, and a file's modification
// time as the stub and the packer store it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "archive/format.h"

inline uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0) {
  return static_cast<uint64_t>(seconds + UnixEpochFileTimeSeconds) * FileTimeTicksPerSecond + nanoseconds / 100;
}

inline uint64_t FileTimeOf(const struct stat& info) {
  return FileTimeFromUnix(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
}
