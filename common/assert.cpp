// The report of a broken invariant (assert.h), in the builds that check them.
#include "common/assert.h"

#ifdef LV_ASSERTIONS

#include "platform/platform.h"

void AssertionFailed(const char* what) {
  plat::ShowMessage(0, what, "Assertion failed", plat::MessageIconError);
  __builtin_trap();
}

#endif
