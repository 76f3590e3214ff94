// lvpack create: packs a source tree into an installer.
//
// The installer is the stub's image, with a resource section added when it
// is a Windows image (pe_resources.h), followed directly by one Lv archive
// and carrying the PE checksum over the whole file.
// Create scans and checks the tree (lvpack_tree.h), reads every file,
// plans the folders (lvpack_plan.h), codes them in parallel
// (lvpack_encode.h), stores names, times and attributes inline or in
// LZMA-coded additional streams, whichever makes the smaller header, and
// writes the result through a temporary file that is renamed into place
// only when it is complete. The same tree, options and stub always give
// the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/lvpack/lvpack_configuration.h"
#include "tools/lvpack/lvpack_plan.h"
#include "tools/lvpack/pe_resources.h"

namespace lvpack {

// The dictionary size a level uses unless --dict says otherwise: that of
// liblzma's preset for levels 0 to 7; for levels 8 and 9 the largest
// whose window keeps the stub's peak memory within 256 MiB.
uint32_t DefaultDictionarySize(uint32_t level);
const uint32_t LargestDefaultDictionary = 120u << 20;
// Level 9 gives the smallest installers: it fills every folder as far as
// the stub's window allows and looks for the longest matches LZMA can
// code in every stream. Level 8, the default, has the same dictionary and
// as many folders, cut to even sizes (the largest folder's coding time is
// the build's), and searches less hard where that costs least.
const uint32_t DefaultLevel = 8;
const uint32_t LongestMatch = 273;
const uint32_t Level8CodeMatch = 96;  // match length for x86 code's main streams
const uint32_t Level8TextDepth = 64;  // match candidates per position

// The memory lvpack keeps its work within unless --memory-limit says
// otherwise: what one full folder's coding takes at the level and
// dictionary (liblzma's encoder, the folder's data and its coded bytes)
// and a quarter more, from 1 GiB to 2 GiB. Work that needs more than the
// limit alone (a text folder that the parser codes, at levels 8 and 9)
// runs while nothing else does.
uint64_t DefaultMemoryLimit(uint32_t level, uint32_t dictionary);

struct CreateOptions {
  std::string output;                      // the installer to write
  std::string sourceDir;                   // the tree to pack
  std::string stubPath;                    // the stub image
  uint32_t level = DefaultLevel;           // 0 to 9
  std::optional<uint32_t> dictionarySize;  // unset: DefaultDictionarySize(level)
  std::optional<uint64_t> solidSize;       // unset: what one window holds
  Bcj2Mode bcj2 = Bcj2Mode::Auto;
  bool requireSetup = true;
  std::optional<int64_t> clampTime;     // seconds since 1970 (SOURCE_DATE_EPOCH, --mtime)
  unsigned threads = 0;                 // 0: one per processor
  std::optional<uint64_t> memoryLimit;  // unset: DefaultMemoryLimit
  bool quiet = false;
  bool verbose = false;               // name each item as it is packed, and what is excluded
  bool json = false;                  // a JSON summary on standard output at the end
  std::vector<std::string> excludes;  // --exclude, for ScanTree
  bool skipDanglingLinks = false;     // --skip-dangling-links
  // Resources of a Windows stub: every such installer gets a manifest.
  std::optional<std::string> iconPath;
  std::vector<std::pair<std::string, std::string>> versionInfo;  // key, value
  std::optional<ExecutionLevel> executionLevel;                  // unset: asInvoker
  // The installer configuration, in front of the archive when any is
  // chosen; a --run program stands for setup.exe.
  ConfigurationOptions configuration;
};

// Does the whole job; throws PackError on any fault in the input, after
// which no output file exists (an older file at the output path is kept).
void RunCreate(const CreateOptions& options);

}  // namespace lvpack
