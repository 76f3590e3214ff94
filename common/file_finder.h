// FileFinder: enumerates the directory entries that match a path or a
// "dir\*" pattern, one ahead, as FindFirstFile and FindNextFile hand them
// out. Used by the temporary-directory removal and the extraction callback;
// FindEntry answers whether a path exists, as the run and the extraction
// ask it.
#pragma once

#include "platform/platform.h"

class FileFinder {
 public:
  FileFinder() : handle(plat::InvalidHandle), hasEntry(false) {}
  // Starts the enumeration; a pattern that matches nothing leaves nothing
  // to hand out.
  void FindFirst(const char* pattern);
  // Copies the next entry into result and returns true, or returns false
  // when none is left.
  bool Next(plat::FindData& result);
  // Ends the enumeration; the finder has no destructor that does this.
  void Close();

 private:
  plat::Handle handle;
  plat::FindData entry;
  bool hasEntry;
};

// The first entry that path matches, copied into entry: false when there
// is none (the path does not exist).
bool FindEntry(const char* path, plat::FindData& entry);

// Whether entry is "." or "..", the directory itself or its parent, which
// a walk of the directory's contents passes over.
bool IsDotEntry(const plat::FindData& entry);
