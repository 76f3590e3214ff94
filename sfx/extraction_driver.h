// The extraction driver: joins the run to the archive machinery. It opens
// the stub's own image, finds and opens the archive appended to it, and
// unpacks every item below the given directory. Called once by the run
// sequence.
#pragma once

// imagePath and directory are 8-bit paths. Returns only when every item was
// extracted; every fault ends the run through ExitWithFailure.
void ExtractArchive(const char* imagePath, const char* directory);
