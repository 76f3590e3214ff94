// Listing and testing through the stub's reader and extraction engine.
#include "tools/lvpack/lvpack_list.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "extract/extract_callback.h"
#include "tools/lvpack/lvpack_configuration.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/lvpack/lvpack_tree.h"

namespace lvpack {

// A FILETIME counts 100-nanosecond ticks from 1601, so 116444736000000000 becomes 11644473600
// seconds, the Unix epoch offset takes that to 0, and the text is "1970-01-01 00:00:00". Whatever
// is left below a second is dropped here; FormatIsoTime keeps it.
std::string FormatFileTime(uint64_t fileTime) {
  // The quotient is made signed before the subtraction, so a time before 1970 gives negative
  // seconds rather than a huge positive count.
  int64_t seconds = static_cast<int64_t>(fileTime / FileTimeTicksPerSecond) - UnixEpochFileTimeSeconds;
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char text[32];
  // A year that gmtime_r cannot represent, or text that does not fit, yields "?" so the column
  // still shows that a time was stored.
  if (!gmtime_r(&t, &parts) || !strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts)) return "?";
  return text;
}

// Each letter has a fixed place, so columns line up whatever is set: 0x21 (read-only and archive)
// gives ".R..A", and 0x10 alone gives "D....".
std::string FormatAttributes(uint32_t a) {
  std::string s = ".....";
  if (a & 0x10) s[0] = 'D';
  if (a & 0x01) s[1] = 'R';
  if (a & 0x02) s[2] = 'H';
  if (a & 0x04) s[3] = 'S';
  if (a & 0x20) s[4] = 'A';
  return s;
}

// The mode sits in the high 16 bits and counts only when bit 0x8000 is set. For 0x81A48000 the
// shift leaves 0x81A4, octal 0100644, which prints as "-rw-r--r--".
std::string FormatMode(uint32_t a) {
  if (!(a & 0x8000)) return "";
  uint32_t mode = a >> 16;
  std::string s(10, '-');
  switch (mode & 0170000) {
    case 0040000: s[0] = 'd'; break;
    case 0120000: s[0] = 'l'; break;
    case 0100000: s[0] = '-'; break;
    // Types without a letter here, such as a device or a pipe, show "?"; a mode that stores no
    // type at all keeps the dash.
    default: s[0] = mode & 0170000 ? '?' : '-'; break;
  }
  const char* letters = "rwxrwxrwx";
  // The mask starts at owner read (0400) and moves one bit right per letter, so i = 8 tests 0001,
  // execute for others.
  for (int i = 0; i < 9; i++)
    if (mode & (0400 >> i)) s[1 + i] = letters[i];
  // These three steps must follow the loop because they look at the execute letter it wrote. A
  // lower-case letter means execute is set too: 04755 gives "rwsr-xr-x", while 01666 gives
  // "rw-rw-rwT".
  if (mode & 04000) s[3] = s[3] == 'x' ? 's' : 'S';
  if (mode & 02000) s[6] = s[6] == 'x' ? 's' : 'S';
  if (mode & 01000) s[9] = s[9] == 'x' ? 't' : 'T';
  return s;
}

