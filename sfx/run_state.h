// The process-wide state of one run of the stub.
//
// The run sequence owns and fills it; the clean-up it installs in the
// failure routine (sfx/exit_with_failure.h) works from it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct RunState {
  // The temporary directory of this run, or the folder of an extract-only
  // run; empty until one is made.
  char tempDirectory[plat::MaxPath];
  // The current directory before the run changed it.
  char savedCurrentDirectory[plat::MaxPath];
  // The progress window: the owner of the failure box; 0 while none.
  uintptr_t mainWindow;
  // True only while tempDirectory names a directory that this run made
  // (or, with keepDirectory, an empty one that it fills).
  bool tempDirectoryMade;
  // An extract-only run into a folder that was there already: a failure
  // removes what was unpacked into it, not the folder.
  bool keepDirectory;
};

extern RunState runState;
