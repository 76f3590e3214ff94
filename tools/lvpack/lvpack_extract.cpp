// Extraction to a host directory through the stub's engine.
#include "tools/lvpack/lvpack_extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/vector.h"
#include "common/wide_string.h"
#include "extract/extract_callback.h"
#include "extract/item_path.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/lvpack/lvpack_tree.h"

namespace lvpack {

namespace {

struct timespec TimespecFromFileTime(uint64_t fileTime) {
  struct timespec t;
  int64_t ticks = static_cast<int64_t>(fileTime) - static_cast<int64_t>(UnixEpochFileTime);
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest * 100);
  return t;
}

// The mode an item gets: its stored POSIX permissions, or the default for
// new files (less write permission when it is read-only).
mode_t ModeFor(const ItemInfo& item, mode_t umaskValue) {
  uint32_t a = item.attributes.value_or(0);
  if (a & AttributeUnixExtension) return static_cast<mode_t>((a >> 16) & 07777);
  mode_t mode = (item.isDirectory ? 0777 : 0666) & ~umaskValue;
  if (a & AttributeReadOnly) mode &= static_cast<mode_t>(~0222);
  return mode;
}

// Forwards the engine's bytes to the open output file.
class FileOutStream : public SequentialOutStream {
 public:
  bool Write(const void* data, uint32_t size, uint32_t* processed) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t left = size;
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) FailNow("'" + path + "': cannot be written: " + ErrnoText(n < 0 ? errno : ENOSPC));
      p += n;
      left -= static_cast<uint32_t>(n);
    }
    if (processed) *processed = size;
    return true;
  }

  int fd = -1;
  int dirFd = -1;          // the directory the file goes into
  std::string name;        // its name there
  std::string temporary;   // the name it is written under
  bool replacing = false;  // something of its name is there already
  std::string path;        // for messages
};

// The parts of an item's path below the output directory.
using RelativePath = std::vector<std::string>;

std::string Joined(const RelativePath& parts, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < parts.size(); i++) text += (i ? "/" : "") + parts[i];
  return text;
}

// Every directory on the way to an item is opened relative to the one
// before it and never through a symbolic link, so that nothing that is
// already in the output directory (or is put there while lvpack runs) can
// send a write outside it.
class SafeTree {
 public:
  explicit SafeTree(const std::string& rootPath) : root(rootPath) {
    rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) throw PackError("'" + root + "': cannot open the directory: " + ErrnoText(errno));
  }
  ~SafeTree() { close(rootFd); }
  SafeTree(const SafeTree&) = delete;
  SafeTree& operator=(const SafeTree&) = delete;

  std::string DiskPath(const RelativePath& parts, size_t count) const {
    return count == 0 ? root : root + "/" + Joined(parts, count);
  }

  // Opens the directory made of the first count parts. With made, a
  // missing directory is made and the relative paths of those made are
  // added to it; without, a missing one gives -1. A link, or anything but
  // a directory, on the way ends the run naming it (FailNow), or gives -1
  // when quiet is set (the clean-up, which must not stop).
  int OpenDirectory(const RelativePath& parts, size_t count, std::vector<RelativePath>* made, bool quiet = false) {
    int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      if (quiet) return -1;
      FailNow("'" + root + "': " + ErrnoText(errno));
    }
    for (size_t i = 0; i < count; i++) {
      int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT && made) {
        auto hold = HoldCleanups();
        if (mkdirat(fd, parts[i].c_str(), 0777) == 0) {
          made->push_back(RelativePath(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i) + 1));
        } else if (errno != EEXIST) {
          int error = errno;
          close(fd);
          FailNow("'" + DiskPath(parts, i + 1) + "': cannot make the directory: " + ErrnoText(error));
        }
        next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (next < 0) {
        int error = errno;
        struct stat st;
        bool link = fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        close(fd);
        if (quiet || (error == ENOENT && !made)) return -1;
        std::string where = "'" + DiskPath(parts, i + 1) + "': ";
        if (link) FailNow(where + "a symbolic link is in the way; lvpack extract writes through no link");
        if (error == ENOTDIR) FailNow(where + "a file is in the way of a directory of the archive");
        FailNow(where + "cannot open the directory: " + ErrnoText(error));
      }
      close(fd);
      fd = next;
    }
    return fd;
  }

  const std::string root;

 private:
  int rootFd = -1;
};

