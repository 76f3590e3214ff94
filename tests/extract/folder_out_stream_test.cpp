// FolderOutStream and CrcOutStream against a recording callback.
#include "extract/folder_out_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/support/failure_trap.h"

namespace {

// The stub fills the table at start-up; the test binary does it here.
const bool crcTableReady = (CrcTableInit(), true);

// Records every byte it is given; accepts at most `limit` bytes a call.
class RecordingStream : public SequentialOutStream {
 public:
  // A short write still returns true, so the caller learns of it only from processed. With a limit
  // of 0 nothing is taken and the call still succeeds.
  bool Write(const void* data, uint32_t size, uint32_t* processed) override {
    uint32_t n = size < limit ? size : limit;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    if (processed) *processed = n;
    return true;
  }
  std::vector<uint8_t> bytes;
  uint32_t limit = 0xFFFFFFFFu;
};

// Logs the calls as a compact text: G<index><mode> P<mode> R<result>, with
// modes e (extract), t (test), s (skip). Items in extract mode get a stream
// unless listed in noStream.
class RecordingCallback : public ExtractCallback {
 public:
  void GetStream(uint32_t index, SequentialOutStream** stream, AskMode askMode) override {
    log += "G" + std::to_string(index) + Mode(askMode) + " ";
    if (askMode == AskMode::AskExtract && !noStream.count(index)) {
      // Relies on items arriving in rising order, since a smaller index would cut off later
      // streams. Growing can also move the streams, so a pointer given out for an earlier item
      // must not be used after this.
      streams.resize(index + 1);
      streams[index].limit = streamLimit;
      *stream = &streams[index];
    }
  }
  void PrepareOperation(AskMode askMode) override { log += "P" + std::string(Mode(askMode)) + " "; }
  void SetOperationResult(OperationResult result) override { log += "R" + std::to_string((uint32_t)result) + " "; }
  static const char* Mode(AskMode m) { return m == AskMode::AskExtract ? "e" : m == AskMode::AskTest ? "t" : "s"; }

  std::string log;
  // Indexed by item; items passed over in between have an empty stream here.
  std::vector<RecordingStream> streams;
  std::set<uint32_t> noStream;
  // Copied into a stream when it is handed out, so it has to be set before the run starts.
  uint32_t streamLimit = 0xFFFFFFFFu;
};

enum Kind { Data, Empty, Dir, Anti };

struct ItemDef {
  Kind kind;
  std::string bytes{};  // Data only
  bool crcDefined = true;
  bool crcWrong = false;
};

// A database holding just the items the stream looks at.
struct FolderRun {
  // The items' bytes are joined in item order to form the folder's unpacked data. Without flags
  // every item is requested; given flags are taken as they are, even when there are more of them
  // than items.
  explicit FolderRun(const std::vector<ItemDef>& defs, std::vector<bool> flags = {}) {
    for (const ItemDef& d : defs) {
      FileItem item;
      item.isDirectory = d.kind == Dir || d.kind == Anti;
      item.isAnti = d.kind == Anti;
      item.size = d.bytes.size();
      item.crcDefined = d.kind == Data && d.crcDefined;
      // Flipping the lowest bit guarantees a value that differs from the true CRC.
      item.crc = CalculateCrc(d.bytes.data(), (uint32_t)d.bytes.size()) ^ (d.crcWrong ? 1u : 0u);
      database.files.Add(item);
      data += d.bytes;
    }
    if (flags.empty()) flags.assign(defs.size(), true);
    for (bool f : flags) extractFlags.Add(f);
  }
  // out works with pointers to members of this object until the writing is done, so a FolderRun
  // must stay where it is after Init.
  void Init(bool testMode = false) { out.Init(&database, 0, &extractFlags, &callback, testMode); }
  // Writes the folder data in pieces of the given sizes; the last piece
  // takes the rest.
  void WriteSplit(const std::vector<uint32_t>& pieces) {
    // The pieces must not add up to more than the data, or the unsigned rest below would wrap
    // around. processed starts as 0xDEAD so that a Write which leaves it unset is noticed.
    uint32_t pos = 0;
    for (uint32_t n : pieces) {
      uint32_t processed = 0xDEAD;
      out.Write(data.data() + pos, n, &processed);
      EXPECT_EQ(processed, n);
      pos += n;
    }
    // The rest may be 0, as with pieces 3 and 9 of 12 bytes; the final call is then an empty
    // write, which must be accepted too.
    uint32_t rest = (uint32_t)data.size() - pos, processed = 0xDEAD;
    out.Write(data.data() + pos, rest, &processed);
    EXPECT_EQ(processed, rest);
  }
  std::string Bytes(uint32_t index) const {
    // An index beyond the vector belongs to an item that was never given a stream.
    if (index >= callback.streams.size()) return "";
    const std::vector<uint8_t>& b = callback.streams[index].bytes;
    return std::string(b.begin(), b.end());
  }

