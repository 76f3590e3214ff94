// WideString: the system's one string class, UTF-16 text with a cached
// 8-bit form, and the two path helpers.
//
// Item names in the archive are UTF-16; the platform layer's calls take the
// 8-bit form, UTF-8, which converts back to the same UTF-16; the Win32
// layer hands that to the system's wide calls. Strings are values:
// copying copies the text. Every size computation is checked; a string that
// cannot be represented ends the run through ExitWithFailure.
#pragma once

#include <stdint.h>

class WideString {
 public:
  WideString();
  explicit WideString(uint16_t unit);
  explicit WideString(const uint16_t* zeroTerminated);  // null gives empty
  WideString(const uint16_t* units, uint32_t n);
  WideString(const WideString& other);
  WideString& operator=(const WideString& other);
  WideString& operator=(const uint16_t* zeroTerminated);  // null gives empty
  // Replaces the text by n units (units may point into the old text).
  void SetText(const uint16_t* units, uint32_t n);
  ~WideString();

  // Converts 8-bit text; null gives empty. Text that is not valid UTF-8
  // ends the run.
  static WideString FromNarrow(const char* text);
  // The same conversion without ending the run: returns false, leaving
  // result unchanged, when FromNarrow would end it. For the clean-up walk,
  // which must skip names it cannot convert.
  static bool TryFromNarrow(const char* text, WideString& result);

  uint32_t Length() const;
  // The unit at i; i == Length() gives 0; a larger i ends the run.
  uint16_t CharAt(uint32_t i) const;
  const uint16_t* Units() const;  // zero-terminated
  // Index of the first c at or after start, or -1.
  int32_t Find(uint16_t c, uint32_t start = 0) const;
  // Index of the last c, or -1.
  int32_t ReverseFind(uint16_t c) const;
  WideString Mid(uint32_t start, uint32_t n) const;
  WideString Left(uint32_t n) const;
  void Delete(uint32_t start, uint32_t n);
  // Replaces every a by b; returns the number replaced.
  uint32_t Replace(uint16_t a, uint16_t b);
  void Append(const WideString& other);
  void Append(uint16_t unit);
  bool operator==(const WideString& other) const;
  bool operator!=(const WideString& other) const { return !(*this == other); }
  // Compares with 8-bit text converted by FromNarrow, exactly.
  bool operator!=(const char* narrow) const;
  bool operator==(const char* narrow) const { return !(*this != narrow); }

  // The 8-bit form, made on demand and cached until the text changes. The
  // result always ends inside its own buffer.
  const char* ToNarrow() const;

 private:
  void DropCache() const;

  mutable char* narrowCache;
  // Length in bytes (32-bit), then the units, then a 16-bit zero.
  uint8_t* text;
};

WideString operator+(const WideString& a, const WideString& b);

// In place: empty stays empty; a trailing backslash stays; else one is added.
void AddTrailingBackslash(WideString& path);
// A non-empty path ending in a backslash is returned as it is; any other
// path, the empty one included, with a backslash appended.
WideString WithTrailingBackslash(const WideString& path);
