// FileFinder over the platform's find calls.
#include "common/file_finder.h"

#include <string.h>

// Runs one entry ahead of its caller: opening the search already yields the first match, and each
// Next hands out the held entry and fetches its successor.
void FileFinder::FindFirst(const char* pattern) {
  handle = plat::FindFirstFile(pattern, &entry);
  hasEntry = handle != plat::InvalidHandle;
}

bool FileFinder::Next(plat::FindData& result) {
  memcpy(&result, &entry, sizeof(entry));
  bool answer = hasEntry;
  // Comes after the copy because the fetch overwrites entry; its result decides what the following
  // call returns, not this one.
  if (handle != plat::InvalidHandle) hasEntry = plat::FindNextFile(handle, &entry);
  return answer;
}

bool IsDotEntry(const plat::FindData& entry) {
  const char* name = entry.name;
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool FindEntry(const char* path, plat::FindData& entry) {
  FileFinder finder;
  finder.FindFirst(path);
  bool found = finder.Next(entry);
  finder.Close();
  return found;
}

void FileFinder::Close() {
  if (handle != plat::InvalidHandle) plat::FindClose(handle);
  handle = plat::InvalidHandle;
  hasEntry = false;
}
