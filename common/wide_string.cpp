// WideString over one heap block: byte length, units, 16-bit zero.
#include "common/wide_string.h"

#include <string.h>

#include "common/failure.h"
#include "common/heap.h"
#include "common/narrow_string.h"
#include "platform/platform.h"

namespace {

// Holds a string as one heap block: a 4-byte length in bytes, the 16-bit units, then a zero unit
// that the length leaves out. SetText and Append fill a new block before they release the old one,
// while Delete and Replace edit in place. Whatever changes the text also drops narrowCache, the
// 8-bit form that ToNarrow makes on demand and keeps. Pointers from Units or ToNarrow must
// therefore not be held across a change.
const uint32_t HeaderSize = 4;

inline uint32_t ByteLength(const uint8_t* text) {
  uint32_t n;
  memcpy(&n, text, 4);
  return n;
}

inline uint16_t* UnitsOf(uint8_t* text) { return reinterpret_cast<uint16_t*>(text + HeaderSize); }

// A block for n units with its terminator written; HeapAllocate ends the run
// for any n whose block size would not fit.
uint8_t* NewBlock(uint64_t n) {
  // Three units take 2 * 3 + 4 + 2 = 12 bytes, with 6 stored as the length. n is 64-bit so that
  // the sum of two lengths cannot wrap before HeapAllocate checks the size.
  uint8_t* text = static_cast<uint8_t*>(HeapAllocate(2 * n + HeaderSize + 2));
  uint32_t bytes = (uint32_t)(2 * n);
  memcpy(text, &bytes, 4);
  UnitsOf(text)[n] = 0;
  return text;
}

}  // namespace

WideString::WideString() : narrowCache(0), text(NewBlock(0)) {}

// text starts null because SetText releases the block it replaces, and HeapRelease ignores null.
WideString::WideString(uint16_t unit) : narrowCache(0), text(0) { SetText(&unit, 1); }

WideString::WideString(const uint16_t* zeroTerminated) : narrowCache(0), text(0) { *this = zeroTerminated; }

WideString::WideString(const uint16_t* units, uint32_t n) : narrowCache(0), text(0) { SetText(units, n); }

WideString::WideString(const WideString& other) : narrowCache(0), text(0) { SetText(other.Units(), other.Length()); }

WideString& WideString::operator=(const WideString& other) {
  if (this != &other) SetText(other.Units(), other.Length());
  return *this;
}

WideString& WideString::operator=(const uint16_t* zeroTerminated) {
  uint32_t n = 0;
  if (zeroTerminated) {
    while (zeroTerminated[n] != 0) {
      if (n == 0x3FFFFFFFu) ExitWithFailure();
      n++;
    }
  }
  SetText(zeroTerminated, n);
  return *this;
}

WideString::~WideString() {
  DropCache();
  HeapRelease(text);
}

void WideString::SetText(const uint16_t* units, uint32_t n) {
  // The source may live inside the old block: fill the new one first.
  uint8_t* block = NewBlock(n);
  if (n) memcpy(UnitsOf(block), units, (size_t)n * 2);
  DropCache();
  HeapRelease(text);
  text = block;
}

void WideString::DropCache() const {
  HeapRelease(narrowCache);
  narrowCache = 0;
}

bool WideString::TryFromNarrow(const char* narrow, WideString& result) {
  if (!narrow || narrow[0] == 0) {
    result = WideString();
    return true;
  }
  uint32_t bytes = NarrowLength(narrow);
  // This call, without a buffer, asks for the number of units; the second must deliver exactly
  // that many. The terminator is not among the bytes converted, since NewBlock writes it.
  uint32_t need = plat::NarrowToWide(narrow, bytes, 0, 0);
  if (need == 0) return false;
  uint8_t* block = NewBlock(need);
  if (plat::NarrowToWide(narrow, bytes, UnitsOf(block), need) != need) {
    HeapRelease(block);
    return false;
  }
  // The old text goes only after the conversion has succeeded, so a failure leaves result as it
  // was.
  result.DropCache();
  HeapRelease(result.text);
  result.text = block;
  return true;
}

WideString WideString::FromNarrow(const char* narrow) {
  WideString result;
  if (!TryFromNarrow(narrow, result)) ExitWithFailure();
  return result;
}

uint32_t WideString::Length() const { return ByteLength(text) / 2; }

uint16_t WideString::CharAt(uint32_t i) const {
  // i equal to Length() is allowed and reads the terminator, giving 0.
  if (i > Length()) ExitWithFailure();
  return UnitsOf(text)[i];
}

