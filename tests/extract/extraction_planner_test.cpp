// The plans that the extraction planner builds.
#include "extract/extraction_planner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/archive_handler.h"
#include "extract/extract_callback.h"
#include "tests/extract/extract_test_support.h"
#include "tests/support/failure_trap.h"
#include "tests/support/test_bytes.h"
#include "tools/writer/archive_writer.h"

namespace {

// A database with only the indices the planner reads.
ArchiveDatabase Indexed(const std::vector<int32_t>& fileFolder, const std::vector<uint32_t>& folderFirstFile) {
  // files and fileFolder grow together, so an item index is valid in both. A folder number of -1
  // marks an item without a folder, and folderFirstFile has one entry for each folder.
  ArchiveDatabase database;
  for (int32_t f : fileFolder) {
    database.files.Add(FileItem());
    database.fileFolder.Add(f);
  }
  for (uint32_t first : folderFirstFile) database.folderFirstFile.Add(first);
  return database;
}

// Runs as "(fileIndex,folderIndex,[TF...])", one after another.
std::string Plan(const ArchiveDatabase& database, const std::vector<uint32_t>& indices) {
  Vector<ExtractRun> plan;
  BuildExtractPlan(database, indices.data(), (uint32_t)indices.size(), plan);
  std::string text;
  for (uint32_t r = 0; r < plan.Size(); r++) {
    // A run for a single item without a folder has folderIndex -1, and a run for a folder has
    // fileIndex -1. With folder 0 starting at item 1, "(-1,0,[FFT])" means that items 1 and 2 are
    // passed over and item 3 is wanted.
    text += "(" + std::to_string(plan[r].fileIndex) + "," + std::to_string(plan[r].folderIndex) + ",[";
    for (uint32_t j = 0; j < plan[r].extractFlags.Size(); j++) text += plan[r].extractFlags[j] ? "T" : "F";
    text += "])";
  }
  return text;
}

// Logs G<index><mode> and R<result> for every item; gives no streams.
class LoggingCallback : public ExtractCallback {
 public:
  void GetStream(uint32_t index, SequentialOutStream**, AskMode askMode) override {
    // The mode's number picks a letter from "ets": 0 gives e for extract, 1 gives t for test and 2
    // gives s for skip.
    log += "G" + std::to_string(index) + "ets"[(uint32_t)askMode] + " ";
  }
  void PrepareOperation(AskMode) override {}
  void SetOperationResult(OperationResult result) override { log += "R" + std::to_string((uint32_t)result) + " "; }
  std::string log;
};

}  // namespace

// The runs are carried out in plan order; a folder reached by two runs is
// decoded twice, its earlier items then in skip mode.
TEST(ExtractionPlanner, CarriesOutTheRuns) {
  StubTablesInit();
  ArchiveContents contents;
  contents.items = {DirectoryEntry("d0"), FileEntry("a1", Bytes("first")), DirectoryEntry("d2"),
                    FileEntry("a3", Bytes("second")), DirectoryEntry("d4")};
  MemoryImage image(WriteArchive(contents));
  MemoryImage emptyImage(WriteArchive(ArchiveContents()));
  ArchiveHandler handler, empty;
  handler.Open(&image, nullptr, nullptr);
  empty.Open(&emptyImage, nullptr, nullptr);
  struct Case {
    const char* label;
    ArchiveHandler& handler;
    std::vector<uint32_t> indices;  // empty: ExtractAll
    int32_t testMode;
    const char* log;
  };
  // In "one late item", index 3 sits in the folder that begins at item 1, so items 1 and 2 are
  // decoded in skip mode first. In "folder twice", the first run stops after item 1 and item 4
  // gets its own run, so item 3 has to start the folder again.
  const Case cases[] = {
      {"everything", handler, {}, 0, "G0e R0 G1e R0 G2e R0 G3e R0 G4e R0 "},
      {"everything tested", handler, {}, 1, "G0t R0 G1t R0 G2t R0 G3t R0 G4t R0 "},
      {"one late item", handler, {3}, 0, "G1s R0 G2s R0 G3e R0 "},
      {"folder twice", handler, {1, 4, 3}, 0, "G1e R0 G4e R0 G1s R0 G2s R0 G3e R0 "},
      {"archive without items", empty, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoggingCallback callback;
    if (c.indices.empty())
      c.handler.ExtractAll(c.testMode, &callback);
    else
      c.handler.Extract(c.indices.data(), (uint32_t)c.indices.size(), c.testMode, &callback);
    EXPECT_EQ(callback.log, c.log);
  }
  LoggingCallback untouched;
  // Index 1 would be valid; the log stays empty because the count passed is 0.
  uint32_t index = 1;
  handler.Extract(&index, 0, 0, &untouched);
  EXPECT_EQ(untouched.log, "");
  // The archive has items 0 to 4, so 5 is the first index out of range.
  index = 5;
  EXPECT_TRUE(EndsInFailure([&] { handler.Extract(&index, 1, 0, &untouched); }));
}

TEST(ExtractionPlanner, BuildsRunsFolderByFolder) {
  // d0, a1, d2, a3, d4: a1 and a3 are folder 0's streams, d2 lies between.
  const ArchiveDatabase dirs = Indexed({-1, 0, 0, 0, -1}, {1});
  // Two folders of one item each.
  const ArchiveDatabase two = Indexed({0, 1}, {0, 1});
  // Eleven items in one folder.
  const ArchiveDatabase eleven = Indexed(std::vector<int32_t>(11, 0), {0});
  // Only items without data.
  const ArchiveDatabase empty = Indexed({-1, -1, -1}, {});
  struct Case {
    const char* label;
    const ArchiveDatabase& database;
    std::vector<uint32_t> indices;
    const char* plan;
  };
  // For all items, 0 and 4 have no folder and get runs of their own, while 1 to 3 share one run
  // with three flags. For {3, 1}, the run for item 3 already covers item 1 as F, and the later
  // request neither sets that flag nor adds a run.
  const Case cases[] = {
      {"all items", dirs, {0, 1, 2, 3, 4}, "(0,-1,[T])(-1,0,[TTT])(4,-1,[T])"},
      {"one item late in its folder", dirs, {3}, "(-1,0,[FFT])"},
      {"a folder requested twice apart", dirs, {1, 4, 3}, "(-1,0,[T])(4,-1,[T])(-1,0,[FFT])"},
      {"a later request for an earlier item changes nothing", dirs, {3, 1}, "(-1,0,[FFT])"},
      {"a repeated index", dirs, {3, 3}, "(-1,0,[FFT])"},
      {"two folders", two, {0, 1}, "(-1,0,[T])(-1,1,[T])"},
      {"eleven items in one folder", eleven, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "(-1,0,[TTTTTTTTTTT])"},
      {"items without data only", empty, {0, 1, 2}, "(0,-1,[T])(1,-1,[T])(2,-1,[T])"},
      {"nothing requested", dirs, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Plan(c.database, c.indices), c.plan);
  }
}

TEST(ExtractionPlanner, IndexBeyondTheItemsEndsTheRun) {
  // Two items, so index 1 is the last good one and 2 the first bad one. 0xFFFFFFFF is tried as
  // well because it would be -1 as a signed number and slip past a signed upper limit.
  const ArchiveDatabase database = Indexed({-1, 0}, {1});
  EXPECT_FALSE(EndsInFailure([&] { Plan(database, {1}); }));
  EXPECT_TRUE(EndsInFailure([&] { Plan(database, {2}); }));
  EXPECT_TRUE(EndsInFailure([&] { Plan(database, {0xFFFFFFFFu}); }));
}
