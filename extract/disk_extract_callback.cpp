// DiskExtractCallback.
#include "extract/disk_extract_callback.h"

#include "archive/property_value.h"
#include "common/failure.h"
#include "common/file_finder.h"
#include "common/file_streams.h"
#include "common/vector.h"
#include "extract/directory_set.h"
#include "extract/item_path.h"

void ShowItemMessage(const char* text, const WideString& itemPath) {
  WideString message = WideString::FromNarrow(text);
  message.Append((uint16_t)'\n');
  message.Append(itemPath);
  plat::ShowMessage(0, message.ToNarrow(), "Lorvat", 0);
}

namespace {

// One item's properties, each read in turn into value.
struct ItemProperties {
  ItemProperties(ArchiveHandler* itemHandler, uint32_t itemIndex) : handler(itemHandler), index(itemIndex) {}

  ArchiveHandler* handler;
  uint32_t index;
  PropertyValue value;

  // True when the property has the expected type, false when the handler
  // has none (VT_EMPTY: the caller's default). Any other type ends the run,
  // the booleans' included: the bits of another type are no answer to a
  // yes-or-no question.
  bool Read(uint32_t id, uint16_t type) {
    handler->GetProperty(index, id, &value);
    if (value.Type() == type) return true;
    if (value.Type() != VT_EMPTY) ExitWithFailure();
    return false;
  }
};

}  // namespace

// The per-item fields and the defaults are written (by GetStream and Init)
// before anything reads them.
DiskExtractCallback::DiskExtractCallback()
    : handler(0), extractMode(false), directoryMade(false), outFileStream(0), currentOutStream(0) {}

void DiskExtractCallback::Init(ArchiveHandler* archiveHandler, const WideString& directory, const WideString& itemName,
                               const plat::FileTime* itemTime, uint32_t itemAttributes) {
  handler = archiveHandler;
  outputDirectory = directory;
  AddTrailingBackslash(outputDirectory);
  defaultItemName = itemName;
  defaultLastWriteTime = *itemTime;
  defaultAttributes = itemAttributes;
}

void DiskExtractCallback::GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) {
  currentOutStream = 0;
  ItemProperties item(handler, index);
  const PropertyValue& value = item.value;
  if (item.Read(ItemPropertyId::Path, VT_BSTR))
    itemPath = value.StringValue();
  else
    itemPath = defaultItemName;
  if (askMode != AskMode::AskExtract) return;

  attributes = item.Read(ItemPropertyId::Attributes, VT_UI4) ? value.UInt32Value() : defaultAttributes;
  isDirectory = item.Read(ItemPropertyId::IsDirectory, VT_BOOL) && value.BoolValue();
  bool isAnti = item.Read(ItemPropertyId::IsAnti, VT_BOOL) && value.BoolValue();
  lastWriteTime = item.Read(ItemPropertyId::LastWriteTime, VT_FILETIME) ? value.FileTimeValue() : defaultLastWriteTime;

  if (itemPath.Length() == 0) ExitWithFailure();
  // Nothing of an item whose path would leave the output directory is
  // made, not even its directories.
  if (!IsContainedItemPath(itemPath)) FailWithMessage("Can not open output file");

  diskFilePath = outputDirectory;
  diskFilePath.Append(itemPath);
  bool made = !isAnti && MakeDirectories(isDirectory);
  directoryMade = isDirectory && made;
  if (isDirectory) {
    if (isAnti) {
      // A directory that is not empty stays; what the set knew below it
      // may be gone.
      plat::RemoveDirectory(diskFilePath.ToNarrow());
      directories.Clear();
    }
    return;
  }
  if (isAnti) {
    RemoveExisting(diskFilePath);
    return;
  }

  // One stream serves every file: each is closed once its item is done.
  if (!outFileStream) outFileStream = new OutFileStream;
  // Usually nothing is at the path yet, and one call makes the file. When
  // that fails, whatever is there is removed (a link as a link, never its
  // target) and the file is made again; looking first would cost a search
  // of the directory for every file.
  if (!outFileStream->CreateNew(diskFilePath.ToNarrow())) {
    RemoveExisting(diskFilePath);
    if (!outFileStream->Create(diskFilePath.ToNarrow())) FailWithMessage("Can not open output file");
  }
  currentOutStream = outFileStream;
  *stream = outFileStream;
}

bool DiskExtractCallback::MakeDirectories(bool withItem) {
  // The directories are the leading parts of the full path: the output
  // directory, then the path up to each separator of the item's path (and
  // the whole path for a directory). Their ends are found where they lie.
  const uint16_t* units = diskFilePath.Units();
  uint32_t top = outputDirectory.Length() - 1, length = diskFilePath.Length();
  // The end of the directory above the one ending at end (top: the output
  // directory, which exists), and of the one below it.
  auto above = [&](uint32_t end) {
    while (end > top + 1 && !IsItemPathSeparator(units[end - 1])) end--;
    return end > top + 1 ? end - 1 : top;
  };
  auto below = [&](uint32_t end) {
    do end++;
    while (end < length && !IsItemPathSeparator(units[end]));
    return end;
  };
  uint32_t deepest = withItem ? length : above(length);
  // From the deepest up to the first one that is known (or the output
  // directory), then down, making each.
  uint32_t known = deepest;
  bool made = false;
  while (known != top && !directories.Contains(units, known, &made)) known = above(known);
  while (known != deepest) {
    known = below(known);
    // A directory that exists already is normal; one that cannot be made
    // shows up when the file below it cannot be created.
    made = plat::CreateDirectory(WideString(units, known).ToNarrow());
    directories.Add(units, known, made);
  }
  return made;
}

void DiskExtractCallback::RemoveExisting(const WideString& path) {
  const char* narrowPath = path.ToNarrow();
  plat::FindData entry;
  if (!FindEntry(narrowPath, entry)) return;
  if (!plat::SetFileAttributes(narrowPath, 0) || !plat::DeleteFile(narrowPath))
    FailWithMessage("Can not delete output file");
}

void DiskExtractCallback::FailWithMessage(const char* text) {
  ShowItemMessage(text, itemPath);
  ExitWithFailure();
}

void DiskExtractCallback::PrepareOperation(AskMode askMode) { extractMode = askMode == AskMode::AskExtract; }

void DiskExtractCallback::SetOperationResult(OperationResult result) {
  switch (result) {
    case OperationResult::Ok: break;
    case OperationResult::UnsupportedMethod: FailWithMessage("Unsupported Method");
    case OperationResult::DataError: FailWithMessage("Data Error");
    case OperationResult::CrcError: FailWithMessage("CRC Failed");
    default: ExitWithFailure();
  }
  // The file's time and attributes are set through its handle in one
  // call, which costs far less than finding it again by its path, and the
  // file is closed: the run holds one output file open at a time, however
  // many the archive has.
  bool setByPath = false;
  if (currentOutStream) {
    OutFile& file = currentOutStream->file;
    setByPath = !file.SetTimeAndAttributes(&lastWriteTime, attributes);
    if (setByPath) file.SetLastWriteTime(&lastWriteTime);
    file.Close();
  } else {
    // A directory this run has just made has plain attributes already.
    setByPath = extractMode && !(directoryMade && plat::IsNewDirectoryAttributes(attributes));
  }
  if (setByPath) plat::SetFileAttributes(diskFilePath.ToNarrow(), attributes);
  if (!currentOutStream && setByPath && directoryMade)
    directories.Add(diskFilePath.Units(), diskFilePath.Length(), false);
  currentOutStream = 0;
}
