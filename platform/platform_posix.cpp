// The platform layer over POSIX (preliminary: heap and exit only).
#include "platform/platform.h"

#include <stdlib.h>
#include <unistd.h>

namespace plat {

void* Allocate(size_t size) { return malloc(size ? size : 1); }
void Release(void* block) { free(block); }
void ExitProcess(uint32_t code) { _exit((int)code); }

}  // namespace plat
