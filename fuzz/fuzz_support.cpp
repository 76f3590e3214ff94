// The failure trap, heap tracking and memory streams of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <pthread.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "common/wide_string.h"
#include "tools/lvpack/lvpack_tree.h"

// Present when the AddressSanitizer runtime is linked in; the hooks see
// every malloc and free of the process.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                           void (*freeHook)(const volatile void*))
    __attribute__((weak));

namespace {

// ---- Heap tracking ----------------------------------------------------------
//
// An open-addressing set of the blocks allocated during a run. The hooks
// run inside malloc and free, so the set lives in pages from mmap and
// never calls the heap itself.

const uintptr_t EmptySlot = 0;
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

size_t SlotFor(uintptr_t p, size_t capacity) { return (size_t)((p >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1); }

uintptr_t* MapSlots(size_t capacity) {
  void* memory = mmap(nullptr, capacity * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    fputs("fuzz: cannot map the block set\n", stderr);
    abort();
  }
  return static_cast<uintptr_t*>(memory);
}

void PlaceInto(uintptr_t* slots, size_t capacity, uintptr_t p) {
  size_t i = SlotFor(p, capacity);
  while (slots[i] > DeletedSlot) i = (i + 1) & (capacity - 1);
  slots[i] = p;
}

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
  if ((blocks.used + 1) * 2 > blocks.capacity) {
    size_t capacity = blocks.capacity ? blocks.capacity : 4096;
    while ((blocks.live + 1) * 4 > capacity) capacity *= 2;
    Rebuild(capacity);
  }
  size_t i = SlotFor(p, blocks.capacity);
  while (blocks.slots[i] > DeletedSlot) i = (i + 1) & (blocks.capacity - 1);
  if (blocks.slots[i] == EmptySlot) blocks.used++;
  blocks.slots[i] = p;
  blocks.live++;
}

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

void FreeHook(const volatile void* block) {
  if (block && blocks.live && OnTrackedThread()) Remove((uintptr_t)block);
}

// Frees what an abandoned run left behind.
void ReleaseTrackedBlocks() {
  size_t count = blocks.live;
  if (!count) return;
  uintptr_t* list = MapSlots(count);
  size_t n = 0;
  for (size_t i = 0; i < blocks.capacity; i++)
    if (blocks.slots[i] > DeletedSlot) list[n++] = blocks.slots[i];
  ClearBlocks();
  for (size_t i = 0; i < n; i++) free(reinterpret_cast<void*>(list[i]));
  munmap(list, count * sizeof(uintptr_t));
}

// ---- The failure trap -------------------------------------------------------

jmp_buf* activeTrap = nullptr;

[[noreturn]] void BackToTarget() {
  jmp_buf* trap = activeTrap;
  if (!trap) {
    fputs("fuzz: ExitWithFailure outside a guarded run\n", stderr);
    abort();
  }
  activeTrap = nullptr;
  longjmp(*trap, 1);
}

}  // namespace

void FuzzInit() {
  static bool done = false;
  if (done) return;
  done = true;
  CrcTableInit();
  LzmaTablesInit();
  ArchiveSignatureInit();
  if (__sanitizer_install_malloc_and_free_hooks)
    hooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;
}

bool HeapTrackingAvailable() { return hooksInstalled; }

FuzzOutcome RunGuarded(void (*body)(void*), void* context, LeftoverBlocks leftovers) {
  FuzzInit();
  jmp_buf trap;
  if (activeTrap) {
    fputs("fuzz: nested guarded runs\n", stderr);
    abort();
  }
  FailureHook previous = SetFailureHook(&BackToTarget);
  ClearBlocks();
  trackedThread = pthread_self();
  // volatile: read after longjmp.
  volatile FuzzOutcome outcome = FuzzOutcome::Accepted;
  if (setjmp(trap) == 0) {
    activeTrap = &trap;
    trackingOn = hooksInstalled;
    body(context);
    trackingOn = false;
    activeTrap = nullptr;
  } else {
    trackingOn = false;
    outcome = FuzzOutcome::Rejected;
  }
  SetFailureHook(previous);
  if (outcome == FuzzOutcome::Rejected || leftovers == LeftoverBlocks::Release) {
    ReleaseTrackedBlocks();
  } else if (blocks.live) {
    fprintf(stderr, "fuzz: a run that succeeded left %zu heap blocks behind\n", blocks.live);
    RuleBroken("a successful run must release what it allocated");
  }
  return outcome;
}

