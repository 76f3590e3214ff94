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

uint32_t ArchiveHandler::GetProperty(uint32_t index, uint32_t propertyId, PropertyValue* value) {
  PropertyValue prop;
  const FileItem& item = database.files[index];
  // Packed sizes are told once per folder, on its first item.
  int32_t folder = database.fileFolder[index];
  bool firstOfFolder = folder >= 0 && database.folderFirstFile[(uint32_t)folder] == index;
  switch (propertyId) {
    case ItemPropertyId::Path: {
      WideString path = item.name;
      path.Replace('/', '\\');
      prop.SetString(path.Units());
      break;
    }
    case ItemPropertyId::IsDirectory: prop.SetBool(item.isDirectory); break;
    case ItemPropertyId::Size: prop.SetUInt64(item.size); break;
    case ItemPropertyId::PackedSize:
      prop.SetUInt32(firstOfFolder ? database.FolderPackedSize((uint32_t)folder) : 0);
      break;
    case ItemPropertyId::Attributes:
      if (item.attributesDefined) prop.SetUInt32(item.attributes);
      break;
    case ItemPropertyId::CreationTime:
      if (item.creationTimeDefined) prop.SetFileTime(item.creationTime);
      break;
    case ItemPropertyId::LastAccessTime:
      if (item.lastAccessTimeDefined) prop.SetFileTime(item.lastAccessTime);
      break;
    case ItemPropertyId::LastWriteTime:
      if (item.lastWriteTimeDefined) prop.SetFileTime(item.lastWriteTime);
      break;
    case ItemPropertyId::Crc:
      if (item.crcDefined) prop.SetUInt32(item.crc);
      break;
    case ItemPropertyId::IsAnti: prop.SetBool(item.isAnti); break;
    default:
      if (propertyId >= ItemPropertyId::PackStreamSize && propertyId <= ItemPropertyId::PackStreamSize + 4) {
        uint32_t k = propertyId - ItemPropertyId::PackStreamSize;
        uint32_t size = 0;
        if (firstOfFolder && k < database.folders[(uint32_t)folder].packedStreams.Size())
          size = database.packSizes[database.folderFirstPackStream[(uint32_t)folder] + k];
        prop.SetUInt32(size);
      }
      break;
  }
  prop.Detach(value);
  return 0;
}
