// DiskExtractCallback: the stub's ExtractCallback, which writes the items
// below an output directory.
//
// For each item in extract mode it turns the stored path into a path below
// the output directory (refusing paths that would leave it), makes the
// directories on the way, replaces whatever is at the item's path, and
// creates the file; once the item has passed its check it sets the stored
// last-write time and attributes and closes the file, so that the run
// holds one output file open at a time. Nothing else can change a closed
// file before setup starts: the temporary directory is the user's own
// (private to the user on POSIX, protected in an elevated run). Every fault shows a message box captioned
// "Lorvat" where there is one, then ends the run. The extraction driver
// makes one for the whole run; the packer reuses it for its extract
// command.
#pragma once

#include <stdint.h>

#include "common/vector.h"
#include "common/wide_string.h"
#include "extract/archive_handler.h"
#include "extract/directory_set.h"
#include "extract/extract_callback.h"
#include "platform/platform.h"

class OutFileStream;

class DiskExtractCallback : public ExtractCallback {
 public:
  DiskExtractCallback();

  // Stores copies of the arguments; outputDirectory gets a trailing
  // backslash. Items without a path get defaultItemName, without a stored
  // time defaultLastWriteTime, without stored attributes defaultAttributes.
  void Init(ArchiveHandler* handler, const WideString& outputDirectory, const WideString& defaultItemName,
            const plat::FileTime* defaultLastWriteTime, uint32_t defaultAttributes);

  // In extract mode: a new file stream for a file item, none for a
  // directory or an anti item (which removes what is at its path). Ends the
  // run for an empty path, a property of an unexpected type, a path that
  // would leave the output directory ("Can not open output file"), an
  // existing entry that cannot be removed ("Can not delete output file")
  // and a file that cannot be created ("Can not open output file").
  // In test and skip mode gives no stream and touches nothing.
  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) override;
  void PrepareOperation(AskMode askMode) override;
  // Returns only for Ok; every other result ends the run, with a message
  // box for UnsupportedMethod, DataError and CrcError.
  void SetOperationResult(OperationResult result) override;

 private:
  // Makes the directories of the item's path below the output directory
  // that are not known yet: those that hold it, and with withItem the
  // item's own; returns whether the deepest of them is one this callback
  // made.
  bool MakeDirectories(bool withItem);
  void RemoveExisting(const WideString& path);
  // The item box of the item last given to GetStream, then the failure
  // routine.
  [[noreturn]] void FailWithMessage(const char* text);

  ArchiveHandler* handler;
  WideString outputDirectory;
  WideString itemPath;  // the stored path of the item last given to GetStream
  WideString diskFilePath;
  bool extractMode;
  plat::FileTime lastWriteTime;
  bool isDirectory;
  bool directoryMade;  // the current item is a directory made anew
  uint32_t attributes;
  OutFileStream* outFileStream;     // made for the first file item, reused for every other
  OutFileStream* currentOutStream;  // the same while a file item is in progress; null otherwise
  WideString defaultItemName;
  plat::FileTime defaultLastWriteTime;
  uint32_t defaultAttributes;
  DirectorySet directories;  // made or found by this callback
};

// A message box captioned "Lorvat" with no owner and flags 0, as the item
// faults show it before the failure box: the text, and on a second line
// the item's path as the archive stores it.
void ShowItemMessage(const char* text, const WideString& itemPath);
