// Host file stream and item properties for list, test and extract.
#include "tools/lvpack/lvpack_installer_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_tree.h"

namespace lvpack {

// Lets the stub's archive code read an installer from a host file, and turns what that code parsed
// into plain values for the commands. OpenedInstaller opens the stream, fills the stub's tables,
// looks for the signature and only then lets the handler parse; GetItemInfo and DescribeFolder
// query that handler afterwards. Faults met while opening the file, and a missing signature, are
// thrown as PackError, while a failed Read, ReadPart or Seek ends the run through ExitWithFailure.
// Those three share the descriptor's one file position.
HostFileInStream::HostFileInStream(const std::string& path) : fd(-1), size(0) {
  fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw PackError("'" + path + "': " + ErrnoText(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The destructor does not run for an object whose constructor throws, so the descriptor is
    // closed by hand here and below.
    close(fd);
    throw PackError("'" + path + "': not a regular file");
  }
  size = static_cast<uint64_t>(st.st_size);
  // The same bound as in Seek: the largest file taken, 0xFFFFFFFE bytes, can still be sought to
  // its end.
  if (size >= 0xFFFFFFFFull) {  // its end position must fit 32 bits
    close(fd);
    throw PackError("'" + path + "': 4 GiB or more; the stub reads images below 4 GiB only");
  }
}

// The extra signature length lets a match that starts exactly at farthestStart be seen whole.
// pread leaves the file position alone, so the handler still starts at 0.
bool HostFileInStream::HoldsSignatureWithin(uint64_t farthestStart) const {
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, farthestStart + ArchiveSignatureSize)));
  size_t done = 0;
  while (done < head.size()) {
    ssize_t n = pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // let the reader meet the fault and name it
    done += static_cast<size_t>(n);
  }
  return std::search(head.begin(), head.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) !=
         head.end();
}

HostFileInStream::~HostFileInStream() {
  if (fd >= 0) close(fd);
}

// All or nothing: a file that ends before count bytes ends the run, so callers never see a short
// read.
bool HostFileInStream::Read(void* data, uint32_t count) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (count > 0) {
    uint32_t n = ReadPart(p, count);
    if (n == 0) ExitWithFailure();
    p += n;
    count -= n;
  }
  return true;
}

// May give fewer bytes than asked; for a nonzero count, 0 means the end of the file.
uint32_t HostFileInStream::ReadPart(void* data, uint32_t count) {
  for (;;) {
    ssize_t n = read(fd, data, count);
    if (n >= 0) return static_cast<uint32_t>(n);
    if (errno != EINTR) ExitWithFailure();
  }
}

bool HostFileInStream::Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) {
  int64_t base;
  if (origin == 0) {
    base = 0;
  } else if (origin == 1) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (origin == 2) {
    base = static_cast<int64_t>(size);
  } else {
    ExitWithFailure();
  }
  // From the start the offset is an unsigned 32-bit position, as in the stub.
  int64_t target = origin == 0 ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : base + offset;
  // A negative base is a failed lseek. A target past the end of the file passes, and a Read there
  // then ends the run.
  if (base < 0 || target < 0 || target >= 0xFFFFFFFFll || lseek(fd, target, SEEK_SET) != target) ExitWithFailure();
  if (newPosition) *newPosition = static_cast<uint32_t>(target);
  return true;
}

void InitStubTables() {
  // What the stub's entry does before its run: without it the signature
  // copy would still hold its altered first byte.
  static bool done = false;
  if (done) return;
  CrcTableInit();
  ArchiveSignatureInit();
  LzmaTablesInit();
  done = true;
}

OpenedInstaller::OpenedInstaller(const std::string& path) : stream(path) {
  InitStubTables();
  // Set before the handler parses, since a fault there ends in the failure hook, which names this
  // file.
  SetFailureContext("'" + path + "'");
  // A file without the signature where the stub looks is no installer at
  // all, rather than a damaged one.
  if (!stream.HoldsSignatureWithin(FarthestArchiveStart))
    throw PackError("'" + path + "': not an installer: no archive within its first " +
                    std::to_string(ArchiveScanLimit >> 20) + " MiB, where the stub looks for one");
  // The stub's own scan limit, so that what opens here opens in the stub.
  const uint32_t maxStartPosition = ArchiveScanLimit;
  handler.Open(&stream, &maxStartPosition, nullptr);
}

