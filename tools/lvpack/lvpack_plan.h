// How lvpack lays an installer's files out in folders.
//
// Files of x86 code, found by their PE or ELF header, go into BCJ2
// folders, the rest into LZMA folders. Within each kind the files are
// ordered so that similar files sit side by side (x86 code by file name,
// other data by extension, then by directory and name; then by path),
// copies of one file's bytes follow the first of them, and the ordered
// run is cut into folders of at most the solid size: as full as they can
// be, or as even.
// In an LZMA folder the copies are then coded as matches with the bytes
// they repeat and moved behind other files (LayOutCopies).
//
// The stub's LZMA decoder slides a window of the dictionary (at least
// 4 KiB) and 2 MiB over a coder's output, whatever its size, and refuses
// dictionaries above 256 MiB; the windows of one folder together make
// the stub's peak memory. The functions below size dictionaries and the
// memory they take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/lzma_decoder.h"  // LzmaWindowReserve: the stub's window
#include "codecs/lzma_model.h"
#include "tools/encode/lzma_encode.h"

namespace lvpack {

const uint32_t MinDictionarySize = 4096;                   // liblzma's smallest
const uint32_t MaxDictionarySize = LzmaMaxDictionarySize;  // the stub's largest (256 MiB)
const uint32_t StubWindowReserve = LzmaWindowReserve;      // the stub's window beyond the dictionary (2 MiB)
// Folder outputs stay below 4 GiB: the stub reads 32-bit sizes.
const uint64_t MaxFolderSize = 0xFFFFFFFFull;
// The stub takes a folder only when its coders' outputs fit 32 bits
// together, and a BCJ2 folder's make its data twice over (main, call and
// jump streams, then the data): it holds less than 2 GiB. A larger x86
// file goes into an LZMA folder.
const uint64_t MaxBcj2FolderSize = MaxFolderSize / 2;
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
// The same for data read through read, which puts count bytes at offset
// into out, or returns false when it cannot: only the headers are read,
// so a file need not be held for it.
using HeaderReader = std::function<bool(uint64_t offset, size_t count, uint8_t* out)>;
std::vector<std::pair<size_t, size_t>> X86CodeRanges(uint64_t size, const HeaderReader& read);

// Whether data reads as text: at least 95% of a sample of its bytes are
// printable ASCII, white space or UTF-8 bytes. LZMA codes such data best
// with four literal context bits and no position bits.
bool IsMostlyText(const uint8_t* data, size_t size);
// The same over data of a known size that comes piece by piece, in order.
class TextSample {
 public:
  explicit TextSample(uint64_t size);
  void Add(const uint8_t* bytes, size_t count);
  bool MostlyText() const { return seen && text * 100 >= seen * 95; }

 private:
  uint64_t step, at = 0, seen = 0, text = 0;
};

// The bytes of one LZMA coder's sliding window in the stub for a
// dictionary: the dictionary (at least 4 KiB) and the reserve, whatever
// the size of the stream.
uint64_t StubWindowSize(uint32_t dictionarySize);
// The dictionary for one coder of streamSize output bytes: the configured
// size, lowered to the stream size when the stream is smaller (matches
// cannot reach farther anyway).
uint64_t DictionaryForStream(uint64_t streamSize, uint32_t configured);
// The most bytes of one folder when --solid-size is not given: the
// dictionary and as much again, at least 2 MiB more. Folders that large
// lose little of the dictionary's reach and leave several folders to
// code side by side.
uint64_t DefaultSolidSize(uint32_t dictionarySize);

// Level 8 parses a folder of text, or the main stream of a BCJ2 folder,
// of at most ParsedStreamMax bytes: the parser's build of one stays
// within 2 GiB. Its folders are cut there unless --solid-size says
// otherwise; the other levels take DefaultSolidSize.
const uint64_t ParsedStreamMax = uint64_t(160) << 20;
uint64_t LevelSolidSize(uint32_t level, uint32_t dictionarySize);
// Level 9 parses a text stream of at most a full folder at its default
// dictionary, Level9ParsedStreamMax (about 2.2 GiB of build). A longer one
// (a larger --solid-size, or a file larger than that) keeps liblzma's
// search, as at level 8, so that no input's size sets the memory.
const uint64_t Level9ParsedStreamMax = uint64_t(240) << 20;
// The longest stream the level's parser codes; 0 below level 8, which
// does not parse.
uint64_t ParsedStreamLimit(uint32_t level);
// Memory the stub allocates for one LZMA coder: its window, its literal
// tables and its fixed model and input buffer.
uint64_t StubCoderMemory(uint32_t dictionarySize, uint32_t lc, uint32_t lp);

struct PlanFile {
  size_t item;       // caller's index of the file
  std::string path;  // relative path (for ordering)
  uint64_t size;     // > 0
  bool x86;          // BCJ2 candidate
  // Files of one size and one key are taken to hold the same bytes (the
  // caller's hash of the contents); a collision changes the order only.
  uint64_t contentKey = 0;
  bool text = false;  // the caller's TextSample of it, where it took one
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
// bytes (a BCJ2 folder at most MaxBcj2FolderSize), and always at least
// one file.
std::vector<FolderPlan> PlanFolders(const std::vector<PlanFile>& files, Bcj2Mode mode, uint64_t solidSize,
                                    FolderCut cutting = FolderCut::Fullest);

// Copies in an LZMA folder. A file that repeats an earlier file's bytes
// is coded as matches with it, without the match finder (see
// LzmaEncodeWithRepeats), and the copies are moved out of the way of the
// other files: they wait, and are put in a batch behind the files before
// them. The match finder searches the other files alone, with a search
// dictionary of its own. A batch goes in when that many bytes of other
// files have passed since the last one, when it would reach the rest of
// the dictionary, or when waiting longer would take an original out of
// the dictionary's reach, so that a match rarely spans more copies than
// the dictionary leaves room for. The search dictionary is the widest,
// from half to twice the dictionary's average reach in the other files
// (the dictionary times their share), whose batches put at most 1/200 of
// its reach beyond the dictionary. When the whole folder fits the
// dictionary, the copies wait to its end. Copies shorter than MinCopySize
// stay in place.
const uint64_t MinCopySize = 1024;

struct CopyLayout {
  std::vector<size_t> order;        // the folder's files, as indices into the sizes given
  std::vector<LzmaRepeat> repeats;  // the copies' ranges in the folder's data so ordered
  uint64_t searchDictionary = 0;    // how far back the match finder looks in the other files
};

// Lays out a folder of files with these sizes and content keys (in plan
// order); same(i, j) says whether files i and j (of equal size and key)
// hold the same bytes.
CopyLayout LayOutCopies(const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& keys, uint64_t dictionary,
                        const std::function<bool(size_t, size_t)>& same);

}  // namespace lvpack
