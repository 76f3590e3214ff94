// Branch and loop hints for the decoders' hot loops.
//
// The codecs mark the rare paths (buffer refills, faults, window limits) so
// that the compiler lays the common path out straight, and ask for the
// short fixed-length tree walks to be unrolled, which gives every step its
// own branch (and its own prediction). Builds for size, and files built
// with LV_NO_UNROLL, keep the loops; other compilers than GCC and Clang
// simply lose the hints.
#pragma once

#if defined(__GNUC__)
#define LV_LIKELY(x) __builtin_expect(!!(x), 1)
#define LV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define LV_NOINLINE __attribute__((noinline))
#define LV_FORCE_INLINE inline __attribute__((always_inline))
#if defined(__OPTIMIZE_SIZE__) || defined(LV_NO_UNROLL)
#define LV_UNROLL(n)
#else
#define LV_UNROLL_PRAGMA(text) _Pragma(#text)
#define LV_UNROLL(n) LV_UNROLL_PRAGMA(GCC unroll n)
#endif
#else
#define LV_UNROLL(n)
#define LV_LIKELY(x) (x)
#define LV_UNLIKELY(x) (x)
#define LV_NOINLINE
#define LV_FORCE_INLINE inline
#endif
