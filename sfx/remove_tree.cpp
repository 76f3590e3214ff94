// Depth-first removal of a directory tree.
#include "sfx/remove_tree.h"

#include "common/file_finder.h"
#include "platform/platform.h"

namespace {

void DeleteEntryFile(const char* file, const char* directory) {
  // Extracted items often carry the read-only attribute, which keeps them
  // from being deleted; where the directory's own permission guards its
  // entries, that is cleared too. Three tries at the most.
  for (int cleared = 0; !plat::DeleteFile(file) && cleared < 2; cleared++)
    plat::SetFileAttributes(cleared ? directory : file, plat::AttributeNormal);
}

}  // namespace

void EmptyDirectory(const WideString& path) {
  // A non-empty path with a trailing backslash is taken as it is.
  WideString base = path;
  uint32_t n = path.Length();
  if (n == 0 || path.Units()[n - 1] != '\\') base.Append((uint16_t)'\\');
  WideString pattern = base;
  pattern.Append((uint16_t)'*');
  FileFinder finder;
  finder.FindFirst(pattern.ToNarrow());
  plat::FindData entry;
  while (finder.Next(entry)) {
    // "." and ".." name the directory itself and its parent, whatever
    // attributes they come with (a parent on a mount point or behind a
    // junction is listed as a reparse point): nothing outside the given
    // directory is ever removed.
    if (IsDotEntry(entry)) continue;
    WideString name;
    if (!WideString::TryFromNarrow(entry.name, name)) continue;
    WideString full = base + name;
    const char* fullPath = full.ToNarrow();
    if (entry.attributes & plat::AttributeReparsePoint) {
      plat::RemoveLink(fullPath);
    } else if (entry.attributes & plat::AttributeDirectory) {
      // A directory without write permission keeps its entries (POSIX).
      if (entry.attributes & plat::AttributeReadOnly) plat::SetFileAttributes(fullPath, plat::AttributeNormal);
      RemoveTree(full, true);
    } else {
      DeleteEntryFile(fullPath, path.ToNarrow());
    }
  }
  finder.Close();
}

void RemoveTree(const WideString& path, bool recursive) {
  if (recursive) EmptyDirectory(path);
  const char* narrowPath = path.ToNarrow();
  if (!plat::RemoveDirectory(narrowPath)) {
    plat::SetFileAttributes(narrowPath, plat::AttributeNormal);
    plat::RemoveDirectory(narrowPath);
  }
}
