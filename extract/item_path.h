// Item paths: how an item's stored path becomes parts below the output
// directory, and which paths are refused.
//
// Used by DiskExtractCallback (and the packer's own extraction) before
// anything of an item is made on disk.
#pragma once

#include "common/vector.h"
#include "common/wide_string.h"

// Splits path at every backslash and slash. Each separator ends a part,
// which is kept even when empty: a\b gives a and b; a, two backslashes
// and b give a, "" and b; a and one backslash give a and "". An empty path
// gives no parts at all.
void SplitItemPath(const WideString& path, Vector<WideString>& parts);

// Whether parts (from SplitItemPath of a non-empty path) name something
// that stays inside the directory they are joined to. Refused: a path that
// starts at a root (\x, \\server: an empty first part), a ".." part, and a
// part holding a drive or stream colon, one of < > " | ? *, or a control
// character (0 to 31). "." parts and empty parts elsewhere are harmless.
bool IsContainedItemPath(const Vector<WideString>& parts);