  ArchiveDatabase database;
  Vector<bool> extractFlags;
  RecordingCallback callback;
  FolderOutStream out;
  std::string data;
};

}  // namespace

TEST(CrcOutStream, DigestCoversOnlyAcceptedBytes) {
  const char text[] = "123456789";
  CrcOutStream dropping;
  dropping.SetStream(nullptr);
  uint32_t processed = 0;
  dropping.Write(text, 4, &processed);
  dropping.Write(text + 4, 5, &processed);
  EXPECT_EQ(processed, 5u);
  // 0xCBF43926 is the well-known CRC-32 check value of "123456789"; reaching it in writes of 4 and
  // 5 bytes shows that the CRC carries on from one call to the next, even with no stream behind
  // it.
  EXPECT_EQ(dropping.Digest(), 0xCBF43926u);

  RecordingStream target;
  target.limit = 3;
  CrcOutStream forwarding;
  forwarding.SetStream(&target);
  forwarding.Write(text, 9, &processed);
  EXPECT_EQ(processed, 3u);
  // Only the three accepted bytes count. A caller offers the other six again, and they would enter
  // the CRC twice if they were counted now.
  EXPECT_EQ(forwarding.Digest(), CalculateCrc(text, 3));
  // A new stream starts a new CRC.
  forwarding.SetStream(nullptr);
  EXPECT_EQ(forwarding.Digest(), 0u);
}

// Directory, file, empty file, anti item, file, empty file: the callback
// sees the same calls and the files the same bytes however the folder's
// output is split among writes.
TEST(FolderOutStream, SplitDoesNotChangeWhatTheCallbackSees) {
  const std::vector<ItemDef> items = {{Dir}, {Data, "AAAAA"}, {Empty}, {Anti}, {Data, "CCCCCCC"}, {Empty}};
  const std::string expected = "G0e Pe R0 G1e Pe R0 G2e Pe R0 G3e Pe R0 G4e Pe R0 G5e Pe R0 ";
  // Item 1 has 5 bytes and item 4 has 7. The fixed splits end on that border, one byte before it
  // and one after it, and put empty writes at the start and on the border itself. The empty list
  // sends all 12 bytes at once.
  std::vector<std::vector<uint32_t>> splits = {{},    {5}, {4}, {6}, {0, 0}, {5, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                               {3, 9}};
  // The seed differs on each run and is part of the trace label, together with the pieces, so that
  // a failing split can be repeated.
  uint32_t seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int r = 0; r < 20; r++) {
    std::vector<uint32_t> pieces;
    uint32_t left = 12;
    while (left > 0) {
      // n can be 0, so empty writes turn up at random places as well.
      uint32_t n = random() % (left + 1);
      pieces.push_back(n);
      left -= n;
    }
    splits.push_back(pieces);
  }
  for (const auto& pieces : splits) {
    std::string label = "seed " + std::to_string(seed) + " pieces";
    for (uint32_t n : pieces) label += " " + std::to_string(n);
    SCOPED_TRACE(label);
    FolderRun run(items);
    run.Init();
    // Leading items without data are finished before any byte arrives.
    EXPECT_EQ(run.callback.log, "G0e Pe R0 ");
    run.WriteSplit(pieces);
    EXPECT_EQ(run.callback.log, expected);
    EXPECT_EQ(run.Bytes(1), "AAAAA");
    EXPECT_EQ(run.Bytes(4), "CCCCCCC");
    EXPECT_EQ(run.Bytes(2), "");
    // Both data items are complete, so the check at the end of the folder has nothing to object
    // to.
    EXPECT_FALSE(EndsInFailure([&] { run.out.VerifyFinished(); }));
  }
}

