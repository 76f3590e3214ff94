// The registry of open file handles, which also drives the progress bar.
#include "common/handle_registry.h"

#include <new>

#include "common/vector.h"

namespace {

// Placed in static storage by HandleRegistryInit and never destroyed: the
// stub has no run-time support for destructors of static objects.
alignas(Vector<plat::Handle>) unsigned char registryStorage[sizeof(Vector<plat::Handle>)];
Vector<plat::Handle>* handles = 0;
uint32_t opened = 0;  // registrations since the start: what the bar counts
uint32_t progressRange = 0;

#ifndef _WIN32
ProgressObserver progressObserver = 0;
#endif

Vector<plat::Handle>& Handles() {
  if (!handles) HandleRegistryInit();
  return *handles;
}

}  // namespace

void HandleRegistryInit() {
  if (handles)
    handles->Clear();
  else
    handles = new (registryStorage) Vector<plat::Handle>();
  opened = 0;
  progressRange = 0;
}

void RegisterHandle(plat::Handle handle) {
  Vector<plat::Handle>& list = Handles();
  list.Add(handle);
  uint32_t count = ++opened;
  if (count > progressRange) {
    progressRange = 2 * count;
    uint32_t bound = progressRange & 0xFFFF;
    plat::ProgressSetRange(bound);
#ifndef _WIN32
    if (progressObserver) progressObserver(true, bound);
#endif
  }
  plat::ProgressSetPosition(count - 1);
#ifndef _WIN32
  if (progressObserver) progressObserver(false, count - 1);
#endif
}

void UnregisterHandle(plat::Handle handle) {
  Vector<plat::Handle>& list = Handles();
  for (uint32_t i = 0; i < list.Size(); i++) {
    if (list.Data()[i] == handle) {
      list.Delete(i);
      return;
    }
  }
}

void CloseAllHandles() {
  Vector<plat::Handle>& list = Handles();
  for (uint32_t i = 0; i < list.Size(); i++) plat::CloseHandle(list.Data()[i]);
}

uint32_t RegisteredHandleCount() { return Handles().Size(); }

plat::Handle RegisteredHandle(uint32_t index) { return Handles()[index]; }

#ifndef _WIN32
void SetProgressObserver(ProgressObserver observer) { progressObserver = observer; }
#endif
