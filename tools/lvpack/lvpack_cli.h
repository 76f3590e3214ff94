// The lvpack command line: commands, options, exit codes.
//
//   lvpack create -o INSTALLER [options] DIR
//   lvpack list INSTALLER
//   lvpack test INSTALLER
//   lvpack extract INSTALLER -o DIR
//   lvpack --version
//
// Exit codes: 0 success, 1 a fault in the input (a file, a tree or an
// archive), 2 a usage error. Main is the whole program; the parsers are
// exposed for the tests.
//
// The call chain: Main parses the command line and runs a command. create
// (RunCreate, lvpack_create.h) scans the tree (lvpack_tree.h), plans the
// folders (lvpack_plan.h), codes them on a job pool (lvpack_encode.h, over
// tools/encode/), writes the archive (tools/writer/archive_writer.h) and
// appends it to the stub with its resources (pe_resources.h). list, test
// and extract open the installer with the stub's own reader
// (lvpack_installer_file.h) and go through its items (lvpack_list.h,
// lvpack_list_json.h, lvpack_extract.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lvpack {

int Main(int argc, char** argv);

// "4096", "64k", "64M", "1GiB", "512KB": binary multiples. Throws
// UsageError for anything else or a value above 2^40.
uint64_t ParseSize(const std::string& text, const std::string& option);

// "1700000000", "@1700000000", "2024-05-01", "2024-05-01T12:00:00" or
// "2024-05-01 12:00:00", optionally with a trailing Z: seconds since 1970,
// UTC. Throws UsageError otherwise.
int64_t ParseTime(const std::string& text, const std::string& option);

// Where lvpack looks for the stub when --stub is not given, in this
// order: lvsfx.exe beside the running program, in ../share/lvsfx/ from it
// (an installed lvpack), in ../win32/ from it (the build tree, where
// build/win32 lies beside build/native). Empty when the program's own
// path is unknown.
std::vector<std::string> DefaultStubPlaces();
// The first of DefaultStubPlaces that is a file; unset when none is.
std::optional<std::string> FindDefaultStub();

}  // namespace lvpack
