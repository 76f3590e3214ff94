// ArchiveHandler: opening the archive and answering item properties.
#include "extract/archive_handler.h"

#include "archive/archive_input.h"

void ArchiveHandler::Open(InStream* imageStream, const uint32_t* maxStartPosition, void* openCallback) {
  (void)openCallback;
  stream = 0;
  database.Clear();
  ArchiveInput input;
  input.LocateArchive(imageStream, maxStartPosition);
  input.LoadDatabase(database);
  database.BuildIndices();
  stream = imageStream;
}

namespace {

const uint32_t WholeFolder = ~0u;

// Packed sizes are told once per folder, on its first item: the folder's
// whole packed size, or that of its pack stream k; 0 on any other item.
uint32_t PackedSizeOf(const ArchiveDatabase& database, uint32_t index, uint32_t k) {
  int32_t folder = database.fileFolder[index];
  if (folder < 0 || database.folderFirstFile[(uint32_t)folder] != index) return 0;
  if (k == WholeFolder) return database.FolderPackedSize((uint32_t)folder);
  if (k >= database.folders[(uint32_t)folder].packedStreams.Size()) return 0;
  return database.packSizes[database.folderFirstPackStream[(uint32_t)folder] + k];
}

}  // namespace

uint32_t ArchiveHandler::GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value) {
  // The answer goes straight into value, emptied first.
  value->Clear();
  const FileItem& item = database.files[index];
  switch (propertyId) {
    case ItemPropertyId::Path: {
      // Backslashes for slashes, in the value's own copy of the name.
      value->SetString(item.name.Units());
      for (uint16_t* unit = const_cast<uint16_t*>(value->StringValue()); *unit; unit++)
        if (*unit == '/') *unit = '\\';
      break;
    }
    case ItemPropertyId::IsDirectory: value->SetBool(item.isDirectory); break;
    case ItemPropertyId::Size: value->SetUInt64(item.size); break;
    case ItemPropertyId::PackedSize: value->SetUInt32(PackedSizeOf(database, index, WholeFolder)); break;
    case ItemPropertyId::Attributes:
      if (item.attributesDefined) value->SetUInt32(item.attributes);
      break;
    case ItemPropertyId::CreationTime:
      if (item.creationTimeDefined) value->SetFileTime(item.creationTime);
      break;
    case ItemPropertyId::LastAccessTime:
      if (item.lastAccessTimeDefined) value->SetFileTime(item.lastAccessTime);
      break;
    case ItemPropertyId::LastWriteTime:
      if (item.lastWriteTimeDefined) value->SetFileTime(item.lastWriteTime);
      break;
    case ItemPropertyId::Crc:
      if (item.crcDefined) value->SetUInt32(item.crc);
      break;
    case ItemPropertyId::IsAnti: value->SetBool(item.isAnti); break;
    default:
      if (propertyId >= ItemPropertyId::PackStreamSize && propertyId <= ItemPropertyId::PackStreamSize + 4)
        value->SetUInt32(PackedSizeOf(database, index, propertyId - ItemPropertyId::PackStreamSize));
      break;
  }
  return 0;
}
