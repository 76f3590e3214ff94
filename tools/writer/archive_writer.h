// ArchiveWriter: writes Lv archives for the tests, the benchmarks and the
// packer.
//
// The writer works from its own model of the format (items, folders, the
// records they become), not from the reader's structures, so that the
// reader and the writer check each other. An archive is described by an
// ArchiveContents: the items in archive order, the folders that hold the
// items' data, and options for every record the reader understands
// (pack CRCs, folder CRCs, names, times and attributes inline or in
// LZMA-coded additional streams, a tail behind the header block). Faulty
// archives on purpose are the tests' business (tests/support/
// archive_surgery.h).
//
// The call chain: lvpack's create (tools/lvpack/lvpack_create.h), the
// tests, the fuzz seeds and the benchmarks build an ArchiveContents; its
// folders come from LzmaFolder or Bcj2Folder (bcj2_folder.h), which code
// through tools/encode/ (liblzma_encoder.h, bcj2_encoder.h), or from the
// packer's own coding jobs (LzmaEncodeWithRepeats, tools/encode/
// lzma_encode.h). WriteArchive (or WriteArchiveFrame, for folders too large
// to hold) lays out the start header, the pack streams and the header
// block, with CRCs from HostCrc32 (host_crc32.h).
//
// Output is the archive image alone, signature first, ready to be appended
// to a stub. Host code: throws std::invalid_argument for contents that
// cannot be written (a data item naming a folder that does not exist, data
// items out of folder order, a coded folder whose size is not its items')
// and std::runtime_error when encoding fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/encode/liblzma_encoder.h"

// ---- Items --------------------------------------------------------------

enum class WriterItemKind {
  File,           // data in a folder; a File without data is written as an EmptyFile
  EmptyFile,      // no data, not a directory
  Directory,      // no data
  AntiFile,       // removes the file of that name
  AntiDirectory,  // removes the directory of that name
};

struct WriterItem {
  WriterItemKind kind = WriterItemKind::File;
  std::u16string name;        // stored as it is (slashes stay slashes)
  std::vector<uint8_t> data;  // File only
  // File only, in place of data, for an item of a coded folder whose data
  // the caller does not hold: its size and CRC.
  std::optional<uint64_t> dataSize;
  uint32_t dataCrc = 0;
  uint32_t folder = 0;                     // File only: index in ArchiveContents::folders
  std::optional<uint64_t> creationTime;    // Windows FILETIME
  std::optional<uint64_t> lastAccessTime;  // Windows FILETIME
  std::optional<uint64_t> lastWriteTime;   // Windows FILETIME
  std::optional<uint32_t> attributes;      // Windows file attributes
};

// Shorthands for the common item kinds; names are UTF-8.
WriterItem FileEntry(std::string_view name, std::vector<uint8_t> data, uint32_t folder = 0);
WriterItem EmptyFileEntry(std::string_view name);
WriterItem DirectoryEntry(std::string_view name);
WriterItem AntiEntry(std::string_view name, bool directory);
// UTF-8 to UTF-16 (surrogate pairs for code points above 0xFFFF).
std::u16string Utf16(std::string_view utf8);

// ---- Folders ------------------------------------------------------------

// A folder as it stands in the archive, built by the caller (or by
// LzmaFolder below). Streams are numbered as in the format: every coder's
// inputs from 0 upwards in coder order, outputs likewise.
struct RawCoder {
  std::vector<uint8_t> methodId;  // 0 to 15 bytes
  uint64_t numInStreams = 1;
  uint64_t numOutStreams = 1;
  std::vector<uint8_t> properties;  // written with flag 0x20 when not empty
  uint8_t extraFlagBits = 0;        // or-ed into the flags byte (bits 6 and 7 for tests)
};

struct RawBindPair {
  uint64_t inIndex;
  uint64_t outIndex;
};

struct RawFolder {
  std::vector<RawCoder> coders;
  std::vector<RawBindPair> bindPairs;  // written as they are
  // Entry k: the input fed by pack stream k. Written when the folder has
  // other than exactly one pack stream; with one, the reader derives it.
  std::vector<uint64_t> packedStreams;
  std::vector<uint64_t> unpackSizes;              // one per output stream
  std::vector<std::vector<uint8_t>> packStreams;  // the bytes of pack stream k, in packedStreams order
  // In place of packStreams, for a folder whose pack streams the caller
  // writes itself (WriteArchiveFrame): their sizes.
  std::vector<uint64_t> packSizes;
};

