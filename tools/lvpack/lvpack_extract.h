// lvpack extract: unpacks an installer's items into a directory.
//
// Items go through the stub's extraction engine and the stub's item-path
// check (a path with a ".." part, a root, a drive, a colon or a character
// Windows forbids is refused before anything is written). Files get their
// stored last-write time and their POSIX mode (or, without one, read-only
// from the attributes); directories get theirs once everything inside them
// is written. A file already at an item's path is replaced. On any fault
// everything this run made is removed again.
#pragma once

#include <string>

namespace lvpack {

// Returns the number of items written.
size_t RunExtract(const std::string& path, const std::string& outputDir, bool quiet);

}  // namespace lvpack
