// Trees on disk and child processes for the packer's end-to-end tests.
#include "tests/pack/pack_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tools/writer/host_crc32.h"

namespace fs = std::filesystem;

// ReadTree and ImageOf both checksum through here, so equal content gives equal node.crc on either
// side of a comparison.
uint32_t Crc32Of(const std::string& bytes) {
  return HostCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Whatever stood at root is deleted first. Parent directories that an entry's path merely implies
// are created too, but only listed entries get a mode and time, and ImageOf knows nothing of the
// implied ones; list each directory if the two images are to match.
void MakeTree(const std::string& root, const std::vector<TreeEntry>& entries) {
  fs::remove_all(root);
  fs::create_directories(root);
  for (const TreeEntry& e : entries) {
    std::string path = root + "/" + e.path;
    if (e.directory) {
      fs::create_directories(path);
    } else {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary).write(e.content.data(), static_cast<std::streamsize>(e.content.size()));
    }
  }
  // Times and modes once everything is written, deepest first, so that
  // nothing made later changes a directory's time or needs its write bit.
  std::vector<const TreeEntry*> order;
  for (const TreeEntry& e : entries) order.push_back(&e);
  // More slashes sort first: "a/b/c" (2), then "a/b" (1), then "a" (0). A directory may thus end
  // up with a mode that forbids searching it, since its children were already reached. Being
  // stable, the sort finishes two entries for one path in list order, so the last wins, as in
  // ImageOf.
  std::stable_sort(order.begin(), order.end(), [](const TreeEntry* a, const TreeEntry* b) {
    return std::count(a->path.begin(), a->path.end(), '/') > std::count(b->path.begin(), b->path.end(), '/');
  });
  for (const TreeEntry* e : order) {
    std::string path = root + "/" + e->path;
    struct timespec times[2] = {{e->mtime, static_cast<long>(e->mtimeNanoseconds)},
                                {e->mtime, static_cast<long>(e->mtimeNanoseconds)}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || chmod(path.c_str(), e->mode) != 0)
      throw std::runtime_error("cannot finish " + path);
  }
}

TreeImage ReadTree(const std::string& root) {
  TreeImage image;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string path = fs::relative(it->path(), root).string();
    struct stat st;
    // lstat describes a symbolic link itself rather than its target.
    if (lstat(it->path().c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    TreeNode node;
    node.directory = S_ISDIR(st.st_mode);
    // Drops the file type bits and keeps permissions, setuid, setgid and sticky: 0100644 becomes
    // 0644. ImageOf copies its mode unmasked, so a TreeEntry should hold only these bits.
    node.mode = st.st_mode & 07777;
    node.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    if (!node.directory) {
      std::vector<uint8_t> bytes = ReadBytes(it->path().string());
      node.size = bytes.size();
      node.crc = Crc32Of(std::string(bytes.begin(), bytes.end()));
    }
    image[path] = node;
  }
  return image;
}

TreeImage ImageOf(const std::vector<TreeEntry>& entries) {
  TreeImage image;
  for (const TreeEntry& e : entries) {
    TreeNode node;
    node.directory = e.directory;
    node.mode = e.mode;
    node.lastWriteTime = FileTimeFromUnix(e.mtime, e.mtimeNanoseconds);
    if (!e.directory) {
      node.size = e.content.size();
      node.crc = Crc32Of(e.content);
    }
    image[e.path] = node;
  }
  return image;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::vector<std::string> changes;
  // {"A", "1"} becomes "A=1", but an empty value leaves the bare name, so "A=" cannot be requested
  // through this map.
  for (const auto& [name, value] : env) changes.push_back(value.empty() ? name : name + "=" + value);
  return RunChild(argv[0], argv, changes);
}

ProgramResult RunLvpack(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {LV_PACK_LVPACK};
  argv.insert(argv.end(), args.begin(), args.end());
  // Builds are reproducible only with a fixed clamp; tests that want one
  // say so, the others see none.
  std::map<std::string, std::string> full = {{"SOURCE_DATE_EPOCH", ""}};
  // Applied after the default, so a caller's own SOURCE_DATE_EPOCH replaces the empty one.
  for (const auto& [k, v] : env) full[k] = v;
  return RunProgram(argv, full);
}

// A file that cannot be opened yields the same empty vector as an empty file; PathExists tells a
// missing one apart.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True for a dangling symbolic link as well, because lstat does not follow it.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string FreshDirectory(const std::string& name) {
  std::string path = std::string(LV_PACK_WORK_DIR) + "/" + name;
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
  // Directory iteration order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The same size and seed give the same bytes, as the standard fixes mt19937's sequence and only
// plain remainders are taken from it. Size must exceed 0x400, or the remainder used for function
// offsets divides by zero or wraps.
std::string SyntheticX86Program(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  // MZ, the PE offset at 0x3C, then "PE\0\0" and machine 0x14C.
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = static_cast<char>(0x80);
  // The explicit length 6 keeps the embedded zero bytes, at which a plain C string would end.
  bytes.replace(0x80, 6, std::string("PE\0\0\x4C\x01", 6));
  // Code as compilers make it: a library of short instruction sequences
  // that recur, with relative calls and jumps to a few hundred functions
  // spread over the whole image.
  const uint8_t alphabet[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xEC, 0x10, 0x5D, 0xC3, 0x50, 0x31, 0xC0};
  std::vector<std::string> idioms(600);
  for (std::string& idiom : idioms)
    for (uint32_t n = 4 + random() % 40; n > 0; n--) idiom += static_cast<char>(alphabet[random() % sizeof alphabet]);
  std::vector<uint32_t> functions;
  for (int i = 0; i < 400; i++) functions.push_back(static_cast<uint32_t>(0x200 + random() % (size - 0x400)));
  size_t i = 0x200;
  while (i + 5 < size) {
    if (random() % 4 == 0) {
      uint32_t target = functions[random() % functions.size()];
      // Displacements count from the end of the five-byte instruction. At i = 0x1000 a target of
      // 0x300 gives 0x300 - 0x1005 = -0xD05, stored low byte first as FB F2 FF FF. Calls to one
      // function therefore differ in their operand from site to site.
      int32_t relative = static_cast<int32_t>(target) - static_cast<int32_t>(i + 5);
      bytes[i] = random() % 3 ? static_cast<char>(0xE8) : static_cast<char>(0xE9);
      for (int k = 0; k < 4; k++) bytes[i + 1 + k] = static_cast<char>(relative >> (8 * k));
      i += 5;
    } else {
      // Multiplying two draws favours low indexes, so some idioms recur far more than others:
      // draws of 300 and 300 pick 300 * 300 / 600 = 150.
      const std::string& idiom = idioms[(random() % idioms.size()) * (random() % idioms.size()) / idioms.size()];
      // Clips the last idiom so that replace cannot lengthen the string. At least six bytes remain
      // here and idioms have at least four, so i always advances.
      size_t n = std::min(idiom.size(), size - i);
      bytes.replace(i, n, idiom, 0, n);
      i += n;
    }
  }
  return bytes;
}
