// DirectorySet: the directories that an extraction has made or found on
// its way, so that it makes each one once.
//
// The items of an archive come in the packer's order (by kind of content,
// not by directory), and every file asks for the directories above it:
// looked up here, a directory that is known costs no call to the file
// system. Paths are compared exactly, unit by unit; one spelled another
// way (a slash for a backslash) is simply not known, and making it again
// does no harm.
#pragma once

#include <stdint.h>

#include "common/vector.h"
#include "common/wide_string.h"

class DirectorySet {
 public:
  DirectorySet();
  ~DirectorySet();

  // Whether the first length units of path are a directory of the set; if
  // so, *made tells whether this extraction made it (it was new).
  bool Contains(const uint16_t* path, uint32_t length, bool* made) const;
  // Adds the first length units of path, or changes what is known of it;
  // made: the directory is new (its attributes are a new one's).
  void Add(const uint16_t* path, uint32_t length, bool made);
  // Forgets every directory (after one was removed).
  void Clear();

 private:
  DirectorySet(const DirectorySet&);
  DirectorySet& operator=(const DirectorySet&);

  // The slot of the path: the one that holds it, or the empty one where it
  // would go.
  uint32_t Slot(const uint16_t* path, uint32_t length) const;

  Vector<WideString> paths;
  // Open addressing: 0 for an empty slot, else (index in paths + 1) * 2,
  // plus 1 for a directory that was made.
  uint32_t* slots;
  uint32_t slotCount;  // a power of two, at least twice the paths
};
