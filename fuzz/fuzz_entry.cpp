// The fuzzer's entry for one target, chosen when the program is built
// (LV_FUZZ_TARGET is the entry function's name).
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LV_FUZZ_TARGET(data, size);
  return 0;
}
