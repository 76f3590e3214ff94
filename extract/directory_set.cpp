// DirectorySet.
#include "extract/directory_set.h"

#include <string.h>

#include "common/heap.h"

namespace {
const uint32_t FirstSlotCount = 64;

uint32_t HashOf(const uint16_t* path, uint32_t length) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < length; i++) hash = (hash ^ path[i]) * 16777619u;
  return hash;
}
}  // namespace

DirectorySet::DirectorySet() : slots(0), slotCount(0) {}

DirectorySet::~DirectorySet() {
  if (slots) HeapRelease(slots);
}

uint32_t DirectorySet::Slot(const uint16_t* path, uint32_t length) const {
  uint32_t mask = slotCount - 1;
  // Starts at the hash's slot and steps on, wrapping at the end; the search ends because Add keeps
  // at least half the slots empty.
  for (uint32_t s = HashOf(path, length) & mask;; s = (s + 1) & mask) {
    uint32_t entry = slots[s];
    if (entry == 0) return s;
    // The halving drops the made bit: entries 6 and 7 both give index 2.
    const WideString& known = paths.Data()[entry / 2 - 1];
    if (known.Length() == length && memcmp(known.Units(), path, (size_t)length * 2) == 0) return s;
  }
}

bool DirectorySet::Contains(const uint16_t* path, uint32_t length, bool* made) const {
  if (!slots) return false;
  uint32_t entry = slots[Slot(path, length)];
  *made = (entry & 1) != 0;
  return entry != 0;
}

void DirectorySet::Add(const uint16_t* path, uint32_t length, bool made) {
  // Checked before Slot, which needs a table: 0 slots become 64, and the 33rd path (32 * 2 + 2 =
  // 66) makes them 256.
  if (paths.Size() * 2 + 2 > slotCount) {
    // Grown to four times the paths and filled again.
    uint32_t* old = slots;
    uint32_t oldCount = slotCount;
    slotCount = slotCount ? slotCount * 4 : FirstSlotCount;
    slots = static_cast<uint32_t*>(HeapAllocate((uint64_t)slotCount * 4));
    memset(slots, 0, (size_t)slotCount * 4);
    for (uint32_t s = 0; s < oldCount; s++) {
      uint32_t entry = old[s];
      if (!entry) continue;
      const WideString& known = paths.Data()[entry / 2 - 1];
      // Slot already probes the new table here; the entry moves whole, since indices in paths do
      // not change.
      slots[Slot(known.Units(), known.Length())] = entry;
    }
    if (old) HeapRelease(old);
  }
  uint32_t s = Slot(path, length);
  if (slots[s] == 0) {
    paths.Add(WideString(path, length));
    slots[s] = paths.Size() * 2;
  }
  slots[s] = (slots[s] & ~1u) | (made ? 1u : 0u);
}

void DirectorySet::Clear() {
  paths.Clear();
  // The entries index paths, so they must go with it; the table keeps its size.
  if (slots) memset(slots, 0, (size_t)slotCount * 4);
}
