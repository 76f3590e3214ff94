// The failure routine (preliminary: the run sequence completes it).
#include "common/failure.h"
#include "platform/platform.h"

namespace {
FailureHook failureHook = 0;
}

FailureHook SetFailureHook(FailureHook hook) {
  FailureHook previous = failureHook;
  failureHook = hook;
  return previous;
}

void ExitWithFailure() {
  if (failureHook) failureHook();
  plat::ExitProcess(1);
}
