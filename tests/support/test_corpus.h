// Test inputs: English text, real x86 code, random bytes, runs and
// seeded words.
//
// Text comes from the licence texts every Debian system carries; x86 code
// from the code sections of the i386 Windows DLLs of the wine32 package
// when it is installed (X86Code gives an empty vector when it is not).
// Random data is seeded and reproducible. The benchmark uses the x86 code
// too.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace corpus {

// The code sections of a PE image (the whole file when it is none).
inline std::vector<uint8_t> CodeSections(const std::vector<uint8_t>& file) {
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? uint32_t(file[at] | file[at + 1] << 8) : 0u; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t pe = u32(0x3C);
  if (file.size() < 0x40 || pe + 24 > file.size() || u32(pe) != 0x4550) return file;
  size_t numSections = u16(pe + 6), table = pe + 24 + u16(pe + 20);
  std::vector<uint8_t> code;
  for (size_t i = 0; i < numSections; i++) {
    size_t h = table + 40 * i;
    if (h + 40 > file.size() || !(u32(h + 36) & 0x20)) continue;  // IMAGE_SCN_CNT_CODE
    size_t size = std::min(u32(h + 8), u32(h + 16)), at = u32(h + 20);
    if (at < file.size()) code.insert(code.end(), file.begin() + at, file.begin() + std::min(file.size(), at + size));
  }
  return code;
}

inline std::vector<uint8_t> Concatenated(const std::string& dir, const std::string& extension, size_t size,
                                         bool codeOnly = false) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> out;
  while (out.size() < size && !files.empty()) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (codeOnly) bytes = CodeSections(bytes);
      out.insert(out.end(), bytes.begin(), bytes.end());
      if (out.size() >= size) break;
    }
  }
  if (out.size() > size) out.resize(size);
  return out;
}

inline std::vector<uint8_t> Text(size_t size) { return Concatenated("/usr/share/common-licenses", "", size); }

inline std::vector<uint8_t> X86Code(size_t size) {
  return Concatenated("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", size, true);
}

inline std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

inline std::vector<uint8_t> Run(size_t size, uint8_t value = 0x41) { return std::vector<uint8_t>(size, value); }

// Seeded text of 3,000 words, in sentences: repeats at every distance.
inline std::vector<uint8_t> Words(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "w" + std::to_string(random() % 3000) + (random() % 9 ? " " : ".\n");
  text.resize(size);
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace corpus
