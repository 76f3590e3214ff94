// The failure routine: the failure box, the run's clean-up, exit code 1.
#include "sfx/exit_with_failure.h"

#include "common/failure.h"
#include "platform/platform.h"

namespace {

// What the run sequence installed; nothing before a run starts.
const uintptr_t* ownerWindow = 0;
void (*runCleanUp)() = 0;

// Set while the routine runs: a fault met during the clean-up ends the
// process at once instead of starting the routine over.
bool failing = false;

#ifndef _WIN32
FailureHook failureHook = 0;
#endif

}  // namespace

void InstallFailureCleanUp(const uintptr_t* window, void (*cleanUp)()) {
  ownerWindow = window;
  runCleanUp = cleanUp;
}

#ifndef _WIN32
FailureHook SetFailureHook(FailureHook hook) {
  FailureHook previous = failureHook;
  failureHook = hook;
  return previous;
}
#endif

#ifndef _WIN32
void ExitIfInterrupted() {
  uint32_t signalNumber = plat::CaughtInterrupt();
  if (!signalNumber || failing) return;
  failing = true;
  if (runCleanUp) runCleanUp();
  plat::ExitProcess(128 + signalNumber);
}
#endif

void ExitWithFailure() {
#ifndef _WIN32
  if (failureHook) failureHook();
#endif
  if (!failing) {
    failing = true;
    plat::ShowMessage(ownerWindow ? *ownerWindow : 0,
                      "Unpacking failed\nFile corrupted or problems with temporary directory", "Error of Unpacking",
                      plat::MessageIconError);
    if (runCleanUp) runCleanUp();
  }
  plat::ExitProcess(1);
}
