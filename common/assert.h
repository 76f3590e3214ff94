// LV_ASSERT: checks an invariant of the code in debug, sanitizer and fuzz
// builds (LV_ASSERTIONS defined, CMakeLists.txt) and costs nothing in the
// shipped stub, where the condition is compiled but never evaluated.
//
// For what the code itself guarantees (a position inside a buffer it
// sized, counts it computed), never for what comes from the archive or the
// system: those are faults of the input and end the run through
// ExitWithFailure in every build. A broken invariant shows the file, line
// and condition (a message box, or stderr natively) and stops the process
// at once, without the failure routine's clean-up, so that a debugger or a
// fuzzer sees it where it happened.
#pragma once

#define LV_ASSERT_TEXT(x) #x
#define LV_ASSERT_LINE(x) LV_ASSERT_TEXT(x)

#ifdef LV_ASSERTIONS
#include "platform/platform.h"

[[noreturn]] inline void AssertionFailed(const char* what) {
  plat::ShowMessage(0, what, "Assertion failed", plat::MessageIconError);
  __builtin_trap();
}
#define LV_ASSERT(condition) \
  ((condition) ? (void)0 : AssertionFailed(__FILE__ ":" LV_ASSERT_LINE(__LINE__) ": " #condition))
#else
#define LV_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
