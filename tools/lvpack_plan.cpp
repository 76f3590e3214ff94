// Folder planning and the stub's memory arithmetic.
#include "tools/lvpack_plan.h"

#include <algorithm>
#include <cctype>

namespace lvpack {

namespace {
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Extension and file name of a relative path, lower-cased; a leading dot
// (".profile") is part of the name, not an extension.
void SplitName(const std::string& path, std::string& extension, std::string& name) {
  size_t slash = path.rfind('/');
  name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  size_t dot = name.rfind('.');
  extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}
}  // namespace

bool IsX86Code(const uint8_t* data, size_t size) {
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t pe = Le32(data + 0x3C);
    if (pe <= size - 6 && size >= 6 && data[pe] == 'P' && data[pe + 1] == 'E' && data[pe + 2] == 0 &&
        data[pe + 3] == 0) {
      uint32_t machine = Le16(data + pe + 4);
      return machine == 0x14C || machine == 0x8664;
    }
    return false;
  }
  if (size >= 20 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
    // e_machine at 18, in the file's byte order (EI_DATA: 1 little, 2 big).
    uint32_t machine = data[5] == 2 ? (data[18] << 8) | data[19] : Le16(data + 18);
    return machine == 3 || machine == 62;
  }
  return false;
}

uint64_t StubWindowSize(uint32_t dictionarySize) {
  return uint64_t(dictionarySize) + std::max(dictionarySize, WindowReserveMinimum);
}

uint64_t DictionaryForStream(uint64_t streamSize, uint32_t configured) {
  uint64_t d = std::min<uint64_t>(configured, std::max<uint64_t>(streamSize, MinDictionarySize));
  if (StubWindowSize(static_cast<uint32_t>(d)) >= streamSize) return d;
  // The smallest dictionary whose window holds the stream.
  if (streamSize <= 2ull * WindowReserveMinimum) return std::max<uint64_t>(streamSize - WindowReserveMinimum, MinDictionarySize);
  return (streamSize + 1) / 2;
}

uint64_t StubCoderMemory(uint32_t dictionarySize, uint32_t lc, uint32_t lp) {
  // Window plus the 273-byte match spare; 0x300 probabilities per literal
  // coder, each 8 bytes wide; about 16 KiB of other probabilities and a
  // 1 MiB input buffer, rounded up generously.
  return StubWindowSize(dictionarySize) + 273 + (uint64_t(0x300) * 8 << (lc + lp)) + (2ull << 20);
}

std::vector<FolderPlan> PlanFolders(const std::vector<PlanFile>& files, Bcj2Mode mode, uint64_t solidSize) {
  struct Keyed {
    size_t index;
    bool bcj2;
    std::string extension, name;
  };
  std::vector<Keyed> keyed;
  for (size_t i = 0; i < files.size(); i++) {
    Keyed k;
    k.index = i;
    k.bcj2 = mode == Bcj2Mode::On || (mode == Bcj2Mode::Auto && files[i].x86);
    SplitName(files[i].path, k.extension, k.name);
    keyed.push_back(std::move(k));
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.bcj2 != b.bcj2) return a.bcj2;
    if (a.extension != b.extension) return a.extension < b.extension;
    if (a.name != b.name) return a.name < b.name;
    return files[a.index].path < files[b.index].path;
  });

  std::vector<FolderPlan> folders;
  for (const Keyed& k : keyed) {
    uint64_t size = files[k.index].size;
    bool fits = !folders.empty() && folders.back().bcj2 == k.bcj2 && folders.back().size + size <= solidSize;
    if (!fits) {
      folders.emplace_back();
      folders.back().bcj2 = k.bcj2;
    }
    folders.back().files.push_back(k.index);
    folders.back().size += size;
  }
  return folders;
}

}  // namespace lvpack