const uint16_t* WideString::Units() const { return UnitsOf(text); }

int32_t WideString::Find(uint16_t c, uint32_t start) const {
  const uint16_t* units = Units();
  for (uint32_t i = start, n = Length(); i < n; i++)
    if (units[i] == c) return (int32_t)i;
  return -1;
}

int32_t WideString::ReverseFind(uint16_t c) const {
  const uint16_t* units = Units();
  for (uint32_t i = Length(); i > 0; i--)
    if (units[i - 1] == c) return (int32_t)(i - 1);
  return -1;
}

WideString WideString::Mid(uint32_t start, uint32_t n) const {
  uint32_t length = Length();
  // Limiting start first keeps length - start from wrapping. With length 5, Mid(3, 10) gives the
  // last 2 units and Mid(9, 1) an empty string.
  if (start > length) start = length;
  if (n > length - start) n = length - start;
  return WideString(Units() + start, n);
}

WideString WideString::Left(uint32_t n) const { return Mid(0, n); }

void WideString::Delete(uint32_t start, uint32_t n) {
  uint32_t length = Length();
  if (start >= length || n == 0) return;
  if (n > length - start) n = length - start;
  uint16_t* units = UnitsOf(text);
  // Units past the removed ones, the terminator included, move down.
  memmove(units + start, units + start + n, (size_t)(length - start - n + 1) * 2);
  // The block keeps its size and only the stored length shrinks. Deleting 2 units at 1 from a
  // length of 6 moves 4 units, the terminator among them, and stores 8 bytes.
  uint32_t bytes = (length - n) * 2;
  memcpy(text, &bytes, 4);
  DropCache();
}

uint32_t WideString::Replace(uint16_t a, uint16_t b) {
  uint16_t* units = UnitsOf(text);
  uint32_t replaced = 0;
  for (uint32_t i = 0, n = Length(); i < n; i++) {
    if (units[i] == a) {
      units[i] = b;
      replaced++;
    }
  }
  if (replaced) DropCache();
  return replaced;
}

void WideString::Append(const WideString& other) {
  uint32_t a = Length(), b = other.Length();
  uint8_t* block = NewBlock((uint64_t)a + b);
  memcpy(UnitsOf(block), Units(), (size_t)a * 2);
  memcpy(UnitsOf(block) + a, other.Units(), (size_t)b * 2);
  DropCache();
  // Released only after both copies, so a string can be appended to itself.
  HeapRelease(text);
  text = block;
}

void WideString::Append(uint16_t unit) { Append(WideString(unit)); }

bool WideString::operator==(const WideString& other) const {
  uint32_t n = Length();
  return n == other.Length() && memcmp(Units(), other.Units(), (size_t)n * 2) == 0;
}

// Converts through FromNarrow, so a narrow text that cannot be converted ends the run instead of
// comparing as different.
bool WideString::operator!=(const char* narrow) const { return !(*this == FromNarrow(narrow)); }

const char* WideString::ToNarrow() const {
  if (narrowCache) return narrowCache;
  uint32_t length = Length();
  // Up to three bytes per unit (a surrogate pair takes four for two).
  uint64_t capacity = (uint64_t)length * 3 + 1;
  // HeapAllocate refuses sizes above 0x7FFFFFFF, so the later cast of capacity to 32 bits loses
  // nothing.
  char* narrow = static_cast<char*>(HeapAllocate(capacity));
  // The terminator is converted with the text; a conversion that does not
  // fit or cannot be made ends the run rather than handing out a cut name.
  if (plat::WideToNarrow(Units(), length + 1, narrow, (uint32_t)capacity) == 0) {
    HeapRelease(narrow);
    ExitWithFailure();
  }
  narrow[capacity - 1] = 0;
  narrowCache = narrow;
  return narrowCache;
}

WideString operator+(const WideString& a, const WideString& b) {
  WideString result(a);
  result.Append(b);
  return result;
}

// An empty path stays empty here, whereas WithTrailingBackslash turns it into a single backslash.
void AddTrailingBackslash(WideString& path) {
  uint32_t n = path.Length();
  if (n != 0 && path.CharAt(n - 1) != '\\') path.Append((uint16_t)'\\');
}

WideString WithTrailingBackslash(const WideString& path) {
  uint32_t n = path.Length();
  if (n != 0 && path.CharAt(n - 1) == '\\') return path;
  WideString result(path);
  result.Append((uint16_t)'\\');
  return result;
}
