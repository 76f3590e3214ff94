// Item paths: how an item's stored path becomes parts below the output
// directory, and which paths are refused.
//
// Used by DiskExtractCallback (and the packer's own extraction) before
// anything of an item is made on disk.
#pragma once

#include "common/vector.h"
#include "common/wide_string.h"

// Whether c ends a part: a backslash or a slash.
bool IsItemPathSeparator(uint16_t c);

// Splits path at every backslash and slash. Each separator ends a part,
// which is kept even when empty: a\b gives a and b; a, two backslashes
// and b give a, "" and b; a and one backslash give a and "". An empty path
// gives no parts at all.
void SplitItemPath(const WideString& path, Vector<WideString>& parts);

// Whether parts (from SplitItemPath of a non-empty path) name something
// that stays inside the directory they are joined to. Refused: a path that
// starts at a root (\x, \\server: an empty first part), a ".." part, and a
// part holding a drive or stream colon, one of < > " | ? *, or a control
// character (0 to 31), and a part that IsWindowsAliasPart names. "." parts
// and empty parts elsewhere are harmless. Both builds refuse the same
// paths, so that an archive behaves alike everywhere.
bool IsContainedItemPath(const Vector<WideString>& parts);
// The same for the parts of path, looked at where they lie; false for an
// empty path.
bool IsContainedItemPath(const WideString& path);

// Whether Windows would make part something other than a file of that
// name: a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a
// digit 0 to 9 or a superscript 1 to 3; any case, any extension, blanks
// before the extension), or a name ending in a dot or a blank, which
// Windows trims so that it meets another item's file. "." is not one.
bool IsWindowsAliasPart(const WideString& part);
