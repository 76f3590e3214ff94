// The failure routine: the failure box, the run's clean-up, exit code 1.
#include "common/failure.h"
#include "platform/platform.h"
#include "sfx/run_state.h"

RunState runState;

namespace {

// Set while the routine runs: a fault met during the clean-up ends the
// process at once instead of starting the routine over.
bool failing = false;

#ifndef _WIN32
FailureHook failureHook = 0;
#endif

}  // namespace

#ifndef _WIN32
FailureHook SetFailureHook(FailureHook hook) {
  FailureHook previous = failureHook;
  failureHook = hook;
  return previous;
}
#endif

void ExitWithFailure() {
#ifndef _WIN32
  if (failureHook) failureHook();
#endif
  if (!failing) {
    failing = true;
    plat::ShowMessage(runState.mainWindow, "Unpacking failed\nFile corrupted or problems with temporary directory",
                      "Error of Unpacking", plat::MessageIconError);
    if (runState.cleanUp) runState.cleanUp();
  }
  plat::ExitProcess(1);
}
