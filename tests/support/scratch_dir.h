// A scratch directory for one test: made fresh below the host's temporary
// directory and removed with everything in it (write bits restored first,
// links not followed) when the test ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && base[0] == '/' ? base : "/tmp") + "/lvtest.XXXXXX";
    if (!mkdtemp(templ.data())) abort();
    path = templ;
  }
  ~ScratchDir() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    chmod(path.c_str(), 0700);
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The path of name below the directory (slash form).
  std::string operator/(const std::string& name) const { return path + "/" + name; }

  std::string path;
};

inline void WriteTextFile(const std::string& name, const std::string& contents) {
  std::ofstream out(name, std::ios::binary);
  out << contents;
}

inline std::string ReadTextFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
