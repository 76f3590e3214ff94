// Branch hints for the decoders' hot loops.
//
// The codecs mark the rare paths (buffer refills, faults, window limits) so
// that the compiler lays the common path out straight; other builds than
// GCC and Clang simply lose the hint.
#pragma once

#if defined(__GNUC__)
#define LV_LIKELY(x) __builtin_expect(!!(x), 1)
#define LV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define LV_NOINLINE __attribute__((noinline))
#define LV_FORCE_INLINE inline __attribute__((always_inline))
#else
#define LV_LIKELY(x) (x)
#define LV_UNLIKELY(x) (x)
#define LV_NOINLINE
#define LV_FORCE_INLINE inline
#endif
