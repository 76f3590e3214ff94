// The source tree of an installer: what lvpack create finds below DIR.
//
// ScanTree walks the tree once, in a fixed order, and checks every entry
// against what the stub can unpack before any slow work starts: names
// must be valid UTF-8 and pass the stub's own item-path check (no control
// characters, none of : < > " | ? * and no backslash, which the stub
// takes for a separator); paths must fit the Windows path limit below a
// temporary directory; no two paths may be the same to Windows, which
// compares names upper-cased (SameNameKey); files must be readable regular files
// below 4 GiB. Symbolic links are followed (the stub makes plain files and
// directories only); a link that loops is an error, and so is one that
// dangles unless such links are to be skipped. Entries that an exclude
// pattern matches are left out before any check, a directory with
// everything in it. Any failure throws PackError naming the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"  // UnixEpochFileTime

namespace lvpack {

// The stub builds every output path as its temporary directory (at most
// 259 characters with its separator: GetTempPath's limit and the name of
// the stub's own directory) plus the item path, and hands paths that long
// to Windows in their \\?\ form, whose limit is 32,767 characters with
// that prefix. Item paths may therefore take 32,767 - 4 - 260 characters.
const uint32_t TempDirectoryAllowance = 260;
const uint32_t MaxItemPathLength = 32767 - 4 - TempDirectoryAllowance;  // 32,503

// Attributes as the stub understands them (Windows values).
const uint32_t AttributeReadOnly = 0x1;
const uint32_t AttributeDirectory = 0x10;
const uint32_t AttributeUnixExtension = 0x8000;  // POSIX st_mode in the high 16 bits

struct SourceItem {
  std::string relativePath;   // UTF-8, '/' between parts, as found below DIR
  std::u16string storedName;  // the name written to the archive: UTF-16, '\' between parts
  std::string diskPath;       // DIR joined with relativePath
  bool isDirectory = false;
  uint64_t size = 0;
  uint64_t lastWriteTime = 0;  // FILETIME, clamped
  uint32_t attributes = 0;
};

struct ScanOptions {
  // Last-write times after this moment (seconds since 1970, UTC) are
  // stored as this moment: SOURCE_DATE_EPOCH and --mtime.
  std::optional<int64_t> clampTime;
  // A file to leave out, by the directory that holds it (device and
  // inode) and its name there: the installer being replaced, when it lies
  // inside the tree. Other names of the same file (hard links) stay in.
  struct Entry {
    uint64_t directoryDevice = 0;
    uint64_t directoryInode = 0;
    std::string name;
  };
  std::optional<Entry> leaveOut;
  // Glob patterns (fnmatch: *, ? and [...], none of which matches a /).
  // A pattern without a / is matched against every entry's name, at any
  // depth; one with a / against the entry's whole path below the root. A
  // pattern ending in / matches directories only.
  std::vector<std::string> excludes;
  // Leave out symbolic links whose target does not exist (each one gives
  // a warning) instead of failing.
  bool skipDanglingLinks = false;
};

// Whether one of the exclude patterns matches the entry at relativePath
// ('/' between parts).
bool IsExcluded(const std::vector<std::string>& patterns, const std::string& relativePath, bool isDirectory);

struct ScanResult {
  std::vector<SourceItem> items;      // directories and files, in walk order
  std::vector<std::string> warnings;  // things that work on some systems only, links skipped
  std::vector<std::string> excluded;  // paths an exclude pattern left out
};

// Walks root (a directory). Throws PackError for the first entry that
// cannot be packed.
ScanResult ScanTree(const std::string& root, const ScanOptions& options);

// Reads a scanned file whole; throws PackError when it cannot be read or
// its size changed since the scan.
std::vector<uint8_t> ReadSourceFile(const SourceItem& item);
// The same into out[0, item.size).
void ReadSourceFileInto(const SourceItem& item, uint8_t* out);
// The same piece by piece: chunk(bytes, count) for each piece in order.
void ReadSourceFileInPieces(const SourceItem& item, const std::function<void(const uint8_t*, size_t)>& chunk);

// A path as the Windows file systems compare names: every UTF-16 unit
// replaced by its simple uppercase mapping (Unicode's, through ICU) where
// that is one unit too; surrogates stay as they are. Two paths with the
// same key are one file on Windows.
std::u16string SameNameKey(const std::u16string& path);

// Windows FILETIME of a POSIX time.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

// Strict UTF-8 to UTF-16: false for malformed input (overlong forms,
// surrogates, truncated sequences, values above U+10FFFF).
bool DecodeUtf8(const std::string& text, std::u16string& out);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string EncodeUtf8(const std::u16string& text);

}  // namespace lvpack
