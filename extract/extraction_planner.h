// The extraction planner: turns a list of requested items into extract
// runs and carries them out (ArchiveHandler::Extract and ExtractAll).
//
// A folder can only be read from its start, so the requested items of a
// folder are grouped into one run that covers the folder's items from its
// first one up to the last requested one; items in between are decoded
// and checked but handed to the callback in skip mode. An item outside
// every folder has no data and forms a run of its own. Consecutive
// requests for the same folder share a run; a request for a folder that is
// not the last run's starts a new run, so that folder is decoded again.
#pragma once

#include <stdint.h>

#include "archive/archive_database.h"
#include "common/vector.h"

struct ExtractRun {
  ExtractRun() : fileIndex(-1), folderIndex(-1) {}

  int32_t fileIndex;    // run of one item outside every folder, else -1
  int32_t folderIndex;  // folder run, else -1
  // Entry j: item folderFirstFile[folderIndex] + j of a folder run (or the
  // run's one item); true when it was requested.
  Vector<bool> extractFlags;
};

// Appends to plan the runs for indices[0 .. numItems - 1], in the given
// order; null indices stand for 0, 1, ..., numItems - 1. An index at or
// above the number of items ends the run.
void BuildExtractPlan(const ArchiveDatabase& database, const uint32_t* indices, uint32_t numItems,
                      Vector<ExtractRun>& plan);