// Makes the folder's coded form from its output (the data of its items
// back to back).
using FolderEncoder = std::function<RawFolder(const std::vector<uint8_t>& unpacked)>;

// An LZMA coder record with the encoder's property bytes.
RawCoder LzmaCoder(const uint8_t* properties, size_t size);
// One LZMA coder (method 03 01 01, five property bytes, one pack stream).
RawFolder LzmaFolder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& options = {});

struct FolderOptions {
  // The writer codes the items' data: through encoder when it is set,
  // else as one LZMA folder with the options below (unless coded is set).
  FolderEncoder encoder;
  LzmaEncoderOptions lzma;
  // Whether the unpack info carries this folder's CRC; unset follows
  // ArchiveContents::folderCrcs.
  std::optional<bool> crcDefined;
  // The folder already coded by the caller, taken as it stands: the writer
  // neither gathers its items' data nor codes it again, and only checks
  // that the folder's unbound output is as long as that data.
  std::optional<RawFolder> coded{};
};

// ---- The archive --------------------------------------------------------

// Where a record's bytes go.
// External records get additional streams in this order, data index 0
// upwards: the folder list, names, creation, last access and last write
// times, attributes (each one that is external and present).
enum class RecordPlacement {
  Inline,    // in the header block
  External,  // in an LZMA-coded additional stream of its own
};

inline LzmaEncoderOptions FastLzma() {
  LzmaEncoderOptions o;
  o.preset = 1;
  return o;
}

// Additional-stream folders already coded, by their record's bytes and
// the coder options' summary, for callers that write the same records
// more than once (trial layouts, then the archive itself). Safe to share
// between writes on several threads.
class CodedRecordCache {
 public:
  // The folder for record coded with options: the one stored, or coded
  // now and stored.
  RawFolder Folder(const std::vector<uint8_t>& record, const LzmaEncoderOptions& options);

 private:
  std::mutex mutex;
  std::map<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>, RawFolder> folders;
};

struct ArchiveContents {
  std::vector<WriterItem> items;  // archive order
  // Folders in archive order. Data items fill them in item order: every
  // data item's folder index must be at least that of the data item
  // before it, and every folder must receive at least one item. With no
  // folders, data items go into one LZMA folder of default options.
  std::vector<FolderOptions> folders;

  uint8_t versionMajor = 0;
  uint8_t versionMinor = 1;

  bool packCrcs = false;            // a Crc record in the pack info
  bool folderCrcs = false;          // default for FolderOptions::crcDefined
  bool streamCrcs = true;           // a Crc record in the substreams info
  bool subStreamsInfo = true;       // write the substreams record at all
  bool alwaysStreamCounts = false;  // UnpackStreamCounts even when every count is 1
  bool writeNames = true;           // a Names property (when there are items)

  RecordPlacement names = RecordPlacement::Inline;
  RecordPlacement times = RecordPlacement::Inline;
  RecordPlacement attributes = RecordPlacement::Inline;
  RecordPlacement folderList = RecordPlacement::Inline;  // the main folders' coder records
  LzmaEncoderOptions additionalLzma = FastLzma();        // coding of the additional streams
  bool additionalCrcs = true;                            // the additional folders' CRCs
  // Where the additional streams' folders are looked up before they are
  // coded (none: each write codes its own).
  CodedRecordCache* recordCache = nullptr;

  std::vector<uint8_t> gap;   // bytes between the pack streams and the header block
  std::vector<uint8_t> tail;  // bytes behind the header block (never read)
};

// The archive image: start header, pack streams (main, then additional),
// gap, header block, tail.
std::vector<uint8_t> WriteArchive(const ArchiveContents& contents);

// An archive written piece by piece, for folders too large to hold at
// once: the caller writes StartHeaderSize bytes of room, then the main
// folders' pack streams in folder order, then rest, and puts startHeader
// in the room at last. The folders may give packSizes for pack streams and
// the items dataSize and dataCrc for their data (no pack or folder CRCs
// then: they would need the bytes).
struct ArchiveFrame {
  std::vector<uint8_t> startHeader;  // StartHeaderSize bytes
  std::vector<uint8_t> rest;         // additional pack streams, gap, header block, tail
};
ArchiveFrame WriteArchiveFrame(const ArchiveContents& contents);
