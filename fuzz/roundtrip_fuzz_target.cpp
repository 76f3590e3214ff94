// Archives made by the writer from a description that the fuzz input
// chooses (items of every kind with names, data, times and attributes;
// LZMA and BCJ2 folders; records inline or in additional streams; every
// CRC option; a gap and a tail), opened and tested by the stub's reader.
// The writer works from its own model of the format, so the two check
// each other.
//
// Rules: the stub accepts every such archive; every item comes back with
// its kind, name, size, times and attributes; every item's bytes, as the
// engine hands them over in test mode, equal the data that was written.
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/failure.h"
#include "extract/archive_handler.h"
#include "extract/extract_callback.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace {

// Collects each item's bytes outside the run's heap tracking.
class CollectingCallback : public ExtractCallback {
 public:
  // Sized before the run, one buffer an item, so that GetStream can reject an index the archive
  // should not have.
  explicit CollectingCallback(size_t items) {
    UntrackedScope untracked;
    data.resize(items);
  }
  // Hands out the same sink for every item and only switches current, so all bytes up to the next
  // call go to this item. This relies on items being extracted one after another.
  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode) override {
    FUZZ_RULE(index < data.size(), "an item index beyond the archive");
    current = index;
    sink.owner = this;
    *stream = &sink;
  }
  void PrepareOperation(AskMode) override {}
  // The count lets the run notice items that were passed over without a result.
  void SetOperationResult(OperationResult result) override {
    FUZZ_RULE(result == OperationResult::Ok, "an item the writer made failed its check");
    results++;
  }

  struct Sink : public SequentialOutStream {
    // Growing the buffer allocates memory that outlives the run, hence the untracked scope. The
    // whole block is always taken, and processed may be null.
    bool Write(const void* bytes, uint32_t size, uint32_t* processed) override {
      UntrackedScope untracked;
      const uint8_t* p = static_cast<const uint8_t*>(bytes);
      owner->data[owner->current].insert(owner->data[owner->current].end(), p, p + size);
      if (processed) *processed = size;
      return true;
    }
    CollectingCallback* owner = nullptr;
  };

  std::vector<std::vector<uint8_t>> data;
  uint32_t current = 0;
  size_t results = 0;
  Sink sink;
};

// The last character takes two UTF-16 units, and Name picks single units, so a name can contain
// half a surrogate pair.
const char16_t NameUnits[] = u"abcxyz._-/\\ \u00e9\u65e5\U0001F600";

std::u16string Name(FuzzReader& r, size_t index) {
  std::u16string name;
  size_t n = r.Byte() % 10;
  // Leaves out the terminating zero, which would otherwise end up inside names.
  const size_t alphabet = sizeof(NameUnits) / sizeof(NameUnits[0]) - 1;
  for (size_t i = 0; i < n; i++) name += NameUnits[r.Byte() % alphabet];
  // Keeps each name non-empty and ending in a digit, whatever was drawn. The digit repeats from
  // the eleventh item on, so names need not be unique.
  name += u"n" + std::u16string(1, (char16_t)(u'0' + index % 10));
  return name;
}

// A length of 0 is possible and makes a file without data, which Describe then puts in no folder.
std::vector<uint8_t> Data(FuzzReader& r) {
  size_t n = r.Byte() | ((r.Byte() & 0x0F) << 8);  // up to 4 KiB
  uint8_t kind = r.Byte();
  std::vector<uint8_t> out(n);
  uint32_t s = kind * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    // Stepped for every kind, though only noise and calls use it. In the calls kind every ninth
    // byte is 0xE8 and the others are 0 to 15.
    s = s * 1103515245u + 12345u;
    switch (kind % 4) {
      case 0: out[i] = (uint8_t)(s >> 24); break;                        // noise
      case 1: out[i] = "setup data "[i % 11]; break;                     // text
      case 2: out[i] = (i % 9 == 0) ? 0xE8 : (uint8_t)(s >> 28); break;  // calls
      default: out[i] = r.Byte(); break;                                 // from the input
    }
  }
  return out;
}

