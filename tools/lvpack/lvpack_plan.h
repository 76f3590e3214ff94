// How lvpack lays an installer's files out in folders.
//
// Files of x86 code, found by their PE or ELF header, go into BCJ2
// folders, the rest into LZMA folders. Within each kind the files are
// ordered so that similar files sit side by side (x86 code by file name,
// other data by extension, then by name; then by path), copies of one
// file's bytes follow the first of them, and the ordered run is cut into
// folders of at most the solid size: as full as they can be, or as even.
//
// The stub's LZMA decoder keeps the whole output of a coder in one window
// of dictionary + max(dictionary, 2 MiB) bytes and refuses dictionaries
// above 256 MiB. Every folder lvpack writes must therefore fit that
// window, coder by coder, and the windows of one folder together make the
// stub's peak memory; the functions below size dictionaries and check
// folders against both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/lzma_decoder.h"

namespace lvpack {

const uint32_t MinDictionarySize = 4096;           // liblzma's smallest
const uint32_t MaxDictionarySize = LzmaMaxDictionarySize;   // the stub's largest (256 MiB)
const uint32_t WindowReserveMinimum = LzmaMinBlockSize;     // the stub's smallest block (2 MiB)
// Peak memory the defaults keep the stub within.
const uint64_t DefaultMemoryBudget = 256ull << 20;

enum class Bcj2Mode { Auto, On, Off };

// Whether data starts with the header of an x86 or x86-64 program or
// library: a PE image (MZ, then PE at the offset in 0x3C) for machine
// 0x14C or 0x8664, or an ELF file for machine 3 or 62.
bool IsX86Code(const uint8_t* data, size_t size);

// The file ranges [begin, end) of an x86 program's code: the sections a
// PE image marks as code or executable, or the SHF_EXECINSTR sections of
// a little-endian ELF file, clipped to the file and sorted. A file whose
// headers name no such section (or cannot be read that far) is all code.
std::vector<std::pair<size_t, size_t>> X86CodeRanges(const uint8_t* data, size_t size);

// Whether data reads as text: at least 95% of a sample of its bytes are
// printable ASCII, white space or UTF-8 bytes. LZMA codes such data best
// with four literal context bits and no position bits.
bool IsMostlyText(const uint8_t* data, size_t size);

// Output bytes one LZMA coder of the stub can hold for a dictionary.
uint64_t StubWindowSize(uint32_t dictionarySize);
// The dictionary for one coder of streamSize output bytes: the configured
// size, lowered to the stream size when the stream is smaller (matches
// cannot reach farther anyway) and raised when the window would be too
// small for the stream. Above MaxDictionarySize when no dictionary the
// stub accepts can hold the stream.
uint64_t DictionaryForStream(uint64_t streamSize, uint32_t configured);
// Memory the stub allocates for one LZMA coder: its window, its literal
// tables and its fixed model and input buffer.
uint64_t StubCoderMemory(uint32_t dictionarySize, uint32_t lc, uint32_t lp);

struct PlanFile {
  size_t item;          // caller's index of the file
  std::string path;     // relative path (for ordering)
  uint64_t size;        // > 0
  bool x86;             // BCJ2 candidate
  // Files of one size and one key are taken to hold the same bytes (the
  // caller's hash of the contents); a collision changes the order only.
  uint64_t contentKey = 0;
};

struct FolderPlan {
  bool bcj2 = false;
  std::vector<size_t> files;  // indices into the PlanFile list, in folder order
  uint64_t size = 0;
};

// How a kind's ordered run is cut. Fullest: each folder takes files while
// it stays within the solid size, which gives the fewest and fullest
// folders and the smallest output. Even: as many folders, cut so that the
// largest is as small as it can be; folders are coded side by side and
// the largest decides how long that takes.
enum class FolderCut { Fullest, Even };

// Orders the files and cuts them into folders: BCJ2 folders first (when
// mode allows them), then LZMA folders; a folder holds at most solidSize
// bytes, and always at least one file.
std::vector<FolderPlan> PlanFolders(const std::vector<PlanFile>& files, Bcj2Mode mode, uint64_t solidSize,
                                    FolderCut cutting = FolderCut::Fullest);

}  // namespace lvpack