// A property of an unexpected type leaves its field at the default, so an absent time or CRC stays
// distinct from zero.
ItemInfo GetItemInfo(ArchiveHandler& handler, uint32_t index) {
  ItemInfo info;
  PropertyValue value;
  handler.GetProperty(index, ItemPropertyId::Path, &value);
  if (const uint16_t* s = value.StringValue()) {
    std::u16string text;
    for (; *s; s++) text.push_back(static_cast<char16_t>(*s));
    info.path = EncodeUtf8(text);
  }
  handler.GetProperty(index, ItemPropertyId::IsDirectory, &value);
  info.isDirectory = value.Type() == VT_BOOL && value.BoolValue();
  handler.GetProperty(index, ItemPropertyId::IsAnti, &value);
  info.isAnti = value.Type() == VT_BOOL && value.BoolValue();
  handler.GetProperty(index, ItemPropertyId::Size, &value);
  if (value.Type() == VT_UI8) info.size = value.UInt64Value();
  handler.GetProperty(index, ItemPropertyId::PackedSize, &value);
  if (value.Type() == VT_UI4) info.packedSize = value.UInt32Value();
  handler.GetProperty(index, ItemPropertyId::Attributes, &value);
  if (value.Type() == VT_UI4) info.attributes = value.UInt32Value();
  handler.GetProperty(index, ItemPropertyId::LastWriteTime, &value);
  if (value.Type() == VT_FILETIME) {
    plat::FileTime t = value.FileTimeValue();
    info.lastWriteTime = (uint64_t(t.high) << 32) | t.low;
  }
  handler.GetProperty(index, ItemPropertyId::Crc, &value);
  if (value.Type() == VT_UI4) info.crc = value.UInt32Value();
  info.folder = handler.database.fileFolder[index];
  return info;
}

// A BCJ2 folder can have several LZMA coders; the largest dictionary stands for them all, as in
// "BCJ2 LZMA:64m".
std::string DescribeFolder(const ArchiveHandler& handler, uint32_t f) {
  const Folder& folder = handler.database.folders[f];
  std::string text;
  bool bcj2 = false;
  uint32_t largest = 0;
  for (uint32_t c = 0; c < folder.coders.Size(); c++) {
    const CoderInfo& coder = folder.coders[c];
    const MethodId& id = coder.methodId;
    if (id.idSize == Bcj2MethodIdSize && memcmp(id.id, Bcj2MethodId, Bcj2MethodIdSize) == 0) {
      bcj2 = true;
    } else if (id.idSize == LzmaMethodIdSize && memcmp(id.id, LzmaMethodId, LzmaMethodIdSize) == 0 &&
               coder.properties.Size() >= 5) {
      const uint8_t* p = coder.properties.Data();
      // Little-endian size after the first property byte: 00 00 00 04 gives 0x04000000, shown as
      // 64m. The cast keeps the top byte out of a signed int's sign bit.
      uint32_t d = p[1] | (p[2] << 8) | (p[3] << 16) | (uint32_t(p[4]) << 24);
      if (d > largest) largest = d;
    } else {
      // Assigned, not appended, so several such coders give one "other ". LZMA with under 5
      // property bytes lands here too.
      text = "other ";
    }
  }
  if (bcj2) text += "BCJ2 ";
  char size[24];
  // Only whole MiB are shown as m: 1.5 MiB becomes 1536k, 1000 bytes round up to 1k, and no LZMA
  // coder gives 0k.
  if (largest >= (1u << 20) && largest % (1u << 20) == 0)
    std::snprintf(size, sizeof size, "%um", largest >> 20);
  else
    std::snprintf(size, sizeof size, "%uk", (largest + 1023) >> 10);
  return text + "LZMA:" + size;
}

}  // namespace lvpack
