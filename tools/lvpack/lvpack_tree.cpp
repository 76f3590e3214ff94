// Source tree walk and checks.
#include "tools/lvpack/lvpack_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/vector.h"
#include "common/wide_string.h"
#include "extract/item_path.h"
#include "tools/lvpack/lvpack_error.h"

namespace lvpack {

// Turns a directory tree into the list of items to pack, and later reads their bytes. ScanTree has
// one TreeWalker descend the tree, which drops excluded entries, checks names against what Windows
// accepts and fills in sizes, times and attributes. The text helpers convert names between UTF-8
// and UTF-16, match patterns and build keys for comparing names. The read functions then hold each
// file to the size the scan recorded. Failures in the walk and the reads are thrown as PackError,
// so a scan gives a whole result or none.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  // FILETIME cannot hold moments before 1601.
  const int64_t earliest = -UnixEpochFileTimeSeconds;
  if (seconds < earliest) return 0;
  // A FILETIME counts ticks of 100 ns, so 250 ns add 2 ticks and the rest is dropped.
  return static_cast<uint64_t>(seconds - earliest) * FileTimeTicksPerSecond + nanoseconds / 100;
}

// Strict decoder: the lead byte gives the length and the smallest code point that length may
// carry, and each following byte adds six bits. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
// On false, out may hold the characters decoded before the bad one.
bool DecodeUtf8(const std::string& text, std::u16string& out) {
  out.clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    size_t length;
    uint32_t minimum;
    if (c < 0x80) {
      length = 1;
      minimum = 0;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      c &= 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      c &= 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      c &= 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (size_t k = 1; k < length; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below the minimum 0x80), values beyond Unicode,
    // and surrogates, which are not characters of their own.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
      // DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return true;
}

// Does not fail: a surrogate without its partner is written as U+FFFD, so such text does not come
// back the same through DecodeUtf8.
std::string EncodeUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A pattern without an inner or leading slash is matched against the last name at any depth, one
// with such a slash against the whole relative path. The walker does not enter an excluded
// directory, so what lies below it goes too.
bool IsExcluded(const std::vector<std::string>& patterns, const std::string& relativePath, bool isDirectory) {
  size_t slash = relativePath.rfind('/');
  std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  for (std::string pattern : patterns) {
    if (pattern.size() > 1 && pattern.back() == '/') {
      if (!isDirectory) continue;
      pattern.pop_back();
    }
    // Tested after the trailing slash is gone and before the leading one is: "build/" still
    // matches by name at any depth, while "/x" matches x at the top but not a/x.
    bool whole = pattern.find('/') != std::string::npos;
    if (whole && pattern.front() == '/') pattern.erase(0, 1);  // "/x" is x at the top
    if (fnmatch(pattern.c_str(), (whole ? relativePath : name).c_str(), FNM_PATHNAME) == 0) return true;
  }
  return false;
}

// Upper-cases unit by unit, so the key keeps the length of the path. Surrogates stay as they are,
// and so does a unit whose capital would not fit 16 bits. The key serves for comparison; the
// stored name keeps its case.
std::u16string SameNameKey(const std::u16string& path) {
  std::u16string key = path;
  for (char16_t& unit : key) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    UChar32 upper = u_toupper(static_cast<UChar32>(unit));
    if (upper <= 0xFFFF) unit = static_cast<char16_t>(upper);
  }
  return key;
}

namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class TreeWalker {
 public:
  TreeWalker(const ScanOptions& scanOptions, ScanResult& scanResult) : options(scanOptions), result(scanResult) {}

  // Adds the entries of one directory and calls itself for each subdirectory. The relative path is
  // empty at the root, so that top-level names get no leading slash.
  void Walk(const std::string& diskDirectory, const std::string& relativeDirectory) {
    DIR* dir = opendir(diskDirectory.c_str());
    if (!dir) throw PackError(Quoted(diskDirectory) + ": cannot read the directory: " + ErrnoText(errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells the two apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    // Saved at once, because the calls below may overwrite errno.
    int readError = errno;
    struct stat self;
    if (!readError && fstat(dirfd(dir), &self) != 0) readError = errno;
    closedir(dir);
    if (readError) throw PackError(Quoted(diskDirectory) + ": cannot read the directory: " + ErrnoText(readError));
    // readdir gives names in no set order; sorting makes the items and messages come out the same
    // for the same tree.
    std::sort(names.begin(), names.end());
    // Compares device and inode, not paths, so the directory is recognized under whatever path or
    // link leads to it.
    bool holdsLeftOut = options.leaveOut && options.leaveOut->directoryDevice == static_cast<uint64_t>(self.st_dev) &&
                        options.leaveOut->directoryInode == static_cast<uint64_t>(self.st_ino);

    for (const std::string& name : names) {
      std::string diskPath = diskDirectory + "/" + name;
      std::string relativePath = relativeDirectory.empty() ? name : relativeDirectory + "/" + name;
      struct stat st;
      if (lstat(diskPath.c_str(), &st) != 0) throw PackError(Quoted(diskPath) + ": " + ErrnoText(errno));
      int linkError = 0;
      // Links are followed: st now describes the target, whose type, size, time and mode the item
      // takes. lstat came first because stat alone would fail on a broken link without showing
      // that it is one.
      if (S_ISLNK(st.st_mode) && stat(diskPath.c_str(), &st) != 0) linkError = errno;
      // Comes before the link error is raised, so that an exclude pattern can drop a broken link.
      // Such a link counts as no directory, and a pattern ending in a slash does not match it.
      if (!options.excludes.empty() && IsExcluded(options.excludes, relativePath, !linkError && S_ISDIR(st.st_mode))) {
        result.excluded.push_back(relativePath);
        continue;
      }
      if (linkError) {
        bool dangling = linkError == ENOENT || linkError == ENOTDIR;
        if (dangling && options.skipDanglingLinks) {
          result.warnings.push_back(Quoted(relativePath) + ": a dangling symbolic link; skipped");
          continue;
        }
        if (dangling)
          throw PackError(Quoted(diskPath) +
                          ": a dangling symbolic link (its target does not exist); leave it out "
                          "with --skip-dangling-links or --exclude");
        throw PackError(Quoted(diskPath) + ": a symbolic link whose target cannot be read: " + ErrnoText(linkError));
      }

      if (holdsLeftOut && S_ISREG(st.st_mode) && name == options.leaveOut->name) {
        result.warnings.push_back(Quoted(relativePath) + ": the installer being replaced lies in the tree; left out");
        continue;
      }
      SourceItem item;
      item.relativePath = relativePath;
      item.diskPath = diskPath;
      item.isDirectory = S_ISDIR(st.st_mode);
      CheckName(item, name);
      if (!item.isDirectory && !S_ISREG(st.st_mode))
        throw PackError(Quoted(diskPath) + ": not a regular file or directory");

      int64_t seconds = st.st_mtim.tv_sec;
      uint32_t nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
      // Equality counts too, to drop the fraction: with a limit of 1000, a time of 1000.5 becomes
      // 1000.0.
      if (options.clampTime && seconds >= *options.clampTime) {
        seconds = *options.clampTime;
        nanoseconds = 0;
      }
      item.lastWriteTime = FileTimeFromUnix(seconds, nanoseconds);
      // The Unix mode goes into the upper 16 bits: a regular file with mode 0644 has st_mode
      // 0x81A4 and gives 0x81A40000, plus the flag bits.
      item.attributes = AttributeUnixExtension | ((static_cast<uint32_t>(st.st_mode) & 0xFFFF) << 16);
      if (item.isDirectory) item.attributes |= AttributeDirectory;
      if (!(st.st_mode & S_IWUSR)) item.attributes |= AttributeReadOnly;

      if (item.isDirectory) {
        std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
        if (ancestors.count(id))
          throw PackError(Quoted(diskPath) + ": a symbolic link that loops back to a directory above it");
        // Pushed before the walk goes down, so a directory precedes its contents in the list.
        result.items.push_back(item);
        ancestors.insert(id);
        Walk(diskPath, relativePath);
        // Only directories on the current path stay in the set. Two links side by side to one
        // directory are both packed; only a link back up is refused.
        ancestors.erase(id);
      } else {
        if (static_cast<uint64_t>(st.st_size) >= (uint64_t(1) << 32))
          throw PackError(Quoted(diskPath) + ": files of 4 GiB or more cannot be packed");
        // Opened just to find an unreadable file during the scan, before its data is needed.
        int fd = open(diskPath.c_str(), O_RDONLY);
        if (fd < 0) throw PackError(Quoted(diskPath) + ": cannot be read: " + ErrnoText(errno));
        close(fd);
        item.size = static_cast<uint64_t>(st.st_size);
        result.items.push_back(item);
      }
    }
  }

 private:
  // Sets storedName, the path as Windows writes it (a/b.txt becomes a\b.txt), and throws if it
  // cannot be unpacked there. It also enters the path in samePaths, so it must run once per item.
  void CheckName(SourceItem& item, const std::string& name) {
    const std::string where = Quoted(item.relativePath);
    if (!DecodeUtf8(item.relativePath, item.storedName)) throw PackError(where + ": the name is not valid UTF-8");
    // Must look at the name on disk: after the replacement below, a backslash in a name could not
    // be told from a separator. The directories above had their own check when the walk met them.
    if (name.find('\\') != std::string::npos)
      throw PackError(where + ": the name holds a backslash, which Windows takes for a separator");
    std::replace(item.storedName.begin(), item.storedName.end(), u'/', u'\\');

    // The stub's own check, so that every name packed here passes it.
    WideString wide(reinterpret_cast<const uint16_t*>(item.storedName.data()),
                    static_cast<uint32_t>(item.storedName.size()));
    Vector<WideString> parts;
    SplitItemPath(wide, parts);
    for (uint32_t p = 0; p < parts.Size(); p++)
      if (IsWindowsAliasPart(parts[p]))
        throw PackError(where +
                        ": the stub refuses this name: Windows takes it for a device or drops its "
                        "trailing dot or blank");
    if (!IsContainedItemPath(parts))
      throw PackError(where + ": the stub refuses this name (it holds a control character or one of : < > \" | ? *)");

    // Counts UTF-16 units, so a character beyond U+FFFF counts as two.
    if (item.storedName.size() > MaxItemPathLength)
      throw PackError(where + ": the path is " + std::to_string(item.storedName.size()) +
                      " characters long; below the installer's temporary directory a path may have at most " +
                      std::to_string(MaxItemPathLength) + " (the Windows path limit)");

    // Windows takes such names for one file: the installer would replace
    // the first by the second, or fail where one is a directory.
    auto [it, fresh] = samePaths.emplace(SameNameKey(item.storedName), item.relativePath);
    if (!fresh)
      throw PackError(where + " and " + Quoted(it->second) +
                      ": Windows does not tell these names apart, so the installer could not unpack both");
  }

  const ScanOptions& options;
  ScanResult& result;
  // Device and inode of the directories being walked, from the top down to the current one.
  std::set<std::pair<dev_t, ino_t>> ancestors;
  std::map<std::u16string, std::string> samePaths;  // SameNameKey of a stored name to its path
};

}  // namespace

// The root may itself be a link to a directory, since stat follows it. It gets no item of its own;
// the list starts with its entries.
ScanResult ScanTree(const std::string& root, const ScanOptions& options) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) throw PackError(Quoted(root) + ": " + ErrnoText(errno));
  if (!S_ISDIR(st.st_mode)) throw PackError(Quoted(root) + ": not a directory");
  ScanResult result;
  TreeWalker walker(options, result);
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  walker.Walk(base, "");
  return result;
}

