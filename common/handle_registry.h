// HandleRegistry: every file handle that the file objects hold open, in
// order.
//
// Each registration also moves the progress bar, so the bar counts files
// opened since the start (closed ones included) rather than bytes; and the
// run closes whatever is still open at once with CloseAllHandles, before
// the setup process starts or when it fails. Used by the file objects
// (FileBase) and by the run sequence.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Makes the registry empty (the start-up initializer; tests call it again
// for a fresh registry). Registration before it makes the registry too.
void HandleRegistryInit();
// Appends handle, whatever it is (a failed open registers InvalidHandle),
// then moves the bar by the count of registrations so far: when it passes
// the range, the range becomes twice the count (sent modulo 65,536, the
// bar's 16-bit field); the position becomes count - 1.
void RegisterHandle(plat::Handle handle);
// Removes the first element equal to handle; nothing when there is none.
// The bar stays where it is.
void UnregisterHandle(plat::Handle handle);
// Closes every registered handle, first to last, ignoring the results. The
// list keeps its elements.
void CloseAllHandles();
// Number of registered handles.
uint32_t RegisteredHandleCount();
plat::Handle RegisteredHandle(uint32_t index);

#ifndef _WIN32
// Native builds: an observer of the bar messages the registry sends
// (isRange: the range bound; otherwise the position). Null removes it.
typedef void (*ProgressObserver)(bool isRange, uint32_t value);
void SetProgressObserver(ProgressObserver observer);
#endif
