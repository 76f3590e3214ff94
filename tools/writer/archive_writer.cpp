// Archive writer: the format as the writer sees it, record by record.
#include "tools/writer/archive_writer.h"

#include <algorithm>
#include <stdexcept>

#include "archive/format.h"
#include "tools/writer/host_crc32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// For example 0x1234 does not fit in 7 bits but fits in 14, so k is 1 and the bytes are 92 34: the
// marker bit 0x80 or-ed with the top bits 0x12, then the low byte.
void PutNumber(Bytes& out, uint64_t v) {
  // Shortest form: k leading 1 bits, then the value's top bits in the first
  // byte and k low bytes behind it.
  uint8_t first = 0;
  uint8_t mask = 0x80;
  int k = 0;
  for (; k < 8; k++) {
    // k + 1 bytes in all carry 7 * (k + 1) value bits. The shift reaches 56 at most, so it stays
    // defined for a 64-bit operand.
    if (v < (uint64_t(1) << (7 * (k + 1)))) {
      first |= static_cast<uint8_t>(v >> (8 * k));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out.push_back(first);
  // From 2^56 up the loop above ends without a break: first is then 0xFF, k is 8, and all eight
  // bytes of the value follow, lowest first.
  for (int i = 0; i < k; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fixed-width little-endian field; bits of v above the given byte count are dropped.
void PutLe(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Packs flags from the top bit down, so true, false, true becomes A0. The count is not stored: a
// reader has to know it from elsewhere, such as the number of items or folders.
void PutBitFlags(Bytes& out, const std::vector<bool>& flags) {
  uint8_t byte = 0;
  uint8_t mask = 0x80;
  for (bool f : flags) {
    if (f) byte |= mask;
    mask >>= 1;
    if (mask == 0) {
      out.push_back(byte);
      byte = 0;
      mask = 0x80;
    }
  }
  // A mask back at 0x80 means the last byte is already out, so a multiple of eight flags, or none,
  // gets no padding byte. Otherwise the unused low bits stay 0.
  if (mask != 0x80) out.push_back(byte);
}

// True for an empty list, unlike AnyTrue, which is false for one.
bool AllTrue(const std::vector<bool>& flags) {
  for (bool f : flags)
    if (!f) return false;
  return true;
}

bool AnyTrue(const std::vector<bool>& flags) {
  for (bool f : flags)
    if (f) return true;
  return false;
}

// A leading 1 stands for "all defined" and saves the bit vector. With flags true, false the bytes
// are 00 80.
void PutDefinedFlags(Bytes& out, const std::vector<bool>& defined) {
  if (AllTrue(defined)) {
    out.push_back(1);
  } else {
    out.push_back(0);
    PutBitFlags(out, defined);
  }
}

// A property of the files info: id, size, bytes.
void PutProperty(Bytes& out, uint8_t id, const Bytes& body) {
  out.push_back(id);
  PutNumber(out, body.size());
  PutBytes(out, body);
}

// Also used by BuildArchive to make an external folder list, so the record must read the same
// inline and in a stream of its own. Unpack sizes are not part of it; PutStreamsInfo writes them
// separately.
void PutFolderRecord(Bytes& out, const RawFolder& folder) {
  PutNumber(out, folder.coders.size());
  uint64_t totalIn = 0;
  for (const RawCoder& c : folder.coders) {
    // The id length shares the flags byte with the flag bits; a length of 16 would spill into
    // them.
    if (c.methodId.size() > 15) throw std::invalid_argument("method id longer than 15 bytes");
    // One input and one output is the implied shape; other shapes set the flag and store both
    // counts.
    bool simple = c.numInStreams == 1 && c.numOutStreams == 1;
    uint8_t flags = static_cast<uint8_t>(c.methodId.size()) | (simple ? 0 : CoderFlagStreamCounts) |
                    (c.properties.empty() ? 0 : CoderFlagProperties) | c.extraFlagBits;
    out.push_back(flags);
    PutBytes(out, c.methodId);
    if (!simple) {
      PutNumber(out, c.numInStreams);
      PutNumber(out, c.numOutStreams);
    }
    if (!c.properties.empty()) {
      PutNumber(out, c.properties.size());
      PutBytes(out, c.properties);
    }
    totalIn += c.numInStreams;
  }
  for (const RawBindPair& bp : folder.bindPairs) {
    PutNumber(out, bp.inIndex);
    PutNumber(out, bp.outIndex);
  }
  // Inputs that no bind pair feeds come from pack streams. One coder with one input and no pairs
  // leaves exactly 1, so the list is omitted; a coder with four inputs and no pairs leaves 4, and
  // the list is written.
  if (totalIn - folder.bindPairs.size() != 1)
    for (uint64_t p : folder.packedStreams) PutNumber(out, p);
}

// Everything one streams info record needs.
struct StreamsModel {
  // Offset of the first pack stream, counted from the end of the start header.
  uint64_t packPosition = 0;
  bool packCrcs = false;
  std::vector<const RawFolder*> folders;  // into ArchiveContents or made
  // This and the per-folder vectors below run parallel to folders. A CRC value is written only
  // where its flag is set, so an undefined one may hold anything.
  std::vector<bool> folderCrcDefined;
  std::vector<uint32_t> folderCrcs;
  std::optional<uint64_t> externalFolderList;  // data index of the folder records
  // Left false for additional streams, where each folder holds one whole record. itemSizes and
  // itemCrcs stay empty then and are not read.
  bool subStreams = false;
  bool alwaysStreamCounts = false;
  bool streamCrcs = false;
  std::vector<std::vector<uint32_t>> itemSizes;  // per folder
  std::vector<std::vector<uint32_t>> itemCrcs;   // per folder
};

// A folder's pack stream sizes, held or described.
std::vector<uint64_t> PackSizes(const RawFolder& f) {
  // Held bytes win over described sizes; packSizes counts only when no pack stream is held.
  if (f.packStreams.empty()) return f.packSizes;
  std::vector<uint64_t> sizes;
  for (const Bytes& p : f.packStreams) sizes.push_back(p.size());
  return sizes;
}

// Writes pack info, unpack info and, if asked, substreams info, each closed by its own IdEnd, with
// a last IdEnd for the whole record. The order is part of the format: later parts are read with
// the folder and stream counts from earlier ones.
void PutStreamsInfo(Bytes& out, const StreamsModel& m) {
  out.push_back(IdPackInfo);
  PutNumber(out, m.packPosition);
  size_t numPack = 0;
  for (const RawFolder* f : m.folders) numPack += PackSizes(*f).size();
  PutNumber(out, numPack);
  out.push_back(IdSize);
  for (const RawFolder* f : m.folders)
    for (uint64_t size : PackSizes(*f)) PutNumber(out, size);
  if (m.packCrcs) {
    // The CRCs are computed from the pack bytes themselves, so a folder that only states sizes
    // cannot supply them.
    for (const RawFolder* f : m.folders)
      if (f->packStreams.empty() && !f->packSizes.empty())
        throw std::invalid_argument("pack CRCs of pack streams that are not held");
    out.push_back(IdCrc);
    out.push_back(1);
    for (const RawFolder* f : m.folders)
      for (const Bytes& p : f->packStreams) PutLe(out, HostCrc32(p), 4);
  }
  out.push_back(IdEnd);

  out.push_back(IdUnpackInfo);
  out.push_back(IdFolderList);
  PutNumber(out, m.folders.size());
  // The switch byte says where the folder records are: 1 and a data index for an additional
  // stream, 0 for records right here. The unpack sizes below stay inline in both cases.
  if (m.externalFolderList) {
    out.push_back(1);
    PutNumber(out, *m.externalFolderList);
  } else {
    out.push_back(0);
    for (const RawFolder* f : m.folders) PutFolderRecord(out, *f);
  }
  out.push_back(IdCoderUnpackSizes);
  // One size for each output stream, bound outputs included, in folder order.
  for (const RawFolder* f : m.folders)
    for (uint64_t s : f->unpackSizes) PutNumber(out, s);
  if (AnyTrue(m.folderCrcDefined)) {
    out.push_back(IdCrc);
    PutDefinedFlags(out, m.folderCrcDefined);
    for (size_t i = 0; i < m.folders.size(); i++)
      if (m.folderCrcDefined[i]) PutLe(out, m.folderCrcs[i], 4);
  }
  out.push_back(IdEnd);

  if (m.subStreams) {
    out.push_back(IdSubStreamsInfo);
    // Counts are needed only when some folder differs from the implied single item, sizes only
    // when some folder holds several. Folders of 1 and 3 items get the counts 1 and 3, and sizes
    // for the first two items of the second folder.
    bool allOne = true;
    bool anyMany = false;
    for (const auto& sizes : m.itemSizes) {
      allOne = allOne && sizes.size() == 1;
      anyMany = anyMany || sizes.size() > 1;
    }
    if (!allOne || m.alwaysStreamCounts) {
      out.push_back(IdUnpackStreamCounts);
      for (const auto& sizes : m.itemSizes) PutNumber(out, sizes.size());
    }
    if (anyMany) {
      out.push_back(IdSize);
      // The last item's size is left out because it is what remains of the folder's output: items
      // of 10, 20 and 30 bytes store 10 and 20. Writing the test as j + 1 < size() keeps it from
      // wrapping on an empty list.
      for (const auto& sizes : m.itemSizes)
        for (size_t j = 0; j + 1 < sizes.size(); j++) PutNumber(out, sizes[j]);
    }
    // A folder of one item whose folder CRC is stored needs no item CRC.
    std::vector<uint32_t> crcs;
    for (size_t i = 0; i < m.folders.size(); i++) {
      if (m.itemSizes[i].size() == 1 && m.folderCrcDefined[i]) continue;
      crcs.insert(crcs.end(), m.itemCrcs[i].begin(), m.itemCrcs[i].end());
    }
    // Written even when every CRC is the folder's: without the record the
    // reader takes every item CRC as undefined.
    if (m.streamCrcs && !m.folders.empty()) {
      out.push_back(IdCrc);
      out.push_back(1);
      for (uint32_t c : crcs) PutLe(out, c, 4);
    }
    out.push_back(IdEnd);
  }
  out.push_back(IdEnd);
}

// Works for held and merely described pack streams alike, so BuildArchive can place what follows
// without having the bytes.
uint64_t PackedSize(const RawFolder& f) {
  uint64_t n = 0;
  for (uint64_t size : PackSizes(f)) n += size;
  return n;
}

// A stated dataSize takes precedence over the length of data.
uint64_t DataSize(const WriterItem& item) { return item.dataSize ? *item.dataSize : item.data.size(); }
// Decides whether an item belongs to a folder or is flagged as an empty stream. A File of length 0
// counts as having no data, so its folder index is ignored.
bool HasData(const WriterItem& item) { return item.kind == WriterItemKind::File && DataSize(item) != 0; }

// The output no bind pair consumes: what the folder unpacks to.
uint64_t FolderOutputSize(const RawFolder& f) {
  // Output numbers are the indexes of unpackSizes. If several outputs are unbound, the lowest one
  // is taken.
  for (uint64_t out = 0; out < f.unpackSizes.size(); out++) {
    bool bound = false;
    for (const RawBindPair& bp : f.bindPairs) bound = bound || bp.outIndex == out;
    if (!bound) return f.unpackSizes[out];
  }
  // Reached when there are no sizes or every output is bound. MainStreams then rejects the folder,
  // since its items' total is not 0.
  return 0;
}

}  // namespace

// The lead byte gives the sequence length and the first value bits. A continuation byte (0x80 to
// 0xBF) or 0xF8 and above in lead position throws.
std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      throw std::invalid_argument("invalid UTF-8");
    }
    // Checked before the loop below reads the continuation bytes, which would otherwise run past
    // the end of the view.
    if (i + n > utf8.size()) throw std::invalid_argument("truncated UTF-8");
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // The 20 bits left are split into two halves of ten. 0x1F600 becomes 0xF600, whose halves
      // 0x3D and 0x200 give D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

WriterItem FileEntry(std::string_view name, std::vector<uint8_t> data, uint32_t folder) {
  WriterItem item;
  item.kind = WriterItemKind::File;
  item.name = Utf16(name);
  item.data = std::move(data);
  item.folder = folder;
  return item;
}

WriterItem EmptyFileEntry(std::string_view name) {
  WriterItem item;
  item.kind = WriterItemKind::EmptyFile;
  item.name = Utf16(name);
  return item;
}

WriterItem DirectoryEntry(std::string_view name) {
  WriterItem item;
  item.kind = WriterItemKind::Directory;
  item.name = Utf16(name);
  return item;
}

WriterItem AntiEntry(std::string_view name, bool directory) {
  WriterItem item;
  item.kind = directory ? WriterItemKind::AntiDirectory : WriterItemKind::AntiFile;
  item.name = Utf16(name);
  return item;
}

// The stream counts keep their defaults of one each, so PutFolderRecord writes this coder without
// them.
RawCoder LzmaCoder(const uint8_t* properties, size_t size) {
  RawCoder coder;
  coder.methodId.assign(std::begin(LzmaMethodId), std::end(LzmaMethodId));
  coder.properties.assign(properties, properties + size);
  return coder;
}

// packedStreams is filled in for completeness of the model; with a single pack stream
// PutFolderRecord does not write it.
RawFolder LzmaFolder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& options) {
  LzmaEncoded coded = LzmaEncode(unpacked, options);
  RawFolder folder;
  folder.coders.push_back(LzmaCoder(coded.properties.data(), coded.properties.size()));
  folder.packedStreams = {0};
  folder.unpackSizes = {unpacked.size()};
  folder.packStreams.push_back(std::move(coded.data));
  return folder;
}

// The mutex guards the map but is not held while coding, so threads can code different records at
// the same time. Two threads may code the same record at once; the one that stores first wins and
// both return its folder.
RawFolder CodedRecordCache::Folder(const std::vector<uint8_t>& record, const LzmaEncoderOptions& options) {
  // The options as the coder sees them: every field that changes its bytes.
  std::vector<uint8_t> key;
  // Adding 1 keeps "unset" (0) apart from "set to 0" (1). Widening to 64 bits first keeps the
  // largest uint32_t from wrapping round to the unset mark.
  auto put = [&](const std::optional<uint32_t>& v) { PutNumber(key, v ? uint64_t(*v) + 1 : 0); };
  // PutNumber's first byte tells its length, so the fields can be joined without one running into
  // the next. An option that changes the coded bytes must be added here, or a lookup could return
  // a folder coded with a different value.
  PutNumber(key, options.preset);
  PutNumber(key, options.extreme);
  put(options.dictionarySize);
  put(options.lc);
  put(options.lp);
  put(options.pb);
  put(options.niceLength);
  PutNumber(key, options.matchFinder ? static_cast<uint64_t>(*options.matchFinder) + 1 : 0);
  put(options.depth);
  PutNumber(key, options.endMarker);
  auto at = std::make_pair(record, std::move(key));
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = folders.find(at);
    if (found != folders.end()) return found->second;
  }
  RawFolder folder = LzmaFolder(record, options);
  std::lock_guard<std::mutex> lock(mutex);
  // emplace leaves an entry that another thread stored in the meantime untouched and returns that
  // one.
  return folders.emplace(std::move(at), std::move(folder)).first->second;
}

namespace {

// The main folders (a default one when items have data but the contents
// name no folder) and the items each one holds, in archive order.
struct MainFolders {
  // options[f] and items[f] describe the same folder. The pointers refer to the contents or to the
  // caller's default folder, which must both outlive this struct.
  std::vector<const FolderOptions*> options;
  std::vector<std::vector<size_t>> items;
};

MainFolders AssignItemsToFolders(const ArchiveContents& contents, const FolderOptions& defaultFolder) {
  const std::vector<WriterItem>& items = contents.items;
  MainFolders folders;
  for (const FolderOptions& fs : contents.folders) folders.options.push_back(&fs);
  bool anyData = false;
  for (const WriterItem& item : items) anyData = anyData || HasData(item);
  // Only data calls for the default folder; an archive of directories and empty files gets no
  // folder at all.
  if (folders.options.empty() && anyData) folders.options.push_back(&defaultFolder);
  folders.items.resize(folders.options.size());
  uint32_t lastFolder = 0;
  for (size_t i = 0; i < items.size(); i++) {
    if (!HasData(items[i])) continue;
    uint32_t f = items[i].folder;
    if (f >= folders.options.size()) throw std::invalid_argument("item names a folder that does not exist");
    // Items carry no folder number in the archive: a reader hands them to folders in order, by the
    // counts. Data items in folders 0, 1, 0 could not be expressed and throw; items without data
    // in between do not matter.
    if (f < lastFolder) throw std::invalid_argument("data items out of folder order");
    lastFolder = f;
    folders.items[f].push_back(i);
  }
  return folders;
}

// The main streams: every folder coded here (into made, which must not
// grow beyond its capacity, as main points into it) or taken as the
// contents give it, with its items' sizes and CRCs.
StreamsModel MainStreams(const ArchiveContents& contents, const MainFolders& folders, std::vector<RawFolder>& made) {
  const std::vector<WriterItem>& items = contents.items;
  StreamsModel main;
  main.packCrcs = contents.packCrcs;
  main.subStreams = contents.subStreamsInfo;
  main.alwaysStreamCounts = contents.alwaysStreamCounts;
  main.streamCrcs = contents.streamCrcs;
  // Reserving room for every folder keeps push_back from moving the elements, as main.folders
  // holds pointers to them.
  made.reserve(folders.options.size());
  for (size_t f = 0; f < folders.options.size(); f++) {
    if (folders.items[f].empty()) throw std::invalid_argument("folder without items");
    const FolderOptions& fs = *folders.options[f];
    bool crcDefined = fs.crcDefined.value_or(contents.folderCrcs);
    std::vector<uint32_t> sizes, crcs;
    uint64_t total = 0;
    uint32_t folderCrc = 0;
    for (size_t i : folders.items[f]) {
      const Bytes& data = items[i].data;
      // Without the bytes neither coding the folder here nor a CRC over its whole output is
      // possible, so the folder must come coded and carry no CRC. The item's own CRC is taken as
      // the caller states it.
      if (items[i].dataSize) {
        if (!fs.coded || crcDefined)
          throw std::invalid_argument("an item without data outside a coded folder, or with a folder CRC");
        sizes.push_back(static_cast<uint32_t>(*items[i].dataSize));
        crcs.push_back(items[i].dataCrc);
        total += *items[i].dataSize;
        continue;
      }
      sizes.push_back(static_cast<uint32_t>(data.size()));
      crcs.push_back(HostCrc32(data));
      // The CRC so far goes in as the starting value, so the result covers the items' data back to
      // back, just as the folder unpacks it.
      if (crcDefined) folderCrc = HostCrc32(data.data(), data.size(), folderCrc);
      total += data.size();
    }
    if (fs.coded) {
      // A mismatch would make the last item's size wrong, as PutStreamsInfo leaves it to be
      // derived from the folder's output.
      if (FolderOutputSize(*fs.coded) != total)
        throw std::invalid_argument("a coded folder's output is not as long as its items' data");
      main.folders.push_back(&*fs.coded);
    } else {
      Bytes unpacked;
      unpacked.reserve(total);
      for (size_t i : folders.items[f]) PutBytes(unpacked, items[i].data);
      // An encoder set by the caller takes precedence over the LZMA options.
      made.push_back(fs.encoder ? fs.encoder(unpacked) : LzmaFolder(unpacked, fs.lzma));
      main.folders.push_back(&made.back());
    }
    main.folderCrcDefined.push_back(crcDefined);
    main.folderCrcs.push_back(folderCrc);
    main.itemSizes.push_back(sizes);
    main.itemCrcs.push_back(crcs);
  }
  return main;
}

// The external records, each to become an additional stream of its own;
// Add gives the record's data index.
struct ExternalRecords {
  std::vector<Bytes> records;
  // The index is the record's position in the list, so the order of Add calls fixes the numbering.
  // AdditionalStreams must keep that order, making folder k from record k.
  uint64_t Add(Bytes bytes) {
    records.push_back(std::move(bytes));
    return static_cast<uint64_t>(records.size() - 1);
  }
  // A property's switch byte after prefix, then its data inline or the
  // data index of the record that holds it.
  Bytes Placed(RecordPlacement placement, Bytes prefix, Bytes data) {
    // The prefix stays in the header block even when the data goes elsewhere. With an empty prefix
    // and the first external record, the property body is 01 00.
    if (placement == RecordPlacement::External) {
      prefix.push_back(1);
      PutNumber(prefix, Add(std::move(data)));
    } else {
      prefix.push_back(0);
      PutBytes(prefix, data);
    }
    return prefix;
  }
};

// The empty stream, empty file and anti flags of the items.
void PutEmptyStreamFlags(Bytes& filesInfo, const std::vector<WriterItem>& items) {
  // emptyStream has one flag per item, but emptyFile and anti have one per empty item only. For a
  // file with data, a directory and an empty file, emptyStream is 0, 1, 1 (byte 60) and emptyFile
  // is 0, 1 (byte 40).
  std::vector<bool> emptyStream, emptyFile, anti;
  for (const WriterItem& item : items) {
    bool empty = !HasData(item);
    emptyStream.push_back(empty);
    if (!empty) continue;
    // A File gets here only when it has no data, so it is marked like an EmptyFile. An empty
    // stream without this flag is a directory.
    emptyFile.push_back(item.kind == WriterItemKind::File || item.kind == WriterItemKind::EmptyFile ||
                        item.kind == WriterItemKind::AntiFile);
    anti.push_back(item.kind == WriterItemKind::AntiFile || item.kind == WriterItemKind::AntiDirectory);
  }
  if (!AnyTrue(emptyStream)) return;
  Bytes body;
  PutBitFlags(body, emptyStream);
  PutProperty(filesInfo, IdEmptyStream, body);
  if (AnyTrue(emptyFile)) {
    body.clear();
    PutBitFlags(body, emptyFile);
    PutProperty(filesInfo, IdEmptyFile, body);
  }
  if (AnyTrue(anti)) {
    body.clear();
    PutBitFlags(body, anti);
    PutProperty(filesInfo, IdAnti, body);
  }
}

void PutNames(Bytes& filesInfo, const ArchiveContents& contents, ExternalRecords& external) {
  Bytes names;
  for (const WriterItem& item : contents.items) {
    // Names are UTF-16LE, each ended by a zero unit. No lengths are stored, so an item with an
    // empty name still needs its terminator to keep the later names in step.
    for (char16_t c : item.name) PutLe(names, c, 2);
    PutLe(names, 0, 2);
  }
  PutProperty(filesInfo, IdNames, external.Placed(contents.names, {}, std::move(names)));
}

// Creation, last access and last write times, each where an item has one.
void PutTimes(Bytes& filesInfo, const ArchiveContents& contents, ExternalRecords& external) {
  struct TimeField {
    uint8_t id;
    // A pointer to member lets one loop serve all three times.
    std::optional<uint64_t> WriterItem::*field;
  };
  const TimeField timeFields[] = {{IdCreationTime, &WriterItem::creationTime},
                                  {IdLastAccessTime, &WriterItem::lastAccessTime},
                                  {IdLastWriteTime, &WriterItem::lastWriteTime}};
  for (const TimeField& tf : timeFields) {
    std::vector<bool> defined;
    Bytes data;
    for (const WriterItem& item : contents.items) {
      const std::optional<uint64_t>& t = item.*tf.field;
      defined.push_back(t.has_value());
      if (t) PutLe(data, *t, 8);
    }
    // A time that no item has gets no property, and so takes no external data index either.
    if (!AnyTrue(defined)) continue;
    Bytes prefix;
    // The defined flags go into the prefix and thus stay inline; only the values of items that
    // have the time can move to an additional stream.
    PutDefinedFlags(prefix, defined);
    PutProperty(filesInfo, tf.id, external.Placed(contents.times, std::move(prefix), std::move(data)));
  }
}

// Built like a time property, with 4-byte values.
void PutAttributes(Bytes& filesInfo, const ArchiveContents& contents, ExternalRecords& external) {
  std::vector<bool> defined;
  Bytes data;
  for (const WriterItem& item : contents.items) {
    defined.push_back(item.attributes.has_value());
    if (item.attributes) PutLe(data, *item.attributes, 4);
  }
  if (!AnyTrue(defined)) return;
  Bytes prefix;
  PutDefinedFlags(prefix, defined);
  PutProperty(filesInfo, IdAttributes, external.Placed(contents.attributes, std::move(prefix), std::move(data)));
}

// The files info record (empty without items); its external parts are
// added to external in the order names, times, attributes.
Bytes FilesInfo(const ArchiveContents& contents, ExternalRecords& external) {
  Bytes filesInfo;
  if (contents.items.empty()) return filesInfo;
  filesInfo.push_back(IdFilesInfo);
  PutNumber(filesInfo, contents.items.size());
  PutEmptyStreamFlags(filesInfo, contents.items);
  if (contents.writeNames) PutNames(filesInfo, contents, external);
  PutTimes(filesInfo, contents, external);
  PutAttributes(filesInfo, contents, external);
  filesInfo.push_back(IdEnd);
  return filesInfo;
}

// The additional streams: one LZMA folder per external record, coded into
// folders (which main points into) and placed after the main pack streams.
StreamsModel AdditionalStreams(const ArchiveContents& contents, const ExternalRecords& external,
                               std::vector<RawFolder>& folders) {
  StreamsModel additional;
  // As with made in MainStreams, the reserve keeps the pointers taken below valid while the vector
  // fills.
  folders.reserve(external.records.size());
  for (const Bytes& record : external.records) {
    folders.push_back(contents.recordCache ? contents.recordCache->Folder(record, contents.additionalLzma)
                                           : LzmaFolder(record, contents.additionalLzma));
    additional.folders.push_back(&folders.back());
    additional.folderCrcDefined.push_back(contents.additionalCrcs);
    // Taken over the unpacked record, not its coded bytes. It is computed in any case, but written
    // only when additionalCrcs sets the flag.
    additional.folderCrcs.push_back(HostCrc32(record));
  }
  return additional;
}

// The additional streams come before the records that refer to them by data index: an external
// folder list is needed to make sense of the main streams.
Bytes HeaderBlock(const StreamsModel& main, const StreamsModel& additional, const Bytes& filesInfo) {
  Bytes header;
  header.push_back(IdHeader);
  if (!additional.folders.empty()) {
    header.push_back(IdAdditionalStreams);
    PutStreamsInfo(header, additional);
  }
  if (!main.folders.empty()) {
    header.push_back(IdMainStreams);
    PutStreamsInfo(header, main);
  }
  PutBytes(header, filesInfo);
  header.push_back(IdEnd);
  return header;
}

// Signature, version and the header block's place, size and CRC into the
// room at the image's start, and the CRC over those fields.
void PutStartHeader(Bytes& image, const ArchiveContents& contents, uint64_t headerOffset, const Bytes& header) {
  std::copy(std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes), image.begin());
  image[StartHeaderVersionOffset] = contents.versionMajor;
  image[StartHeaderVersionOffset + 1] = contents.versionMinor;
  // Offset, size and CRC of the header block, 8 + 8 + 4 bytes.
  Bytes fields;
  PutLe(fields, headerOffset, 8);
  PutLe(fields, header.size(), 8);
  PutLe(fields, HostCrc32(header), 4);
  std::copy(fields.begin(), fields.end(), image.begin() + StartHeaderNextOffsetOffset);
  // Read back from the image, so it must run after the copy above.
  uint32_t startCrc = HostCrc32(image.data() + StartHeaderNextOffsetOffset, StartHeaderCrcCoveredSize);
  for (int i = 0; i < 4; i++) image[StartHeaderCrcOffset + i] = static_cast<uint8_t>(startCrc >> (8 * i));
}

// The archive with or without the main pack streams between the start
// header and the rest: the folders and their items, the records (the
// external ones in order: folder list, names, times, attributes), the
// additional streams that hold those, the header block, and the layout
// behind the start header: main pack streams, additional pack streams,
// gap, header block, tail.
Bytes BuildArchive(const ArchiveContents& contents, bool withMainPacks, Bytes* rest) {
  // Must live as long as the function, since folders.options may point to it.
  const FolderOptions defaultFolder;
  MainFolders folders = AssignItemsToFolders(contents, defaultFolder);
  std::vector<RawFolder> made;  // the main folders coded here
  StreamsModel main = MainStreams(contents, folders, made);

  ExternalRecords external;
  // Runs before FilesInfo so that the folder list gets data index 0, ahead of names, times and
  // attributes.
  if (contents.folderList == RecordPlacement::External && !main.folders.empty()) {
    Bytes records;
    for (const RawFolder* f : main.folders) PutFolderRecord(records, *f);
    main.externalFolderList = external.Add(std::move(records));
  }
  Bytes filesInfo = FilesInfo(contents, external);
  std::vector<RawFolder> additionalFolders;
  StreamsModel additional = AdditionalStreams(contents, external, additionalFolders);

  uint64_t mainPacked = 0;
  for (const RawFolder* f : main.folders) mainPacked += PackedSize(*f);
  main.packPosition = 0;
  // The additional pack streams follow the main ones: with 1000 bytes of main pack streams they
  // start at 1000, even when those bytes are left to the caller.
  additional.packPosition = mainPacked;
  Bytes header = HeaderBlock(main, additional, filesInfo);

  Bytes image(StartHeaderSize, 0);
  // Everything behind the main pack streams goes through this reference. Without the main pack
  // streams, rest must not be null and must start out empty, as its size enters the header offset.
  Bytes& after = withMainPacks ? image : *rest;
  if (withMainPacks) {
    for (const RawFolder* f : main.folders) {
      if (f->packStreams.empty() && !f->packSizes.empty())
        throw std::invalid_argument("a folder's pack streams are not held");
      for (const Bytes& p : f->packStreams) PutBytes(image, p);
    }
  }
  for (const RawFolder* f : additional.folders)
    for (const Bytes& p : f->packStreams) PutBytes(after, p);
  PutBytes(after, contents.gap);
  // Taken before the header is appended, and counted from the end of the start header. With 1000
  // bytes of main pack streams, 200 additional and a gap of 8, both branches give 1208.
  uint64_t headerOffset = withMainPacks ? image.size() - StartHeaderSize : mainPacked + rest->size();
  PutBytes(after, header);
  PutBytes(after, contents.tail);
  // Comes last because it needs the final header offset; it only overwrites the room reserved at
  // the front and adds nothing.
  PutStartHeader(image, contents, headerOffset, header);
  return image;
}

}  // namespace

std::vector<uint8_t> WriteArchive(const ArchiveContents& contents) { return BuildArchive(contents, true, nullptr); }

// The returned image is just the start header here, already counting the main pack streams that
// the caller writes between the two parts.
ArchiveFrame WriteArchiveFrame(const ArchiveContents& contents) {
  ArchiveFrame frame;
  frame.startHeader = BuildArchive(contents, false, &frame.rest);
  return frame;
}
