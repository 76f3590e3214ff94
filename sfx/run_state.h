// The process-wide state of one run of the stub.
//
// The run sequence fills it; the failure routine reads it to clean up. It
// lives beside the failure routine, which every build links, and reaches
// the run's clean-up through a pointer, so that code built without the run
// sequence (tools, tests of single folders) still links.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct RunState {
  // The temporary directory of this run; empty until one is made.
  char tempDirectory[plat::MaxPath];
  // The current directory before the run changed it.
  char savedCurrentDirectory[plat::MaxPath];
  // The progress window: the owner of the failure box; 0 while none.
  uintptr_t mainWindow;
  // True only while tempDirectory names a directory that this run made.
  bool tempDirectoryMade;
  // The run's part of the failure routine (close files, restore the
  // current directory, remove the temporary directory); null before the
  // run starts.
  void (*cleanUp)();
};

extern RunState runState;
