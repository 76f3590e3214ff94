// RemoveTree: removes the temporary directory with everything in it, after
// the setup process has ended and from inside the failure routine.
//
// A depth-first walk that deletes a directory's entries before the
// directory itself. It never descends through a link: a symbolic link,
// junction or other reparse point is removed as a link, so what it points
// to survives. A file that resists deletion has its attributes cleared and
// is tried again (its directory's too, for hosts where a directory's write
// permission guards its entries). Nothing is reported and nothing stops the
// walk; it never ends the run over a name: entries whose names cannot be
// converted are passed over.
#pragma once

#include "common/wide_string.h"

// path names a directory, with or without a trailing backslash. Without
// recursive only the directory itself is removed, if it is empty.
void RemoveTree(const WideString& path, bool recursive);

// The walk of RemoveTree without the last step: everything inside path is
// removed, path itself stays.
void EmptyDirectory(const WideString& path);