// The archive has to be opened first, since its start offset tells ReadConfiguration where the
// archive begins in the file.
void RunList(const std::string& path) {
  OpenedInstaller installer(path);
  ArchiveHandler& handler = installer.handler;
  std::optional<ConfigurationInfo> configuration = ReadConfiguration(path, handler.database.archiveStartPosition);
  std::printf("%-19s  %-5s  %-10s  %12s  %12s  %-14s  %s\n", "Modified (UTC)", "Attr", "Mode", "Size", "Packed",
              "Method", "Name");
  // The sum repeats the column widths of the format strings with their two-space gaps, plus 4 for
  // the word "Name"; a changed width must be changed in all three places.
  std::printf("%s\n", std::string(19 + 2 + 5 + 2 + 10 + 2 + 12 + 2 + 12 + 2 + 14 + 2 + 4, '-').c_str());
  uint64_t totalSize = 0, totalPacked = 0;
  size_t files = 0, directories = 0;
  for (uint32_t i = 0; i < installer.ItemCount(); i++) {
    ItemInfo item = GetItemInfo(handler, i);
    // An item without data has folder -1, so the sign test must come before the cast and the
    // lookup. Packed size and method belong to the folder as a whole and are shown once, on its
    // first item.
    bool firstOfFolder = item.folder >= 0 && handler.database.folderFirstFile[static_cast<uint32_t>(item.folder)] == i;
    std::string packed = firstOfFolder ? std::to_string(item.packedSize) : "";
    std::string method = firstOfFolder ? DescribeFolder(handler, static_cast<uint32_t>(item.folder)) : "";
    std::string name = item.path + (item.isAnti ? "  (anti item)" : "");
    std::printf("%-19s  %-5s  %-10s  %12llu  %12s  %-14s  %s\n",
                item.lastWriteTime ? FormatFileTime(*item.lastWriteTime).c_str() : "",
                item.attributes ? FormatAttributes(*item.attributes).c_str() : "",
                item.attributes ? FormatMode(*item.attributes).c_str() : "", (unsigned long long)item.size,
                packed.c_str(), method.c_str(), name.c_str());
    totalSize += item.size;
    // packedSize is 0 on all but a folder's first item, so this plain sum counts each folder once.
    totalPacked += item.packedSize;
    (item.isDirectory ? directories : files)++;
  }
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::printf("%s, %s, %llu bytes, %llu packed in %s; archive at offset %llu\n", count(files, "file", "files").c_str(),
              count(directories, "directory", "directories").c_str(), (unsigned long long)totalSize,
              (unsigned long long)totalPacked, count(handler.database.folders.Size(), "folder", "folders").c_str(),
              (unsigned long long)handler.database.archiveStartPosition);
  // A bare archive or an installer without a configuration ends its listing with the totals.
  if (!configuration) return;
  std::printf("Installer configuration:\n");
  std::printf("  %-15s %s\n", "exit code", configuration->exitCodeSetup ? "the program's own" : "0");
  std::printf("  %-15s %s\n", "program", DescribeProgram(*configuration).c_str());
  // The switches are joined with single spaces, and the line is left out when there are none.
  std::string quiet;
  for (const std::string& s : configuration->quietSwitches) quiet += (quiet.empty() ? "" : " ") + s;
  if (!quiet.empty()) std::printf("  %-15s %s\n", "quiet switches", quiet.c_str());
  if (!configuration->extractSwitch.empty())
    std::printf("  %-15s %s DIR\n", "extract switch", configuration->extractSwitch.c_str());
}

namespace {

// Takes the engine's results in test mode: no streams, one result per
// item.
class TestCallback : public ExtractCallback {
 public:
  explicit TestCallback(ArchiveHandler& archiveHandler) : handler(archiveHandler) {}

  // No stream is handed out, so nothing is written. The index is remembered because
  // SetOperationResult is not told which item its result belongs to.
  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode) override {
    *stream = nullptr;
    current = index;
  }
  void PrepareOperation(AskMode) override {}
  // A failed item is reported and counted, then control returns normally, so one bad item does not
  // by itself end the test.
  void SetOperationResult(OperationResult result) override {
    tested++;
    if (result == OperationResult::Ok) return;
    failed++;
    const char* what = result == OperationResult::CrcError            ? "CRC failed"
                       : result == OperationResult::DataError         ? "data error"
                       : result == OperationResult::UnsupportedMethod ? "unsupported method"
                                                                      : "failed";
    std::fprintf(stderr, "lvpack: error: %s: %s\n", GetItemInfo(handler, current).path.c_str(), what);
  }

  size_t tested = 0;
  size_t failed = 0;

 private:
  ArchiveHandler& handler;
  uint32_t current = 0;
};

}  // namespace

// The configuration is checked before anything is decoded, so a missing program is reported by
// exception without waiting for a long test. quiet silences only the success line; failures still
// reach standard error and the returned count.
size_t RunTest(const std::string& path, bool quiet) {
  OpenedInstaller installer(path);
  ArchiveHandler& handler = installer.handler;
  // The stub refuses a damaged configuration, and a program that is no
  // file of the archive.
  std::optional<ConfigurationInfo> configuration = ReadConfiguration(path, handler.database.archiveStartPosition);
  if (configuration && !configuration->program.empty()) {
    bool found = false;
    for (uint32_t i = 0; i < installer.ItemCount() && !found; i++) {
      ItemInfo item = GetItemInfo(handler, i);
      // Paths are compared byte for byte, so a different case or separator does not match.
      // Directories and anti items are passed over because neither provides a file to run.
      found = !item.isDirectory && !item.isAnti && item.path == configuration->program;
    }
    if (!found)
      throw PackError("'" + path + "': the installer configuration runs '" + configuration->program +
                      "', which is no file of the archive");
  }
  TestCallback callback(installer.handler);
  installer.handler.ExtractAll(1, &callback);
  if (!quiet && callback.failed == 0) std::printf("%s: everything is OK (%zu items)\n", path.c_str(), callback.tested);
  return callback.failed;
}

}  // namespace lvpack
