// Fixtures of the packer's end-to-end tests: source trees made on disk,
// trees read back for comparison, and lvpack run as a child process.
//
// A tree is a list of entries with their contents, POSIX modes and
// last-write times; MakeTree writes it (times last, directories after
// their contents) and ReadTree takes any directory back into the same
// form, so a packed, extracted or installed tree can be compared with its
// source entry by entry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_time.h"

struct TreeEntry {
  std::string path;  // '/' between parts
  bool directory = false;
  std::string content{};
  mode_t mode = 0644;
  int64_t mtime = 1000000000;  // seconds since 1970
  uint32_t mtimeNanoseconds = 0;
};

struct TreeNode {
  bool directory = false;
  uint64_t size = 0;
  uint32_t crc = 0;
  mode_t mode = 0;             // permission bits
  uint64_t lastWriteTime = 0;  // FILETIME
};
using TreeImage = std::map<std::string, TreeNode>;  // by path with '/'

// Removes root if present and writes the entries below it (parents are
// made as needed).
void MakeTree(const std::string& root, const std::vector<TreeEntry>& entries);
TreeImage ReadTree(const std::string& root);
// What a tree should read back as: its entries, with the directories that
// MakeTree made for them.
TreeImage ImageOf(const std::vector<TreeEntry>& entries);
uint32_t Crc32Of(const std::string& bytes);

using ProgramResult = ChildResult;
// Runs argv[0] (a path) with stdin from /dev/null; env entries are set
// (an empty value removes the variable).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
ProgramResult RunLvpack(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool PathExists(const std::string& path);
// A fresh, empty directory for one test below the build's work directory.
std::string FreshDirectory(const std::string& name);
// Entries of directory (names only, sorted).
std::vector<std::string> ListDirectory(const std::string& directory);

// Bytes that look like an x86 program: a PE header for i386 followed by
// size bytes of pseudo-random code rich in relative calls and jumps.
std::string SyntheticX86Program(size_t size, uint32_t seed);