// Passes the file to chunk in order, in pieces of at most 1 MiB, without holding it whole. A
// change of length may show only after pieces were handed over, so the caller must discard them
// when this throws. An empty file makes no call.
void ReadSourceFileInPieces(const SourceItem& item, const std::function<void(const uint8_t*, size_t)>& chunk) {
  int fd = open(item.diskPath.c_str(), O_RDONLY);
  if (fd < 0) throw PackError(Quoted(item.diskPath) + ": cannot be read: " + ErrnoText(errno));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(item.size, 1 << 20)) + 1);
  uint64_t done = 0;
  for (;;) {
    // One byte more than is left shows a file that grew.
    size_t want = static_cast<size_t>(std::min<uint64_t>(item.size - done, buffer.size() - 1)) + 1;
    // For a file of 5 bytes this asks for 6: getting 6 means it grew. After 5 it asks for 1 more,
    // and a read of 0 ends the loop.
    ssize_t n = read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may change errno.
      int error = errno;
      close(fd);
      throw PackError(Quoted(item.diskPath) + ": cannot be read: " + ErrnoText(error));
    }
    if (static_cast<uint64_t>(n) > item.size - done) {
      close(fd);
      throw PackError(Quoted(item.diskPath) + ": became longer while being packed");
    }
    if (n == 0) break;
    // An exception from the callback passes through unchanged, but the descriptor must be closed
    // first.
    try {
      chunk(buffer.data(), static_cast<size_t>(n));
    } catch (...) {
      close(fd);
      throw;
    }
    done += static_cast<uint64_t>(n);
  }
  close(fd);
  if (done < item.size) throw PackError(Quoted(item.diskPath) + ": became shorter while being packed");
}

// out must have room for item.size bytes; a read never goes past that, even if the file has grown.
void ReadSourceFileInto(const SourceItem& item, uint8_t* out) {
  int fd = open(item.diskPath.c_str(), O_RDONLY);
  if (fd < 0) throw PackError(Quoted(item.diskPath) + ": cannot be read: " + ErrnoText(errno));
  size_t done = 0;
  while (done < item.size) {
    ssize_t n = read(fd, out + done, std::min<size_t>(item.size - done, 1 << 24));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes here is the end of the file before its recorded size, not an error, so
      // errno means nothing then.
      int error = n < 0 ? errno : 0;
      close(fd);
      throw PackError(Quoted(item.diskPath) + (error ? ": cannot be read: " + ErrnoText(error)
                                                     : std::string(": became shorter while being packed")));
    }
    done += static_cast<size_t>(n);
  }
  char extra;
  // The loop stops at the recorded size, so one more byte is asked for to notice a file that grew.
  ssize_t more = read(fd, &extra, 1);
  close(fd);
  if (more > 0) throw PackError(Quoted(item.diskPath) + ": became longer while being packed");
}

std::vector<uint8_t> ReadSourceFile(const SourceItem& item) {
  std::vector<uint8_t> data(item.size);
  ReadSourceFileInto(item, data.data());
  return data;
}

}  // namespace lvpack
