// Opening an installer (or a bare archive) with the stub's own reader.
//
// list, test and extract read archives exactly as the stub does: the same
// signature scan with the same 1 MiB limit, the same header parser, the
// same decoders. Only the file access is the packer's own: a read-only
// InStream over a host file. A fault that the stub's code meets ends the
// program through the failure hook (lvpack_error.h) with exit code 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "extract/archive_handler.h"

namespace lvpack {

// InStream over a file opened read-only; Read and Seek end the run
// (ExitWithFailure) when the file cannot give what is asked.
class HostFileInStream : public InStream {
 public:
  // Throws PackError when the file cannot be opened or is 4 GiB or more.
  explicit HostFileInStream(const std::string& path);
  ~HostFileInStream();
  HostFileInStream(const HostFileInStream&) = delete;
  HostFileInStream& operator=(const HostFileInStream&) = delete;

  // Whether the archive signature starts at most farthestStart bytes
  // into the file.
  bool HoldsSignatureWithin(uint64_t farthestStart) const;

  bool Read(void* data, uint32_t size) override;
  uint32_t ReadPart(void* data, uint32_t size) override;
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override;

 private:
  int fd;
  uint64_t size;
};

// Runs the stub's start-up initializers (CRC table, signature, LZMA
// tables) once; OpenedInstaller calls it, and so must any other user of
// the stub's reader in this process.
void InitStubTables();

// An installer opened for list, test or extract.
class OpenedInstaller {
 public:
  // Opens path and reads the archive's header; a damaged archive ends the
  // program (exit code 1) with a message naming path. A file without an
  // archive where the stub looks throws PackError ("not an installer").
  explicit OpenedInstaller(const std::string& path);

  ArchiveHandler handler;
  uint32_t ItemCount() const { return handler.database.files.Size(); }

 private:
  HostFileInStream stream;
};

// One item's properties as GetProperty answers them.
struct ItemInfo {
  std::string path;  // UTF-8, '\' between parts as the stub sees it
  bool isDirectory = false;
  bool isAnti = false;
  uint64_t size = 0;
  uint32_t packedSize = 0;  // on a folder's first item, else 0
  std::optional<uint32_t> attributes;
  std::optional<uint64_t> lastWriteTime;  // FILETIME
  std::optional<uint32_t> crc;
  int32_t folder = -1;
};
ItemInfo GetItemInfo(ArchiveHandler& handler, uint32_t index);

// A short description of folder f's coders, e.g. "BCJ2 LZMA:64m".
std::string DescribeFolder(const ArchiveHandler& handler, uint32_t folder);

}  // namespace lvpack
