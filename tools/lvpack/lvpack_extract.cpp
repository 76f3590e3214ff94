// Extraction to a host directory through the stub's engine.
#include "tools/lvpack/lvpack_extract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  std::string path;
};

class DiskCallback : public ExtractCallback {
 public:
  DiskCallback(ArchiveHandler& archiveHandler, const std::string& outputDir)
      : handler(archiveHandler), root(outputDir) {
    umaskValue = umask(0);
    umask(umaskValue);
  }

  // Checks every item's path the way the stub does, before anything is
  // written; returns the on-disk path of each (empty for anti items).
  void PlanPaths(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      ItemInfo item = GetItemInfo(handler, i);
      std::u16string wide;
      DecodeUtf8(item.path, wide);
      WideString path(reinterpret_cast<const uint16_t*>(wide.data()), static_cast<uint32_t>(wide.size()));
      Vector<WideString> parts;
      SplitItemPath(path, parts);
      if (!IsContainedItemPath(parts))
        throw PackError("'" + item.path + "': the item's path leaves the output directory or holds characters "
                        "Windows forbids; nothing was extracted");
      std::string disk = root;
      for (uint32_t p = 0; p < parts.Size(); p++) {
        std::u16string part(reinterpret_cast<const char16_t*>(parts[p].Units()), parts[p].Length());
        if (part.empty() || part == u".") continue;  // harmless, as in the stub
        disk += "/" + EncodeUtf8(part);
      }
      if (disk == root && !item.isDirectory)
        throw PackError("'" + item.path + "': the item has no name; nothing was extracted");
      diskPaths.push_back(disk);
    }
  }

  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) override {
    *stream = nullptr;
    current = index;
    item = GetItemInfo(handler, index);
    if (askMode != AskMode::AskExtract) return;
    const std::string& disk = diskPaths[index];
    if (item.isAnti) {
      // The stub would delete what is there; an extraction into a
      // directory of the user's own leaves it alone.
      std::fprintf(stderr, "lvpack: warning: '%s': anti item skipped\n", item.path.c_str());
      return;
    }
    MakeParents(disk);
    if (item.isDirectory) {
      MakeDirectory(disk);
      return;
    }
    struct stat st;
    if (lstat(disk.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) FailNow("'" + disk + "': a directory is in the way of a file of the archive");
      if (unlink(disk.c_str()) != 0) FailNow("'" + disk + "': cannot replace it: " + ErrnoText(errno));
    }
    auto hold = HoldCleanups();
    out.fd = open(disk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) FailNow("'" + disk + "': cannot be created: " + ErrnoText(errno));
    out.path = disk;
    createdFiles.push_back(disk);
    *stream = &out;
  }

  void PrepareOperation(AskMode) override {}

  void SetOperationResult(OperationResult result) override {
    if (result != OperationResult::Ok) {
      const char* what = result == OperationResult::CrcError           ? "CRC failed"
                         : result == OperationResult::DataError         ? "data error"
                         : result == OperationResult::UnsupportedMethod ? "unsupported method"
                                                                        : "failed";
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
    written++;
  }

  // Times and modes of directories, deepest first, once nothing more is
  // written inside them.
  void FinishDirectories() {
    std::sort(directoryItems.begin(), directoryItems.end(),
              [&](uint32_t a, uint32_t b) { return diskPaths[a].size() > diskPaths[b].size(); });
    for (uint32_t index : directoryItems) {
      ItemInfo dir = GetItemInfo(handler, index);
      const std::string& disk = diskPaths[index];
      if (dir.lastWriteTime) {
        struct timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = TimespecFromFileTime(*dir.lastWriteTime);
        utimensat(AT_FDCWD, disk.c_str(), times, 0);
      }
      if (chmod(disk.c_str(), ModeFor(dir, umaskValue)) != 0)
        throw PackError("'" + disk + "': cannot set its mode: " + ErrnoText(errno));
      written++;
    }
  }

  void RemoveCreated() {
    // A directory may have been made read-only already.
    for (const std::string& dir : createdDirectories) chmod(dir.c_str(), 0700);
    for (auto it = createdFiles.rbegin(); it != createdFiles.rend(); ++it) unlink(it->c_str());
    for (auto it = createdDirectories.rbegin(); it != createdDirectories.rend(); ++it) rmdir(it->c_str());
  }

  size_t written = 0;

 private:
  void MakeParents(const std::string& disk) {
    size_t slash = disk.rfind('/');
    if (slash != std::string::npos && slash > root.size()) MakeDirectoryPath(disk.substr(0, slash));
  }

  void MakeDirectoryPath(const std::string& dir) {
    if (dir.size() > root.size()) {
      size_t slash = dir.rfind('/');
      if (slash > root.size()) MakeDirectoryPath(dir.substr(0, slash));
    }
    MakeDirectory(dir);
  }

  void MakeDirectory(const std::string& dir) {
    auto hold = HoldCleanups();
    if (mkdir(dir.c_str(), 0777) == 0) {
      createdDirectories.push_back(dir);
      return;
    }
    struct stat st;
    if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    FailNow("'" + dir + "': cannot make the directory: " + ErrnoText(errno));
  }

  ArchiveHandler& handler;
  std::string root;
  mode_t umaskValue;
  std::vector<std::string> diskPaths;
  uint32_t current = 0;
  ItemInfo item;
  FileOutStream out;
  std::vector<uint32_t> directoryItems;
  std::vector<std::string> createdFiles;
  std::vector<std::string> createdDirectories;
};

}  // namespace

size_t RunExtract(const std::string& path, const std::string& outputDir, bool quiet) {
  OpenedInstaller installer(path);
  std::string root = outputDir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  DiskCallback callback(installer.handler, root);
  callback.PlanPaths(installer.ItemCount());

  // The output directory itself, and any missing above it.
  auto hold = HoldCleanups();
  std::vector<std::string> madeRoots;
  for (size_t i = 1; i <= root.size(); i++) {
    if (i != root.size() && root[i] != '/') continue;
    std::string part = root.substr(0, i);
    if (mkdir(part.c_str(), 0777) == 0) {
      madeRoots.push_back(part);
    } else {
      struct stat st;
      if (errno != EEXIST || stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw PackError("'" + part + "': cannot make the directory: " + ErrnoText(errno));
    }
  }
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