UntrackedScope::UntrackedScope() : previous(trackingOn) { trackingOn = false; }
UntrackedScope::~UntrackedScope() { trackingOn = previous; }

void RuleBroken(const char* what) {
  fprintf(stderr, "fuzz: rule broken: %s\n", what);
  fflush(stderr);
  abort();
}

// ---- Global new and delete ------------------------------------------------
//
// The stub's code makes its objects with new; an abandoned run's objects
// are released by ReleaseTrackedBlocks with free, so in these programs new
// takes its blocks from malloc as well.

void* operator new(size_t size) {
  void* block = malloc(size ? size : 1);
  if (!block) {
    fputs("fuzz: out of memory in new\n", stderr);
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

bool WithCrcsRecomputed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  size_t at = 0;
  for (;; at++) {
    if (size < StartHeaderSize || at > size - StartHeaderSize) return false;
    if (memcmp(data + at, ArchiveSignatureBytes, ArchiveSignatureSize) == 0) break;
  }
  out.assign(data, data + size);
  uint8_t* start = out.data() + at;
  auto get32 = [](const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); };
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
  };
  uint64_t offset = get32(start + StartHeaderNextOffsetOffset), length = get32(start + StartHeaderNextSizeOffset);
  uint64_t header = at + StartHeaderSize + offset;
  if (header <= size && length <= size - header)
    put32(start + StartHeaderNextCrcOffset, HostCrc32(out.data() + header, (size_t)length));
  put32(start + StartHeaderCrcOffset, HostCrc32(start + StartHeaderNextOffsetOffset, StartHeaderCrcCoveredSize));
  return memcmp(out.data(), data, size) != 0;
}

// ---- FuzzReader ---------------------------------------------------------------

uint8_t FuzzReader::Byte() { return pos < size ? data[pos++] : 0; }

uint32_t FuzzReader::UInt32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= (uint32_t)Byte() << (8 * i);
  return v;
}

std::vector<uint8_t> FuzzReader::Bytes(size_t n) {
  size_t k = n < size - pos ? n : size - pos;
  std::vector<uint8_t> out(data + pos, data + pos + k);
  pos += k;
  return out;
}

std::vector<uint8_t> FuzzReader::Piece() {
  size_t n = Byte();
  n |= (size_t)Byte() << 8;
  return Bytes(n);
}

std::vector<uint8_t> FuzzReader::Rest() { return Bytes(size - pos); }

// ---- Streams --------------------------------------------------------------------

bool FuzzImageStream::Read(void* out, uint32_t n) {
  if (pos > size || n > size - pos) ExitWithFailure();
  if (n) memcpy(out, data + pos, n);
  pos += n;
  return true;
}

uint32_t FuzzImageStream::ReadPart(void* out, uint32_t n) {
  // The image file stream reads exactly or ends the run.
  Read(out, n);
  return n;
}

bool FuzzImageStream::Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) {
  if (origin > 2) ExitWithFailure();
  int64_t base = origin == 0 ? 0 : origin == 1 ? (int64_t)pos : (int64_t)size;
  // From the start the offset is an unsigned position, as in the image
  // stream; a position before the start or of 4 GiB - 1 and more is refused.
  int64_t target = origin == 0 ? (int64_t)(uint32_t)offset : base + offset;
  if (target < 0 || target >= 0xFFFFFFFFll) ExitWithFailure();
  pos = (uint64_t)target & 0xFFFFFFFFu;
  if (newPosition) *newPosition = (uint32_t)pos;
  return true;
}

bool FuzzSequentialStream::Read(void* out, uint32_t n) {
  if (n > size - pos) ExitWithFailure();
  if (n) memcpy(out, data + pos, n);
  pos += n;
  return true;
}

uint32_t FuzzSequentialStream::ReadPart(void* out, uint32_t n) {
  size_t k = n;
  if (k > chunk) k = chunk;
  if (k > size - pos) k = size - pos;
  if (k) memcpy(out, data + pos, k);
  pos += k;
  return (uint32_t)k;
}

bool FuzzSink::Write(const void* data, uint32_t n, uint32_t* processed) {
  writes++;
  if (n > bound - bytes.size()) ExitWithFailure();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + n);
  if (processed) *processed = n;
  return true;
}

std::string Utf8Path(const WideString& name) {
  std::string path = lvpack::EncodeUtf8(std::u16string(reinterpret_cast<const char16_t*>(name.Units()), name.Length()));
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}
