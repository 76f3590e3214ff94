// The ids by which an archive names the two coding methods the stub
// decodes; the coder registry of the folder decoder selects by them, and
// the writer and packer write them.
#pragma once

#include <stdint.h>

inline constexpr uint8_t LzmaMethodId[] = {0x03, 0x01, 0x01};
inline constexpr uint8_t Bcj2MethodId[] = {0x03, 0x03, 0x01, 0x1B};
const uint32_t LzmaMethodIdSize = sizeof(LzmaMethodId);
const uint32_t Bcj2MethodIdSize = sizeof(Bcj2MethodId);
