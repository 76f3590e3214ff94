// The whole archive: an image in memory opened by ArchiveHandler::Open and
// tested item by item through ExtractAll, then once more through Extract
// for the last item alone (which makes the items before it in its folder
// skipped ones). An image whose CRCs do not match runs a second time with
// them made right, so that changed header bytes reach the parsers.
//
// Rules, beyond ending only through the failure routine:
// - the callback sees every item of a run exactly once, in order, each as
//   GetStream, PrepareOperation, its bytes, SetOperationResult;
// - an item with data receives exactly the size its header states, and is
//   reported Ok exactly when its CRC is undefined or matches the bytes
//   (CrcError otherwise); an item without data receives nothing and is Ok;
// - every item that ends Ok has a path the disk callback would accept or
//   refuse the same way every time (no crash in the path checks);
// - the last item alone decodes when the whole run did, unless its folder
//   has a coder without property bytes after an earlier folder;
// - a successful run releases everything it allocated.
#include "fuzz/fuzz_targets.h"

#include "archive/format.h"
#include "archive/property_value.h"
#include "common/failure.h"
#include "common/heap.h"
#include "extract/archive_handler.h"
#include "extract/extract_callback.h"
#include "extract/item_path.h"
#include "fuzz/fuzz_support.h"

namespace {

// Running CRC of the bytes an item receives, computed apart from the stub.
class CheckingItemStream : public SequentialOutStream {
 public:
  void Reset() {
    crc = 0xFFFFFFFFu;
    count = 0;
  }
  bool Write(const void* data, uint32_t size, uint32_t* processed) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; i++) {
      crc ^= p[i];
      for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    count += size;
    if (processed) *processed = size;
    return true;
  }
  uint32_t Digest() const { return ~crc; }

  uint32_t crc = 0xFFFFFFFFu;
  uint64_t count = 0;
};

enum class Step { WantStream, WantPrepare, WantResult };

// Follows the engine through one Extract call. expected[k] is the item
// index that the k-th GetStream must name and requested[k] whether it was
// asked for (else it is handed over in skip mode).
class CheckingCallback : public ExtractCallback {
 public:
  CheckingCallback(const ArchiveDatabase& database, const uint32_t* expected, const bool* requested, uint32_t count)
      : database(database), expected(expected), requested(requested), count(count) {}

  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) override {
    FUZZ_RULE(step == Step::WantStream, "GetStream out of turn");
    FUZZ_RULE(seen < count, "more items handed over than the run covers");
    FUZZ_RULE(index == expected[seen], "items handed over out of order");
    FUZZ_RULE(*stream == nullptr, "GetStream must start from a null stream");
    AskMode want = requested[seen] ? AskMode::AskTest : AskMode::AskSkip;
    FUZZ_RULE(askMode == want, "wrong ask mode for an item");
    mode = askMode;
    item.Reset();
    *stream = &item;
    step = Step::WantPrepare;
  }

  void PrepareOperation(AskMode askMode) override {
    FUZZ_RULE(step == Step::WantPrepare, "PrepareOperation out of turn");
    FUZZ_RULE(askMode == mode, "PrepareOperation changed the mode of an item with a stream");
    step = Step::WantResult;
  }

  void SetOperationResult(OperationResult result) override {
    FUZZ_RULE(step == Step::WantResult, "SetOperationResult out of turn");
    const FileItem& file = database.files[expected[seen]];
    bool hasData = !file.isDirectory && !file.isAnti && file.size != 0;
    if (!hasData) {
      FUZZ_RULE(item.count == 0, "an item without data received bytes");
      FUZZ_RULE(result == OperationResult::Ok, "an item without data did not end Ok");
    } else {
      FUZZ_RULE(item.count == file.size, "an item received other than its stated size");
      bool crcGood = !file.crcDefined || item.Digest() == file.crc;
      FUZZ_RULE(result == (crcGood ? OperationResult::Ok : OperationResult::CrcError),
                "an item's result disagrees with the CRC of its bytes");
    }
    seen++;
    step = Step::WantStream;
    // The stub's callback ends the run on every result but Ok.
    if (result != OperationResult::Ok) ExitWithFailure();
  }

  void VerifyComplete() const {
    FUZZ_RULE(step == Step::WantStream && seen == count, "a run returned before every item was finished");
  }

 private:
  const ArchiveDatabase& database;
  const uint32_t* expected;
  const bool* requested;
  uint32_t count;
  uint32_t seen = 0;
  Step step = Step::WantStream;
  AskMode mode = AskMode::AskTest;
  CheckingItemStream item;
};

