// Replays fuzz inputs without libFuzzer: every file named on the command
// line, and every file inside each directory named, goes through the
// target's entry (LV_FUZZ_TARGET) once. A broken rule aborts, as under the
// fuzzer; otherwise the program prints how many inputs were accepted and
// rejected and exits with 0, so that the committed corpora replay in
// every build.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

void Collect(const std::string& path, std::vector<std::string>& files) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) Collect(path + "/" + name, files);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    // Options meant for libFuzzer (-runs=, -max_total_time=) are ignored.
    if (argv[i][0] == '-') continue;
    Collect(argv[i], files);
  }
  unsigned accepted = 0, rejected = 0;
  std::vector<uint8_t> bytes;
  for (const std::string& path : files) {
    if (!ReadFile(path, bytes)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 2;
    }
    FuzzOutcome outcome = LV_FUZZ_TARGET(bytes.data(), bytes.size());
    (outcome == FuzzOutcome::Accepted ? accepted : rejected)++;
  }
  std::printf("replayed %zu inputs: %u accepted, %u rejected\n", files.size(), accepted, rejected);
  return 0;
}
