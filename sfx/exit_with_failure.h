// The run sequence's part of the failure routine (common/failure.h).
//
// The run sequence installs it when it starts: the window that owns the
// failure box while it is shown, and the run's clean-up, which the routine
// calls once after the box.
#pragma once

#include <stdint.h>

// ownerWindow points to the run's window handle (0 while none) and is read
// when a failure happens; cleanUp may be null.
void InstallFailureCleanUp(const uintptr_t* ownerWindow, void (*cleanUp)());
