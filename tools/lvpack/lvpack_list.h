// lvpack list and lvpack test: what an installer holds, and whether all of
// it unpacks.
#pragma once

#include <string>

namespace lvpack {

// Prints one line per item (last-write time in UTC, attributes, POSIX mode
// when stored, size, packed size and coders on a folder's first item,
// path) and a line of totals to standard output.
void RunList(const std::string& path);

// Decodes every item with the stub's engine and checks its CRC. Returns
// the number of items that failed (each reported on standard error); a
// fault that stops decoding ends the program with exit code 1.
size_t RunTest(const std::string& path, bool quiet);

// "2024-05-01 12:00:00" for a FILETIME (UTC).
std::string FormatFileTime(uint64_t fileTime);
// "DRHSA" letters (a dot for each that is not set).
std::string FormatAttributes(uint32_t attributes);
// "-rwxr-xr-x" for the POSIX mode stored with bit 0x8000, else "".
std::string FormatMode(uint32_t attributes);

}  // namespace lvpack
