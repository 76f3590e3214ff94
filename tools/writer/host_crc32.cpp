// HostCrc32 over liblzma's CRC-32.
#include "tools/writer/host_crc32.h"

#include <lzma.h>

uint32_t HostCrc32(const uint8_t* data, size_t size, uint32_t previous) { return lzma_crc32(data, size, previous); }
