// lvpack list --json: what an installer holds, for programs (CI steps,
// inventories, bills of materials) rather than people.
//
// The document is one JSON object, written with a stable key order and
// two-space indentation; the keys below are kept as they are from version
// to version (new keys may be added, "format_version" grows only when a
// key changes its meaning):
//
//   format_version  1
//   installer       the file as given on the command line
//   archive         offset: where the archive starts in the file;
//                   folders: [{index, method, packed_size, size, items}]
//   items           [{path, kind, anti, size, packed_size, crc32,
//                     attributes, modified, created, accessed, folder,
//                     method}] in archive order
//   totals          items, files, directories, size, packed_size, folders
//
// path has '/' between its parts; kind is "file" or "directory"; crc32 is
// eight lower-case hex digits; attributes are the stored Windows attribute
// bits (with the POSIX mode in the high 16 bits when bit 0x8000 is set);
// times are ISO 8601 in UTC ("2024-05-01T12:00:00Z", a fraction of a
// second when stored); packed_size of an item is known when it has no
// data (0) or makes up its folder alone, and null when it shares its
// folder; absent values are null.
#pragma once

#include <cstdint>
#include <string>

namespace lvpack {

// Writes the document for the installer at path to standard output.
void RunListJson(const std::string& path);

// "2024-05-01T12:00:00Z" or "2024-05-01T12:00:00.25Z" for a FILETIME.
std::string FormatIsoTime(uint64_t fileTime);

}  // namespace lvpack
