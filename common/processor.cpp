// The processor's extensions, from CPUID leaf 1. Every processor that runs
// the Windows versions the stub declares has the CPUID instruction.
#include "common/processor.h"

#ifdef LV_X86_EXTENSIONS
#include <cpuid.h>

namespace {
// Leaf 1's feature words: ECX in the first, EDX in the second.
void Features(unsigned* ecx, unsigned* edx) {
  unsigned eax, ebx;
  __cpuid(1, eax, ebx, *ecx, *edx);
}
}  // namespace

bool ProcessorHasSse2() {
#if defined(__x86_64__)
  return true;
#else
  unsigned ecx, edx;
  Features(&ecx, &edx);
  return (edx & bit_SSE2) != 0;
#endif
}

bool ProcessorHasCarrylessMultiply() {
  unsigned ecx, edx;
  Features(&ecx, &edx);
  return (ecx & bit_PCLMUL) && (edx & bit_SSE2);
}
#endif
