// lvpack extract: unpacks an installer's items into a directory.
//
// Items go through the stub's extraction engine and the stub's item-path
// check (a path with a ".." part, a root, a drive, a colon or a character
// Windows forbids is refused before anything is written). Files get their
// stored last-write time and their POSIX mode (or, without one, read-only
// from the attributes); directories get theirs once everything inside them
// is written.
//
// Nothing outside the output directory is ever written, made or removed:
// every directory on the way to an item is opened relative to the one
// before it without following links, and a link on the way ends the run
// with an error naming it. A file is written under a temporary name beside
// its place and renamed over what is there (a file, or a link itself,
// never its target) only once its CRC has passed, so a failed item leaves
// the old file as it was. On any fault the files and directories this run
// made are removed again; a file that already replaced an older one keeps
// its new, checked content.
#pragma once

#include <string>

namespace lvpack {

// Returns the number of items written.
// verbose: names each item on standard error as it is written.
size_t RunExtract(const std::string& path, const std::string& outputDir, bool quiet, bool verbose = false);

}  // namespace lvpack
