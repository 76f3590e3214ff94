// The whole archive extracted to disk, as the stub does it: an image in
// memory, ArchiveHandler::Open, then ExtractAll in extract mode through the
// stub's DiskExtractCallback into an output directory inside a sandbox
// that also holds a canary file beside the output directory. An image whose
// CRCs do not match runs a second time with them made right.
//
// Rules:
// - nothing is made, changed or removed in the sandbox outside the output
//   directory, whatever the run's outcome;
// - a run that succeeds leaves below the output directory exactly the
//   files the archive holds (a later item replaces an earlier one of the
//   same path, an anti item removes it, unless its path ends in a
//   separator or "."), each with its stated size and, where it has one,
//   its CRC.
//
// The run leaves state behind by design (the stub keeps its files open and
// registered until the process ends): after every input the target closes
// every file descriptor the run opened, empties the handle registry (whose
// storage it made large enough beforehand, outside the heap tracking) and
// releases the blocks the run kept.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "archive/format.h"
#include "common/handle_registry.h"
#include "common/wide_string.h"
#include "extract/archive_handler.h"
#include "extract/disk_extract_callback.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

const uint32_t RegistryReserve = 1u << 16;
const char CanaryText[] = "a file beside the output directory";

std::string sandbox;

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') fds.insert(atoi(e->d_name));
    closedir(dir);
  }
  return fds;
}

void MakeEverythingRemovable(const fs::path& root) {
  std::error_code error;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_directory(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
}

void RemoveSandbox() {
  MakeEverythingRemovable(sandbox);
  std::error_code error;
  fs::remove_all(sandbox, error);
}

void PrepareSandbox() {
  if (sandbox.empty()) {
    const char* tmp = getenv("TMPDIR");
    sandbox = std::string(tmp && *tmp ? tmp : "/tmp") + "/lvfuzz-extract-" + std::to_string(getpid());
    atexit(RemoveSandbox);
    // Room in the registry for every handle an input can open, so that it
    // never grows inside a run.
    for (uint32_t i = 0; i < RegistryReserve; i++) RegisterHandle(plat::InvalidHandle);
    HandleRegistryInit();
  }
  RemoveSandbox();
  fs::create_directories(sandbox + "/out");
  std::ofstream(sandbox + "/canary.txt") << CanaryText;
}

// Whether an item path ends in a part that names no file: an empty one
// (a separator at its end) or ".". The platform takes such a path for a
// directory's, so a file item of it is not found there.
bool EndsInDirectoryPart(const std::string& itemPath) {
  size_t slash = itemPath.rfind('\\');
  std::string last = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
  return last.empty() || last == ".";
}

// The path below the output directory that an item path names: "." and
// empty parts name nothing.
std::string DiskPath(const std::string& itemPath) {
  std::string out, part;
  auto flush = [&]() {
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "\\") + part;
    part.clear();
  };
  for (char c : itemPath) {
    if (c == '\\')
      flush();
    else
      part += c;
  }
  flush();
  return out;
}

struct Expected {
  uint64_t size;
  bool crcDefined;
  uint32_t crc;
};

struct ExtractRun {
  const uint8_t* data;
  size_t size;
  std::map<std::string, Expected>* expected;
  bool tooMany = false;

  void operator()() {
    FuzzImageStream image(data, size);
    ArchiveHandler* handler = new ArchiveHandler;
    uint32_t limit = ArchiveScanLimit;
    handler->Open(&image, &limit, nullptr);
    const ArchiveDatabase& db = handler->database;
    // Each file item opens one handle, a failed open included.
    if (db.files.Size() > RegistryReserve / 2) {
      tooMany = true;
      return;
    }
    {
      UntrackedScope untracked;
      for (uint32_t i = 0; i < db.files.Size(); i++) {
        const FileItem& item = db.files[i];
        std::string name = Utf8Path(item.name);
        std::string path = DiskPath(name);
        if (item.isAnti) {
          // An anti directory removes only an empty directory; an anti file
          // whose path ends as a directory's ("doc\") finds no file.
          if (!item.isDirectory && !EndsInDirectoryPart(name)) expected->erase(path);
        } else if (!item.isDirectory) {
          (*expected)[path] = {item.size, item.crcDefined, item.crc};
        }
      }
    }
    DiskExtractCallback* callback = new DiskExtractCallback;
    plat::FileTime time = {0x256D4000u, 0x01BF53EBu};  // 2000-01-01
    std::string out = sandbox + "/out";
    callback->Init(handler, WideString::FromNarrow(out.c_str()), WideString::FromNarrow("Default"), &time, 0);
    handler->ExtractAll(0, callback);
  }
};

uint32_t FileCrc(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return HostCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void CheckSandbox() {
  std::error_code error;
  for (auto& e : fs::directory_iterator(sandbox, error)) {
    std::string name = e.path().filename().string();
    FUZZ_RULE(name == "out" || name == "canary.txt", "a run made something beside its output directory");
  }
  std::ifstream in(sandbox + "/canary.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  FUZZ_RULE(text == CanaryText, "a run changed a file beside its output directory");
}

void CheckOutput(const std::map<std::string, Expected>& expected) {
  fs::path root = sandbox + "/out";
  MakeEverythingRemovable(root);
  std::map<std::string, std::pair<uint64_t, uint32_t>> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    FUZZ_RULE(!it->is_symlink(), "a run made a link");
    if (!it->is_regular_file()) continue;
    fs::permissions(it->path(), fs::perms::owner_read, fs::perm_options::add, error);
    std::string rel = fs::relative(it->path(), root).string();
    for (char& c : rel)
      if (c == '/') c = '\\';
    found[rel] = {fs::file_size(it->path()), FileCrc(it->path())};
  }
  for (const auto& [path, file] : found) {
    auto want = expected.find(path);
    FUZZ_RULE(want != expected.end(), "a run extracted a file the archive does not hold");
    FUZZ_RULE(file.first == want->second.size, "an extracted file has other than its stated size");
    FUZZ_RULE(!want->second.crcDefined || file.second == want->second.crc, "an extracted file fails its CRC");
  }
  FUZZ_RULE(found.size() == expected.size(), "a file of the archive was not extracted");
}

FuzzOutcome ExtractOnce(const uint8_t* data, size_t size) {
  FuzzInit();
  PrepareSandbox();
  std::map<std::string, Expected> expected;
  std::set<int> before = OpenDescriptors();
  ExtractRun run{data, size, &expected};
  FuzzOutcome outcome = RunGuarded(run, LeftoverBlocks::Release);
  for (int fd : OpenDescriptors())
    if (!before.count(fd)) close(fd);
  HandleRegistryInit();
  CheckSandbox();
  if (outcome == FuzzOutcome::Accepted && !run.tooMany) CheckOutput(expected);
  return outcome;
}

}  // namespace

FuzzOutcome FuzzExtract(const uint8_t* data, size_t size) {
  FuzzOutcome outcome = ExtractOnce(data, size);
  // With its CRCs made right again, a changed header reaches the parsers.
  std::vector<uint8_t> fixed;
  if (WithCrcsRecomputed(data, size, fixed)) ExtractOnce(fixed.data(), fixed.size());
  return outcome;
}
