// CRC-32 for host code: the writer, the packer, the tests and the fuzz
// targets. It comes from liblzma, apart from the stub's own table, so that
// the stub's CRC and the writer's check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The CRC-32 of data; with previous, the CRC of what came before followed
// by data (0 is the CRC of no bytes), so a long run can be taken in parts.
uint32_t HostCrc32(const uint8_t* data, size_t size, uint32_t previous = 0);
inline uint32_t HostCrc32(const std::vector<uint8_t>& data) { return HostCrc32(data.data(), data.size()); }
