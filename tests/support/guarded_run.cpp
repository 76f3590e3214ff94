// The guarded run: heap tracking around the failure trap.
#include "tests/support/guarded_run.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>

#include "tests/support/failure_trap.h"
#include "tests/support/stub_tables.h"

// Present when the AddressSanitizer runtime is linked in; the hooks see
// every malloc and free of the process.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*)) __attribute__((weak));

namespace {

// ---- Heap tracking ----------------------------------------------------------
//
// An open-addressing set of the blocks allocated during a run. The hooks
// run inside malloc and free, so the set lives in pages from mmap and
// never calls the heap itself.

const uintptr_t EmptySlot = 0;
// Marks a removed block. Were the slot made empty instead, a search for a block placed further
// along the same chain would stop too early.
const uintptr_t DeletedSlot = 1;

struct BlockSet {
  uintptr_t* slots = nullptr;
  size_t capacity = 0;  // a power of two
  size_t used = 0;      // live and deleted slots
  size_t live = 0;
};

BlockSet blocks;
bool trackingOn = false;
bool hooksInstalled = false;
pthread_t trackedThread;

// The low four bits are dropped because they are zero in blocks aligned to 16 bytes. The mask
// works as a remainder because capacity is a power of two.
size_t SlotFor(uintptr_t p, size_t capacity) { return (size_t)((p >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1); }

// Fresh anonymous pages read as zero, which is EmptySlot, so a new table needs no filling.
uintptr_t* MapSlots(size_t capacity) {
  void* memory =
      mmap(nullptr, capacity * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    fputs("guarded run: cannot map the block set\n", stderr);
    abort();
  }
  return static_cast<uintptr_t*>(memory);
}

void PlaceInto(uintptr_t* slots, size_t capacity, uintptr_t p) {
  size_t i = SlotFor(p, capacity);
  while (slots[i] > DeletedSlot) i = (i + 1) & (capacity - 1);
  slots[i] = p;
}

// Copies live blocks alone; the deleted marks go, which is why used equals live afterwards.
void Rebuild(size_t capacity) {
  uintptr_t* fresh = MapSlots(capacity);
  for (size_t i = 0; i < blocks.capacity; i++)
    if (blocks.slots[i] > DeletedSlot) PlaceInto(fresh, capacity, blocks.slots[i]);
  if (blocks.slots) munmap(blocks.slots, blocks.capacity * sizeof(uintptr_t));
  blocks.slots = fresh;
  blocks.capacity = capacity;
  blocks.used = blocks.live;
}

void Insert(uintptr_t p) {
  // At least half of the slots stay empty, so that probing ends. The new size depends on live
  // blocks: at 4096 slots with 2048 used, 100 live ones keep the capacity and merely sweep out the
  // marks, while 2048 live ones need more than 8192 and give 16384.
  if ((blocks.used + 1) * 2 > blocks.capacity) {
    size_t capacity = blocks.capacity ? blocks.capacity : 4096;
    while ((blocks.live + 1) * 4 > capacity) capacity *= 2;
    Rebuild(capacity);
  }
  size_t i = SlotFor(p, blocks.capacity);
  while (blocks.slots[i] > DeletedSlot) i = (i + 1) & (blocks.capacity - 1);
  // A reused deleted slot is already counted in used.
  if (blocks.slots[i] == EmptySlot) blocks.used++;
  blocks.slots[i] = p;
  blocks.live++;
}

// A block that was never recorded, such as one from before the run, is passed over when the search
// meets an empty slot.
void Remove(uintptr_t p) {
  if (!blocks.live) return;
  size_t i = SlotFor(p, blocks.capacity);
  while (blocks.slots[i] != EmptySlot) {
    if (blocks.slots[i] == p) {
      blocks.slots[i] = DeletedSlot;
      blocks.live--;
      return;
    }
    i = (i + 1) & (blocks.capacity - 1);
  }
}

void ClearBlocks() {
  // A table grown by one large run is unmapped, so that later runs need not clear it each time; a
  // smaller one is zeroed and kept.
  if (blocks.capacity > 65536) {
    munmap(blocks.slots, blocks.capacity * sizeof(uintptr_t));
    blocks = BlockSet();
  } else if (blocks.slots) {
    memset(blocks.slots, 0, blocks.capacity * sizeof(uintptr_t));
    blocks.used = blocks.live = 0;
  }
}

bool OnTrackedThread() { return pthread_equal(pthread_self(), trackedThread); }

void MallocHook(const volatile void* block, size_t) {
  if (trackingOn && block && OnTrackedThread()) Insert((uintptr_t)block);
}

// Does not ask for trackingOn: a recorded block freed inside an UntrackedScope must leave the set
// too, or it would be freed again at the end of the run.
void FreeHook(const volatile void* block) {
  if (block && blocks.live && OnTrackedThread()) Remove((uintptr_t)block);
}

// Frees what an abandoned run left behind.
void ReleaseTrackedBlocks() {
  size_t count = blocks.live;
  if (!count) return;
  // The addresses are copied out and the set is emptied before the first free. Each free calls
  // FreeHook, which then finds no live blocks and leaves the table alone. The list is mapped, not
  // allocated, to stay off the heap.
  uintptr_t* list = MapSlots(count);
  size_t n = 0;
  for (size_t i = 0; i < blocks.capacity; i++)
    if (blocks.slots[i] > DeletedSlot) list[n++] = blocks.slots[i];
  ClearBlocks();
  for (size_t i = 0; i < n; i++) free(reinterpret_cast<void*>(list[i]));
  munmap(list, count * sizeof(uintptr_t));
}

bool guarded = false;

void InstallHooks() {
  static bool done = false;
  if (done) return;
  done = true;
  // The symbol is weak, so its address is null without the sanitizer runtime, and hooksInstalled
  // stays false.
  if (__sanitizer_install_malloc_and_free_hooks)
    hooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
}

}  // namespace

bool HeapTrackingAvailable() {
  InstallHooks();
  return hooksInstalled;
}

GuardedOutcome RunGuarded(void (*body)(void*), void* context, LeftoverBlocks leftovers) {
  StubTablesInit();
  InstallHooks();
  // There is one block set and one tracked thread, so a nested run would wipe the records of the
  // outer one.
  if (guarded) {
    fputs("guarded run: nested guarded runs\n", stderr);
    abort();
  }
  guarded = true;
  ClearBlocks();
  trackedThread = pthread_self();
  struct Run {
    void (*body)(void*);
    void* context;
  } run = {body, context};
  bool failed = EndsInFailure(
      [](void* r) {
        trackingOn = hooksInstalled;
        static_cast<Run*>(r)->body(static_cast<Run*>(r)->context);
        trackingOn = false;
      },
      &run);
  // Needed after a failure, when the longjmp has skipped the line in the lambda that turns
  // tracking off.
  trackingOn = false;
  guarded = false;
  if (failed || leftovers == LeftoverBlocks::Release) {
    ReleaseTrackedBlocks();
  } else if (blocks.live) {
    fprintf(stderr, "guarded run: a run that succeeded left %zu heap blocks behind\n", blocks.live);
    fputs("guarded run: a successful run must release what it allocated\n", stderr);
    fflush(stderr);
    abort();
  }
  return failed ? GuardedOutcome::Rejected : GuardedOutcome::Accepted;
}

// Keeping the previous state lets scopes nest, and leaves tracking off when a scope is used
// outside a run.
UntrackedScope::UntrackedScope() : previous(trackingOn) { trackingOn = false; }
UntrackedScope::~UntrackedScope() { trackingOn = previous; }

// ---- Global new and delete ------------------------------------------------
//
// The stub's code makes its objects with new; an abandoned run's objects
// are released by ReleaseTrackedBlocks with free, so in these programs new
// takes its blocks from malloc as well.

void* operator new(size_t size) {
  // malloc(0) may return null, which would look like a lack of memory here.
  void* block = malloc(size ? size : 1);
  if (!block) {
    fputs("guarded run: out of memory in new\n", stderr);
    abort();
  }
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