void CheckDatabase(const ArchiveDatabase& db) {
  uint32_t n = db.files.Size();
  FUZZ_RULE(db.fileFolder.Size() == n, "one folder index per item");
  FUZZ_RULE(db.folderFirstPackStream.Size() == db.folders.Size(), "one first pack stream per folder");
  FUZZ_RULE(db.unpackStreamCounts.Size() == db.folders.Size(), "one stream count per folder");
  FUZZ_RULE(db.packStreamOffsets.Size() == db.packSizes.Size(), "one offset per pack stream");
  for (uint32_t i = 0; i < n; i++) {
    const FileItem& f = db.files[i];
    FUZZ_RULE((f.size >> 32) == 0, "item sizes are 32-bit");
    int32_t folder = db.fileFolder[i];
    FUZZ_RULE(folder < (int32_t)db.folders.Size(), "an item names a folder that does not exist");
    bool hasData = !f.isDirectory && f.size != 0;
    if (hasData) FUZZ_RULE(folder >= 0, "an item with data outside every folder");
    if (folder >= 0) FUZZ_RULE(db.folderFirstFile[(uint32_t)folder] <= i, "an item before its folder's first");
  }
}

// Every property of every item, and the path checks of the disk callback.
void QueryProperties(ArchiveHandler& handler) {
  static const uint32_t ids[] = {0, 3, 6, 7, 8, 9, 10, 11, 12, 19, 21, 0x10000, 0x10001, 0x10004, 0x10005};
  uint32_t n = handler.database.files.Size();
  // Large item lists would make each input slow without finding more.
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; i++) {
    for (uint32_t id : ids) {
      PropertyValue value;
      handler.GetProperty(i, id, &value);
      if (id == 3) {
        FUZZ_RULE(value.Type() == VT_BSTR, "Path is always a string");
        WideString path(value.StringValue());
        Vector<WideString> parts;
        SplitItemPath(path, parts);
        if (!parts.IsEmpty())
          FUZZ_RULE(IsContainedItemPath(parts) == IsContainedItemPath(path),
                    "a path is refused in place as it is in parts");
      }
    }
  }
}

// Whether a coder of the folder comes without property bytes. Such a coder
// decodes with the properties of the folder decoded before it on the same
// chain, and with none on a fresh chain: the last item's folder alone,
// decoded by a new FolderDecoder, may then fail where the whole run passed.
bool HasCoderWithoutProperties(const Folder& folder) {
  for (uint32_t c = 0; c < folder.coders.Size(); c++)
    if (folder.coders[c].properties.Size() == 0) return true;
  return false;
}

struct ArchiveRun {
  const uint8_t* data;
  size_t size;
  int stage = 0;  // how far an accepted run got, for the rules below
  bool reliesOnEarlierFolder = false;  // the last item's folder, as above

  void operator()() {
    FuzzImageStream image(data, size);
    ArchiveHandler handler;
    // The driver's scan limit; images here are small.
    uint32_t limit = ArchiveScanLimit;
    handler.Open(&image, &limit, nullptr);
    stage = 1;
    const ArchiveDatabase& db = handler.database;
    CheckDatabase(db);
    QueryProperties(handler);

    uint32_t n = db.files.Size();
    {
      uint32_t* order = static_cast<uint32_t*>(HeapAllocate(CheckedArraySize(n, 4)));
      bool* requested = static_cast<bool*>(HeapAllocate(n));
      for (uint32_t i = 0; i < n; i++) {
        order[i] = i;
        requested[i] = true;
      }
      CheckingCallback callback(db, order, requested, n);
      handler.ExtractAll(1, &callback);
      callback.VerifyComplete();
      HeapRelease(order);
      HeapRelease(requested);
    }
    stage = 2;
    if (n < 2) return;

    // The last item alone: its folder's items before it come as skipped.
    uint32_t last = n - 1;
    int32_t folder = db.fileFolder[last];
    reliesOnEarlierFolder = folder > 0 && HasCoderWithoutProperties(db.folders[(uint32_t)folder]);
    uint32_t first = folder < 0 ? last : db.folderFirstFile[(uint32_t)folder];
    uint32_t count = last - first + 1;
    uint32_t* order = static_cast<uint32_t*>(HeapAllocate(CheckedArraySize(count, 4)));
    bool* requested = static_cast<bool*>(HeapAllocate(count));
    for (uint32_t k = 0; k < count; k++) {
      order[k] = first + k;
      requested[k] = first + k == last;
    }
    CheckingCallback callback(db, order, requested, count);
    handler.Extract(&last, 1, 1, &callback);
    callback.VerifyComplete();
    HeapRelease(order);
    HeapRelease(requested);
    stage = 3;
  }
};

FuzzOutcome RunArchive(const uint8_t* data, size_t size) {
  ArchiveRun run{data, size};
  FuzzOutcome outcome = RunGuarded(run);
  // The second pass decodes again what the first one accepted, so it must
  // accept it too, unless its folder took properties from an earlier one.
  if (run.stage == 2 && !run.reliesOnEarlierFolder)
    FUZZ_RULE(outcome == FuzzOutcome::Accepted, "a folder tested Ok failed when tested again");
  return outcome;
}

}  // namespace

FuzzOutcome FuzzArchive(const uint8_t* data, size_t size) {
  FuzzOutcome outcome = RunArchive(data, size);
  // Most changes to a header meet a CRC first; the same image with its
  // CRCs made right again takes them to the parsers.
  std::vector<uint8_t> fixed;
  if (WithCrcsRecomputed(data, size, fixed)) RunArchive(fixed.data(), fixed.size());
  return outcome;
}
