// Branch and loop hints for the decoders' hot loops, and whether those
// loops may take their x86 form.
//
// The codecs mark the rare paths (buffer refills, faults, window limits) so
// that the compiler lays the common path out straight, and ask for the
// short fixed-length tree walks to be unrolled, which gives every step its
// own branch (and its own prediction). Builds for size, and files built
// with LV_NO_UNROLL, keep the loops; other compilers than GCC and Clang
// simply lose the hints.
//
// LV_X86_ASM: GCC-style inline assembly for x86-32 or x86-64, in which a
// few decisions of the range decoder are written out; it uses only i686
// instructions (cmov among them).
#pragma once

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define LV_X86_ASM 1
#endif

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