// Derives all settings from one byte, so they are not independent. For 100: preset 1, lc = 33 % 5
// = 3, lp = 6 % 2 = 0, pb = 2, a dictionary of 4096 << 4 = 64 KiB and no end marker. The modulus
// for lp keeps lc + lp within 4.
LzmaEncoderOptions Options(uint8_t b) {
  LzmaEncoderOptions o;
  o.preset = b % 3;
  o.lc = (b / 3) % 5;
  o.lp = (b / 15) % (5 - *o.lc);
  o.pb = (b / 45) % 5;
  o.dictionarySize = 4096u << ((b / 7) % 5);
  o.endMarker = (b & 0x80) != 0;
  return o;
}

// The order of reads is the input format, and the seeds depend on it. It always returns true; a
// description that cannot be written shows up as an exception from the writer.
bool Describe(FuzzReader& r, ArchiveContents& contents) {
  uint8_t flags = r.Byte();
  contents.packCrcs = flags & 1;
  contents.folderCrcs = flags & 2;
  contents.streamCrcs = flags & 4;
  contents.alwaysStreamCounts = flags & 8;
  // This bit and bit 32 are inverted, so a zero flags byte still writes names and the CRCs of
  // additional streams.
  contents.writeNames = !(flags & 16);
  contents.additionalCrcs = !(flags & 32);
  uint8_t placement = r.Byte();
  contents.names = placement & 1 ? RecordPlacement::External : RecordPlacement::Inline;
  contents.times = placement & 2 ? RecordPlacement::External : RecordPlacement::Inline;
  contents.attributes = placement & 4 ? RecordPlacement::External : RecordPlacement::Inline;
  contents.folderList = placement & 8 ? RecordPlacement::External : RecordPlacement::Inline;
  contents.additionalLzma = Options(r.Byte());
  contents.additionalLzma.endMarker = false;
  if (placement & 16) contents.gap = r.Bytes(r.Byte() % 64);
  if (placement & 32) contents.tail = r.Bytes(r.Byte() % 64);

  size_t numItems = r.Byte() % 12;
  uint32_t folder = 0;
  bool folderUsed = false;
  for (size_t i = 0; i < numItems; i++) {
    WriterItem item;
    uint8_t kind = r.Byte();
    item.kind = (WriterItemKind)(kind % 5);
    item.name = Name(r, i);
    if (item.kind == WriterItemKind::File) {
      item.data = Data(r);
      if (!item.data.empty()) {
        // Moves on only after the current folder has received data. Folder numbers therefore start
        // at 0, leave no gaps and never decrease from item to item, even if the first file has the
        // bit set.
        if (folderUsed && (kind & 0x80)) folder++;
        item.folder = folder;
        folderUsed = true;
      }
    }
    uint8_t extras = r.Byte();
    if (extras & 1) item.creationTime = (uint64_t)r.UInt32() << 24 | r.Byte();
    if (extras & 2) item.lastAccessTime = (uint64_t)r.UInt32() << 20;
    if (extras & 4) item.lastWriteTime = (uint64_t)r.UInt32() << 28 | r.UInt32();
    if (extras & 8) item.attributes = r.UInt32();
    contents.items.push_back(item);
  }
  if (folderUsed) {
    for (uint32_t f = 0; f <= folder; f++) {
      FolderOptions options;
      uint8_t b = r.Byte();
      options.lzma = Options(b);
      if (b % 4 == 3) {
        // Captured by value, since the function is stored in contents and called after this loop
        // has ended.
        LzmaEncoderOptions main = options.lzma;
        main.endMarker = false;
        options.encoder = [main](const std::vector<uint8_t>& u) { return Bcj2Folder(u, main); };
      }
      // Otherwise crcDefined keeps its default and the writer decides.
      if (r.Byte() & 1) options.crcDefined = (b & 0x40) != 0;
      contents.folders.push_back(options);
    }
  }
  // Without the substreams record each folder is one item stream.
  std::vector<int> perFolder(contents.folders.size(), 0);
  for (const WriterItem& item : contents.items)
    if (item.kind == WriterItemKind::File && !item.data.empty()) perFolder[item.folder]++;
  bool single = true;
  for (int n : perFolder) single = single && n == 1;
  // The record may be left out only if each folder holds exactly one file with data. Two files in
  // one folder give n = 2 and keep it, whatever the flag says.
  contents.subStreamsInfo = !(single && (flags & 64));
  return true;
}