TEST(FolderOutStream, ModesFollowFlagsTestModeAndMissingStreams) {
  struct Case {
    const char* label;
    std::vector<ItemDef> items;
    std::vector<bool> flags;
    bool testMode;
    std::set<uint32_t> noStream;
    const char* log;
  };
  // An item that is not requested is skipped in test mode too. A file without a stream is asked
  // for with e but prepared with s, while the directory and the anti item need no stream and keep
  // e.
  const Case cases[] = {
      {"skipped item before a requested one",
       {{Data, "abc"}, {Data, "defg"}},
       {false, true},
       false,
       {},
       "G0s Ps R0 G1e Pe R0 "},
      {"test mode", {{Data, "abc"}, {Data, "defg"}}, {false, true}, true, {}, "G0s Ps R0 G1t Pt R0 "},
      {"file without a stream counts as skipped; directory and anti keep extract",
       {{Data, "abc"}, {Dir}, {Anti}},
       {true, true, true},
       false,
       {0, 1, 2},
       "G0e Ps R0 G1e Pe R0 G2e Pe R0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FolderRun run(c.items, c.flags);
    // Has to be set before Init, which may already ask for the first items.
    run.callback.noStream = c.noStream;
    run.out.Init(&run.database, 0, &run.extractFlags, &run.callback, c.testMode);
    run.WriteSplit({});
    EXPECT_EQ(run.callback.log, c.log);
    EXPECT_EQ(run.Bytes(0), "");  // skipped or streamless: nothing reaches a file
  }
}

TEST(FolderOutStream, ReportsCrcResults) {
  struct Case {
    const char* label;
    ItemDef item;
    bool requested;
    const char* middle;  // the calls for the middle item
  };
  // Result 0 is a good item and 3 a CRC mismatch. The item without a stored CRC also carries a
  // wrong value, which shows that the value is ignored when it is not marked as defined.
  const Case cases[] = {
      {"matching CRC", {Data, "hello", true, false}, true, "G1e Pe R0 "},
      {"one byte changed", {Data, "hello", true, true}, true, "G1e Pe R3 "},
      {"no CRC stored", {Data, "hello", false, true}, true, "G1e Pe R0 "},
      {"skipped item is checked too", {Data, "hello", true, true}, false, "G1s Ps R3 "},
      // An item stream of size 0 has no data: Ok whatever CRC it carries.
      {"size 0 with a wrong CRC", {Data, "", true, true}, true, "G1e Pe R0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FolderRun run({{Data, "xy"}, c.item, {Data, "z"}}, {true, c.requested, true});
    run.Init();
    // The pieces are "x", "yh" and "elloz", so item borders fall inside two of the writes, and the
    // items around the middle one must report 0 whatever it does.
    run.WriteSplit({1, 2});
    EXPECT_EQ(run.callback.log, std::string("G0e Pe R0 ") + c.middle + "G2e Pe R0 ");
  }
}

TEST(FolderOutStream, BytesAfterTheLastEntryAreDropped) {
  FolderRun run({{Data, "abc"}});
  run.Init();
  run.WriteSplit({});
  std::string before = run.callback.log;
  // The surplus is reported as fully taken, so the writer can go on, but it causes no further
  // callback and does not reach the last file.
  uint32_t processed = 0;
  run.out.Write("more", 4, &processed);
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(run.callback.log, before);
  EXPECT_EQ(run.Bytes(0), "abc");
}

TEST(FolderOutStream, ShortFolderEndsTheRunAfterTheCompletedItems) {
  FolderRun run({{Data, "AAAAA"}, {Data, "CCCCCCC"}});
  run.Init();
  // Eight bytes fill the first item and put three into the second, which is therefore opened but
  // gets no result. The null pointer shows that the count is optional.
  run.out.Write(run.data.data(), 8, nullptr);
  EXPECT_EQ(run.callback.log, "G0e Pe R0 G1e Pe ");
  EXPECT_TRUE(EndsInFailure([&] { run.out.VerifyFinished(); }));
}

TEST(FolderOutStream, ItemStreamsThatAcceptPartsOrNothing) {
  FolderRun partial({{Data, "AAAAA"}, {Data, "CCCCCCC"}});
  // Seven bytes at two per call need at least four calls, so the rest has to be offered again
  // until the item is complete.
  partial.callback.streamLimit = 2;
  partial.Init();
  partial.WriteSplit({});
  EXPECT_EQ(partial.callback.log, "G0e Pe R0 G1e Pe R0 ");
  EXPECT_EQ(partial.Bytes(1), "CCCCCCC");

  FolderRun stuck({{Data, "AAAAA"}});
  // A stream that takes nothing makes no progress, and offering the same bytes again would never
  // end; the run has to fail instead.
  stuck.callback.streamLimit = 0;
  stuck.Init();
  EXPECT_TRUE(EndsInFailure([&] { stuck.WriteSplit({}); }));
}

TEST(FolderOutStream, EntryWithoutItemEndsTheRun) {
  // Two flags for a single item: the second entry has no file in the database. Init is inside the
  // trap along with the writing, so the failure may come from either.
  FolderRun run({{Data, "ab"}}, {true, true});
  EXPECT_TRUE(EndsInFailure([&] {
    run.Init();
    run.WriteSplit({});
  }));
}
