// Thin file objects over the platform's file handles.
//
// FileBase opens and closes a handle and reports both to the
// HandleRegistry; InFile reads and seeks, OutFile writes and sets times.
// The streams (file_streams.h) are built on them; the extraction callback
// reaches an OutFile for its times. Results are plain success flags; only a
// short read ends the run here.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

class FileBase {
 public:
  FileBase() : isOpen(false), handle(plat::InvalidHandle) {}
  // Closes the file.
  virtual ~FileBase();
  // True when the file is closed afterwards; a closed file makes no call.
  virtual bool Close();
  // Closes a previous file first, opens name (8-bit path) with the
  // platform's arguments and registers the result, even a failed one.
  // Returns whether the file is open.
  bool Open(const char* name, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
            uint32_t flagsAndAttributes);
  bool IsOpen() const { return isOpen; }
  plat::Handle GetHandle() const { return handle; }

 protected:
  bool isOpen;
  plat::Handle handle;

 private:
  FileBase(const FileBase&);
  FileBase& operator=(const FileBase&);
};

// InFile and OutFile declare their destructors out of line so that their
// virtual tables live with the stub's code, which is built without RTTI.
class InFile : public FileBase {
 public:
  ~InFile() override;
  // Read access.
  bool Open(const char* name, uint32_t shareMode, uint32_t creationDisposition, uint32_t flagsAndAttributes);
  // Shared for reading, existing files only.
  bool Open(const char* name);
  // Reads exactly size bytes: any other count, at the end of the file or
  // not, ends the run. Returns whether the platform read succeeded.
  bool Read(void* data, uint32_t size);
  // Moves by a signed 32-bit offset from origin (0 start, 1 current, 2
  // end); *newPosition gets the platform's answer. Returns false when the
  // seek failed.
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition);
};

class OutFile : public FileBase {
 public:
  OutFile() : creationDisposition(plat::CreateAlways) {}
  ~OutFile() override;
  // Write access.
  bool Open(const char* name, uint32_t shareMode, uint32_t creationDisposition, uint32_t flagsAndAttributes);
  // Shared for reading, with the stored creationDisposition.
  bool Open(const char* name);
  // *written gets the count written; returns whether the write succeeded.
  // Goes to the system in pieces of at most WritePieceSize bytes, and stops
  // at the first piece that fails or is written short.
  bool Write(const void* data, uint32_t size, uint32_t* written);
  static const uint32_t WritePieceSize = 1u << 20;
  // Sets the times that are given; null leaves one unchanged.
  bool SetTime(const plat::FileTime* creationTime, const plat::FileTime* lastAccessTime,
               const plat::FileTime* lastWriteTime);
  bool SetLastWriteTime(const plat::FileTime* lastWriteTime) { return SetTime(0, 0, lastWriteTime); }
  // The last-write time and the Windows attributes in one call through the
  // handle; false where the system cannot set them so (SetLastWriteTime and
  // the path still can).
  bool SetTimeAndAttributes(const plat::FileTime* lastWriteTime, uint32_t attributes) {
    return plat::SetFileTimeAndAttributes(handle, lastWriteTime, attributes);
  }

  uint32_t creationDisposition;
};
