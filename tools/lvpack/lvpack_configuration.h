// The installer configuration on lvpack's side: create's options
// --exit-code, --run, --quiet-switch and --extract-switch turned into the
// block in front of the archive (sfx/installer_configuration.h), and the
// block read back for list and test with the stub's own parser.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lvpack {

// What the author chose; all unset: no configuration is written.
struct ConfigurationOptions {
  bool exitCodeSetup = false;      // --exit-code setup
  std::optional<std::string> run;  // --run "PROGRAM [ARGUMENT...]", UTF-8
  std::vector<std::string> quietSwitches;
  std::optional<std::string> extractSwitch;
  bool Empty() const { return !exitCodeSetup && !run && quietSwitches.empty() && !extractSwitch; }
};

// --run's text split as Windows splits a command line's program name: a
// quoted name runs to the closing quote, else to the first blank or tab.
// The arguments are the rest after the blanks behind the name, unchanged;
// they are placed on the program's command line as they are written.
struct RunCommand {
  std::string program;    // as written, '/' or '\' between parts
  std::string arguments;  // may be empty
};
// Throws UsageError when there is no program name.
RunCommand SplitRunCommand(const std::string& text);

// The configuration in a readable form, texts in UTF-8.
struct ConfigurationInfo {
  bool exitCodeSetup = false;
  std::string program;  // '\' between parts; empty: setup.exe
  std::string arguments;
  std::vector<std::string> quietSwitches;
  std::string extractSwitch;  // empty: none
};

// Checks the options (usage errors for switches that are not printable
// ASCII without a quote, a switch given twice, an empty or unsafe program
// path) and returns them with the program path in the archive's form ('\'
// between parts). isFile answers whether such a path names a file of the
// tree; a program that does not is a PackError.
ConfigurationInfo CheckConfiguration(const ConfigurationOptions& options,
                                     const std::function<bool(const std::string&)>& isFile);

// The block to place right before the archive. Throws PackError when a
// text is too long for the stub or the block would hold the archive
// signature.
std::vector<uint8_t> ConfigurationBlock(const ConfigurationInfo& configuration);

// The configuration in front of an archive that starts at archiveStart
// in the file at path: unset when there is none; PackError when it is
// damaged (the stub would refuse to run).
std::optional<ConfigurationInfo> ReadConfiguration(const std::string& path, uint64_t archiveStart);

// "setup.exe" or the program and arguments, for list's text output.
std::string DescribeProgram(const ConfigurationInfo& configuration);

}  // namespace lvpack