// Compares unit by unit, so unpaired surrogates count as well; the length check first keeps CharAt
// within the name.
bool SameUnits(const WideString& got, const std::u16string& want) {
  if (got.Length() != want.size()) return false;
  for (size_t i = 0; i < want.size(); i++)
    if (got.CharAt((uint32_t)i) != (uint16_t)want[i]) return false;
  return true;
}

void CheckItem(const FileItem& got, const WriterItem& want, bool namesWritten, const std::vector<uint8_t>& bytes) {
  // A file written with no data must come back like an empty file, with size 0 and no bytes.
  bool hasData = want.kind == WriterItemKind::File && !want.data.empty();
  bool directory = want.kind == WriterItemKind::Directory || want.kind == WriterItemKind::AntiDirectory;
  bool anti = want.kind == WriterItemKind::AntiFile || want.kind == WriterItemKind::AntiDirectory;
  FUZZ_RULE(got.isDirectory == directory, "an item came back as the wrong kind");
  FUZZ_RULE(got.isAnti == anti, "an item's anti flag changed");
  FUZZ_RULE(got.size == (hasData ? want.data.size() : 0), "an item's size changed");
  FUZZ_RULE(bytes == (hasData ? want.data : std::vector<uint8_t>()), "an item's data changed");
  FUZZ_RULE(SameUnits(got.name, namesWritten ? want.name : std::u16string()), "an item's name changed");
  // Checks both directions: a time that was never set must come back undefined, and the value is
  // compared only if one was set. The other times and the attributes follow the same pattern.
  FUZZ_RULE(got.creationTimeDefined == want.creationTime.has_value() &&
                (!want.creationTime || got.creationTime == *want.creationTime),
            "an item's creation time changed");
  FUZZ_RULE(got.lastAccessTimeDefined == want.lastAccessTime.has_value() &&
                (!want.lastAccessTime || got.lastAccessTime == *want.lastAccessTime),
            "an item's last access time changed");
  FUZZ_RULE(got.lastWriteTimeDefined == want.lastWriteTime.has_value() &&
                (!want.lastWriteTime || got.lastWriteTime == *want.lastWriteTime),
            "an item's last write time changed");
  FUZZ_RULE(
      got.attributesDefined == want.attributes.has_value() && (!want.attributes || got.attributes == *want.attributes),
      "an item's attributes changed");
}

}  // namespace

FuzzOutcome FuzzRoundtrip(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  ArchiveContents contents;
  std::vector<uint8_t> image;
  // The writer refuses some descriptions (throwing); they make no archive.
  try {
    if (!Describe(reader, contents)) return FuzzOutcome::Rejected;
    image = WriteArchive(contents);
  } catch (const std::exception&) {
    return FuzzOutcome::Rejected;
  }

  // Lives outside the run so that the collected bytes survive the handler's own lifetime.
  CollectingCallback callback(contents.items.size());
  auto run = [&]() {
    FuzzImageStream stream(image.data(), image.size());
    ArchiveHandler handler;
    handler.Open(&stream, nullptr, nullptr);
    // Has to come before the loop below, which indexes the handler's files by the number of items
    // described.
    FUZZ_RULE(handler.database.files.Size() == contents.items.size(), "the number of items changed");
    handler.ExtractAll(1, &callback);
    FUZZ_RULE(callback.results == contents.items.size(), "not every item was finished");
    for (size_t i = 0; i < contents.items.size(); i++)
      CheckItem(handler.database.files[(uint32_t)i], contents.items[i], contents.writeNames, callback.data[i]);
  };
  // Descriptions the writer refuses have already returned above, so any rejection here is a
  // disagreement between writer and reader.
  FUZZ_RULE(RunGuarded(run) == FuzzOutcome::Accepted, "the stub refused an archive the writer made");
  return FuzzOutcome::Accepted;
}