// A temporary name beside an item's place, not yet taken in dirFd; the
// file is open for writing.
int CreateTemporary(int dirFd, std::string& name) {
  static uint64_t counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    char text[40];
    std::snprintf(text, sizeof text, ".lvpack-%ld-%llu", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(++counter));
    int fd = openat(dirFd, text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) {
      name = text;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// Checks every item's path the way the stub does, before anything is
// written; gives the parts of each below the output directory.
std::vector<RelativePath> PlanPaths(ArchiveHandler& handler, uint32_t count) {
  std::vector<RelativePath> diskPaths;
  for (uint32_t i = 0; i < count; i++) {
    ItemInfo item = GetItemInfo(handler, i);
    std::u16string wide;
    DecodeUtf8(item.path, wide);
    WideString path(reinterpret_cast<const uint16_t*>(wide.data()), static_cast<uint32_t>(wide.size()));
    Vector<WideString> parts;
    SplitItemPath(path, parts);
    if (!IsContainedItemPath(parts))
      throw PackError("'" + item.path +
                      "': the item's path leaves the output directory or holds characters "
                      "Windows forbids; nothing was extracted");
    RelativePath disk;
    for (uint32_t p = 0; p < parts.Size(); p++) {
      std::u16string part(reinterpret_cast<const char16_t*>(parts[p].Units()), parts[p].Length());
      if (part.empty() || part == u".") continue;  // harmless, as in the stub
      disk.push_back(EncodeUtf8(part));
    }
    if (disk.empty() && !item.isDirectory)
      throw PackError("'" + item.path + "': the item has no name; nothing was extracted");
    diskPaths.push_back(disk);
  }
  return diskPaths;
}

class DiskCallback : public ExtractCallback {
 public:
  DiskCallback(ArchiveHandler& archiveHandler, SafeTree& outputTree, std::vector<RelativePath> plannedPaths)
      : handler(archiveHandler), tree(outputTree), diskPaths(std::move(plannedPaths)) {
    umaskValue = umask(0);
    umask(umaskValue);
  }

  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) override {
    *stream = nullptr;
    current = index;
    item = GetItemInfo(handler, index);
    if (askMode != AskMode::AskExtract) return;
    const RelativePath& disk = diskPaths[index];
    if (item.isAnti) {
      // The stub would delete what is there; an extraction into a
      // directory of the user's own leaves it alone.
      std::fprintf(stderr, "lvpack: warning: '%s': anti item skipped\n", item.path.c_str());
      return;
    }
    if (item.isDirectory) {
      close(tree.OpenDirectory(disk, disk.size(), &createdDirectories));
      return;
    }
    out.dirFd = tree.OpenDirectory(disk, disk.size() - 1, &createdDirectories);
    out.name = disk.back();
    out.path = tree.DiskPath(disk, disk.size());
    struct stat st;
    out.replacing = fstatat(out.dirFd, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (out.replacing && S_ISDIR(st.st_mode))
      FailNow("'" + out.path + "': a directory is in the way of a file of the archive");
    auto hold = HoldCleanups();
    out.fd = CreateTemporary(out.dirFd, out.temporary);
    if (out.fd < 0) FailNow("'" + out.path + "': cannot be created: " + ErrnoText(errno));
    RelativePath temporary(disk.begin(), disk.end() - 1);
    temporary.push_back(out.temporary);
    pendingTemporary = temporary;
    *stream = &out;
  }

  void PrepareOperation(AskMode) override {}

  void SetOperationResult(OperationResult result) override {
    if (result != OperationResult::Ok) {
      const char* what = result == OperationResult::CrcError            ? "CRC failed"
                         : result == OperationResult::DataError         ? "data error"
                         : result == OperationResult::UnsupportedMethod ? "unsupported method"
                                                                        : "failed";
      // The clean-up removes the temporary file; what was at the item's
      // place stays as it was.
      FailNow("'" + item.path + "': " + what);
    }
    if (item.isDirectory) {
      if (!item.isAnti) directoryItems.push_back(current);
      return;
    }
    if (out.fd < 0) return;
    bool ok = true;
    if (item.lastWriteTime) {
      struct timespec times[2];
      times[0].tv_nsec = UTIME_OMIT;
      times[1] = TimespecFromFileTime(*item.lastWriteTime);
      ok = futimens(out.fd, times) == 0;
    }
    ok = ok && fchmod(out.fd, ModeFor(item, umaskValue)) == 0;
    ok = close(out.fd) == 0 && ok;
    out.fd = -1;
    if (!ok) FailNow("'" + out.path + "': cannot be finished: " + ErrnoText(errno));
    {
      // Only a file that passed its check takes the item's place; the
      // rename replaces a file or link there, never what a link points to.
      auto hold = HoldCleanups();
      if (renameat(out.dirFd, out.temporary.c_str(), out.dirFd, out.name.c_str()) != 0)
        FailNow("'" + out.path + "': cannot be put in place: " + ErrnoText(errno));
      RelativePath placed = diskPaths[current];
      if (!out.replacing) createdFiles.push_back(placed);
      pendingTemporary.clear();
    }
    close(out.dirFd);
    out.dirFd = -1;
    if (verbose) std::fprintf(stderr, "lvpack: wrote '%s'\n", out.path.c_str());
    written++;
  }

  // Times and modes of directories, deepest first, once nothing more is
  // written inside them.
  void FinishDirectories() {
    std::sort(directoryItems.begin(), directoryItems.end(),
              [&](uint32_t a, uint32_t b) { return diskPaths[a].size() > diskPaths[b].size(); });
    for (uint32_t index : directoryItems) {
      ItemInfo dir = GetItemInfo(handler, index);
      const RelativePath& disk = diskPaths[index];
      int fd = tree.OpenDirectory(disk, disk.size(), nullptr);
      if (fd < 0) throw PackError("'" + tree.DiskPath(disk, disk.size()) + "': the directory is gone");
      if (dir.lastWriteTime) {
        struct timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = TimespecFromFileTime(*dir.lastWriteTime);
        futimens(fd, times);
      }
      int error = fchmod(fd, ModeFor(dir, umaskValue)) == 0 ? 0 : errno;
      close(fd);
      if (error)
        throw PackError("'" + tree.DiskPath(disk, disk.size()) + "': cannot set its mode: " + ErrnoText(error));
      written++;
    }
  }

  // Removes what this run made: the temporary file of the item under way,
  // the files that took a place where nothing was, and the directories it
  // made. Files that replaced one of the same name keep the new content.
  void RemoveCreated() {
    auto remove = [&](const RelativePath& path, int flags) {
      int dir = tree.OpenDirectory(path, path.size() - 1, nullptr, true);
      if (dir < 0) return;
      if (flags == AT_REMOVEDIR) {
        // It may be read-only already; its mode is changed only through
        // itself, never through a link put in its place.
        int made = openat(dir, path.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made >= 0) {
          fchmod(made, 0700);
          close(made);
        }
      }
      unlinkat(dir, path.back().c_str(), flags);
      close(dir);
    };
    if (!pendingTemporary.empty()) remove(pendingTemporary, 0);
    for (auto it = createdFiles.rbegin(); it != createdFiles.rend(); ++it) remove(*it, 0);
    for (auto it = createdDirectories.rbegin(); it != createdDirectories.rend(); ++it) remove(*it, AT_REMOVEDIR);
  }

  size_t written = 0;
  bool verbose = false;

 private:
  ArchiveHandler& handler;
  SafeTree& tree;
  mode_t umaskValue;
  std::vector<RelativePath> diskPaths;
  uint32_t current = 0;
  ItemInfo item;
  FileOutStream out;
  RelativePath pendingTemporary;  // the item under way's file, until renamed
  std::vector<uint32_t> directoryItems;
  std::vector<RelativePath> createdFiles;
  std::vector<RelativePath> createdDirectories;
};

}  // namespace

size_t RunExtract(const std::string& path, const std::string& outputDir, bool quiet, bool verbose) {
  OpenedInstaller installer(path);
  std::string root = outputDir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  std::vector<RelativePath> planned = PlanPaths(installer.handler, installer.ItemCount());

  // The output directory itself, and any missing above it: the user's
  // own path, where links are followed.
  auto hold = HoldCleanups();
  std::vector<std::string> madeRoots;
  for (size_t i = 1; i <= root.size(); i++) {
    if (i != root.size() && root[i] != '/') continue;
    std::string part = root.substr(0, i);
    if (mkdir(part.c_str(), 0777) == 0) {
      madeRoots.push_back(part);
    } else {
      struct stat st;
      if (errno != EEXIST || stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        int error = errno == EEXIST ? ENOTDIR : errno;
        for (auto it = madeRoots.rbegin(); it != madeRoots.rend(); ++it) rmdir(it->c_str());
        throw PackError("'" + part + "': cannot make the directory: " + ErrnoText(error));
      }
    }
  }
  std::unique_ptr<SafeTree> tree;
  try {
    tree = std::make_unique<SafeTree>(root);
  } catch (const PackError&) {
    for (auto it = madeRoots.rbegin(); it != madeRoots.rend(); ++it) rmdir(it->c_str());
    throw;
  }
  DiskCallback callback(installer.handler, *tree, std::move(planned));
  callback.verbose = verbose && !quiet;
  int token = RegisterCleanup([&callback, madeRoots]() {
    callback.RemoveCreated();
    for (auto it = madeRoots.rbegin(); it != madeRoots.rend(); ++it) rmdir(it->c_str());
  });
  hold.unlock();
  try {
    SetFailureContext("'" + path + "'");
    installer.handler.ExtractAll(0, &callback);
    callback.FinishDirectories();
  } catch (...) {
    RunCleanups();
    throw;
  }
  UnregisterCleanup(token);
  if (!quiet) std::printf("%s: %zu items extracted to %s\n", path.c_str(), callback.written, outputDir.c_str());
  return callback.written;
}

}  // namespace lvpack
