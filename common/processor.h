// What the processor offers beyond the i686 instructions the stub is built
// for, for the few loops that have a faster form: SSE2 and carry-less
// multiplication (PCLMULQDQ). Asked of the processor on x86-32; x86-64
// always has SSE2. Other processors get the plain loops only.
#pragma once

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define LV_X86_EXTENSIONS 1

bool ProcessorHasSse2();
// PCLMULQDQ together with the SSE2 that its operands need.
bool ProcessorHasCarrylessMultiply();
#endif
