// The setup.exe of the end-to-end tests, for the native build.
//
// Writes what it finds to the file that LV_PROBE_REPORT names (outside the
// directory it runs in): its arguments, its current directory, its own
// path, and every entry below the current directory with its type, mode,
// size, CRC-32 and last-write time (as a Windows FILETIME). Exits with code
// 7, which the stub must not pass on.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/file_time.h"

namespace {

uint32_t crcTable[256];

uint32_t FileCrc(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0xFFFFFFFFu;
  uint32_t crc = 0xFFFFFFFFu;
  unsigned char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    for (size_t i = 0; i < got; i++) crc = crcTable[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  std::fclose(file);
  return ~crc;
}

void Walk(FILE* report, const std::string& directory, const std::string& relative) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = directory + "/" + name;
    std::string shown = relative.empty() ? name : relative + "\\" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    bool isDirectory = S_ISDIR(info.st_mode);
    uint64_t time = FileTimeOf(info);
    std::fprintf(report, "entry %c %o %llu %08x %llu %s\n", isDirectory ? 'd' : 'f', (unsigned)info.st_mode & 07777,
                 (unsigned long long)info.st_size, isDirectory ? 0u : FileCrc(path), (unsigned long long)time,
                 shown.c_str());
    if (isDirectory) Walk(report, path, shown);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i;
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
    crcTable[i] = r;
  }
  const char* reportPath = std::getenv("LV_PROBE_REPORT");
  if (!reportPath) return 2;
  FILE* report = std::fopen(reportPath, "wb");
  if (!report) return 3;
  char directory[PATH_MAX] = "", self[PATH_MAX] = "";
  if (!getcwd(directory, sizeof directory)) directory[0] = 0;
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  // One argument a line, so that blanks and quotes stay visible.
  for (int i = 1; i < argc; i++) std::fprintf(report, "arg %s\n", argv[i]);
  std::fprintf(report, "cwd %s\n", directory);
  std::fprintf(report, "self %s\n", self);
  std::fprintf(report, "arg0 %s\n", argv[0]);
  const char* pwd = std::getenv("PWD");
  std::fprintf(report, "pwd %s\n", pwd ? pwd : "");
  Walk(report, directory, "");
  std::fprintf(report, "end\n");
  std::fclose(report);
  return 7;
}
