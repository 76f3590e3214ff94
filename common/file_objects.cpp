// File objects: every open and close goes through the HandleRegistry.
#include "common/file_objects.h"

#include "common/failure.h"
#include "common/handle_registry.h"

FileBase::~FileBase() { FileBase::Close(); }

bool FileBase::Close() {
  if (!isOpen) return true;
  UnregisterHandle(handle);
  isOpen = !plat::CloseHandle(handle);
  return !isOpen;
}

bool FileBase::Open(const char* name, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                    uint32_t flagsAndAttributes) {
  ExitIfInterrupted();
  Close();
  handle = plat::CreateFile(name, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
  // Registered before it is examined: a failed open moves the bar too.
  RegisterHandle(handle);
  isOpen = handle != plat::InvalidHandle;
  return isOpen;
}

InFile::~InFile() {}

OutFile::~OutFile() {}

bool InFile::Open(const char* name, uint32_t shareMode, uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  return FileBase::Open(name, plat::GenericRead, shareMode, creationDisposition, flagsAndAttributes);
}

bool InFile::Open(const char* name) {
  return Open(name, plat::FileShareRead, plat::OpenExisting, plat::AttributeNormal);
}

bool InFile::Read(void* data, uint32_t size) {
  ExitIfInterrupted();
  uint32_t count = 0;
  bool ok = plat::ReadFile(handle, data, size, &count);
  if (count != size) ExitWithFailure();
  return ok;
}

bool InFile::Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) {
  *newPosition = plat::SetFilePointer(handle, offset, origin);
  return *newPosition != plat::InvalidSetFilePointer;
}

bool OutFile::Open(const char* name, uint32_t shareMode, uint32_t disposition, uint32_t flagsAndAttributes) {
  return FileBase::Open(name, plat::GenericWrite, shareMode, disposition, flagsAndAttributes);
}

bool OutFile::Open(const char* name) {
  return Open(name, plat::FileShareRead, creationDisposition, plat::AttributeNormal);
}

bool OutFile::Write(const void* data, uint32_t size, uint32_t* written) {
  // In pieces: the system copies a piece into its file cache while the
  // piece is still in the processor's cache, and one write of tens of
  // megabytes took eight times as long on Linux (under Wine and natively)
  // as the same bytes in pieces of 1 MiB.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t total = 0;
  bool ok = true;
  while (total < size) {
    ExitIfInterrupted();
    uint32_t piece = size - total < WritePieceSize ? size - total : WritePieceSize;
    uint32_t done = 0;
    ok = plat::WriteFile(handle, p + total, piece, &done);
    total += done;
    if (!ok || done != piece) break;
  }
  *written = total;
  return ok;
}

bool OutFile::SetTime(const plat::FileTime* creationTime, const plat::FileTime* lastAccessTime,
                      const plat::FileTime* lastWriteTime) {
  return plat::SetFileTime(handle, creationTime, lastAccessTime, lastWriteTime);
}
