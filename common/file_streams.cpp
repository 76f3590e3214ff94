// File streams over InFile and OutFile.
#include "common/file_streams.h"

#include "common/failure.h"

// Adapts the file objects to the stream interfaces: opening reports failure to the caller, while
// Read, Seek and Write end the run on a failed call and so return nothing but true.
bool InFileStream::Open(const char* name) { return file.Open(name); }

bool InFileStream::Read(void* data, uint32_t size) {
  if (!file.Read(data, size)) ExitWithFailure();
  return true;
}

uint32_t InFileStream::ReadPart(void* data, uint32_t size) {
  Read(data, size);
  return size;
}

bool InFileStream::Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) {
  if (origin >= 3) ExitWithFailure();
  uint32_t position;
  bool ok = file.Seek(offset, origin, &position);
  if (newPosition) *newPosition = position;
  if (!ok) ExitWithFailure();
  return true;
}

bool OutFileStream::Create(const char* name) {
  file.creationDisposition = plat::CreateAlways;
  return file.Open(name);
}

bool OutFileStream::CreateNew(const char* name) {
  file.creationDisposition = plat::CreateNew;
  return file.Open(name);
}

bool OutFileStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  uint32_t written = 0;
  bool ok = file.Write(data, size, &written);
  // A short write that the platform reports as successful passes the check below, so this count is
  // the only sign of it.
  if (processed) *processed = written;
  if (!ok) ExitWithFailure();
  return true;
}
