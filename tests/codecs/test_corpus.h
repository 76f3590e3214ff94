// Test inputs: English text, real x86 code, random bytes and runs.
//
// Text comes from the licence texts every Debian system carries; x86 code
// from the i386 Windows DLLs of the wine32 package when it is installed
// (X86Code gives an empty vector when it is not, and the tests that need
// it skip). Random data is seeded and reproducible.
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

inline std::vector<uint8_t> Concatenated(const std::string& dir, const std::string& extension, size_t size) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> out;
  while (out.size() < size && !files.empty()) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (out.size() >= size) break;
    }
  }
  if (out.size() > size) out.resize(size);
  return out;
}

inline std::vector<uint8_t> Text(size_t size) { return Concatenated("/usr/share/common-licenses", "", size); }

inline std::vector<uint8_t> X86Code(size_t size) {
  return Concatenated("/usr/lib/i386-linux-gnu/wine/i386-windows", ".dll", size);
}

inline std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

inline std::vector<uint8_t> Run(size_t size, uint8_t value = 0x41) { return std::vector<uint8_t>(size, value); }

}  // namespace corpus
