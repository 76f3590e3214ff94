// CreateDirectoryPath: makes a directory and every missing directory above
// it.
//
// The extraction driver uses it for the output directory before any item
// is extracted.
#pragma once

// path is an 8-bit path (backslashes or slashes), with or without a
// trailing backslash. Walks up until a directory exists or can be made,
// then makes every directory below it from the top down. Returns true when
// the directory exists afterwards (a drive root such as C:\ without any
// call), false when a directory on the way cannot be made (a path that
// the platform cannot convert among them). Never ends the run.
bool CreateDirectoryPath(const char* path);
