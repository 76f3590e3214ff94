// Run-time support of the Win32 stub. Built with -ffreestanding and
// -fno-tree-loop-distribute-patterns so that these loops are not turned
// back into calls of themselves.
#include "sfx/win32_runtime.h"

#include <stddef.h>
#include <stdint.h>

#include "common/failure.h"
#include "common/heap.h"

extern "C" {

void* memcpy(void* target, const void* source, size_t n) {
  void* result = target;
  __asm__ __volatile__("rep movsb" : "+D"(target), "+S"(source), "+c"(n) : : "memory");
  return result;
}

void* memmove(void* target, const void* source, size_t n) {
  uint8_t* t = static_cast<uint8_t*>(target);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (t <= s || t >= s + n) return memcpy(target, source, n);
  while (n) {
    n--;
    t[n] = s[n];
  }
  return target;
}

void* memset(void* target, int value, size_t n) {
  void* result = target;
  __asm__ __volatile__("rep stosb" : "+D"(target), "+c"(n) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (; n; n--, x++, y++)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// Kept in the link-time build: the compiler may bring in calls of strlen
// only after the linker has decided which definitions are needed.
__attribute__((used)) size_t strlen(const char* text) {
  size_t n = 0;
  while (text[n]) n++;
  return n;
}

// A pure virtual slot called through a half-made object is a fault like
// any other.
void __cxa_pure_virtual() { ExitWithFailure(); }

// Static objects are never destroyed: process exit reclaims them.
int atexit(void (*)(void)) { return 0; }

// The linker's list of static constructors: a -1 (or a count), the
// functions, a terminating 0.
extern void (*__CTOR_LIST__[])(void);

}  // extern "C"

void RunStaticConstructors() {
  uint32_t count = 0;
  while (__CTOR_LIST__[count + 1]) count++;
  while (count) __CTOR_LIST__[count--]();
}

void* operator new(size_t size) { return HeapAllocate(size); }
void* operator new[](size_t size) { return HeapAllocate(size); }
void operator delete(void* block) noexcept { HeapRelease(block); }
void operator delete[](void* block) noexcept { HeapRelease(block); }
void operator delete(void* block, size_t) noexcept { HeapRelease(block); }
void operator delete[](void* block, size_t) noexcept { HeapRelease(block); }
