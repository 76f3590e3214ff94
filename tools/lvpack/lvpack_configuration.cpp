// Writing and reading the installer configuration block.
#include "tools/lvpack/lvpack_configuration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "archive/format.h"
#include "common/crc32.h"
#include "sfx/installer_configuration.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/lvpack/lvpack_tree.h"

namespace lvpack {

namespace {

// Changes only A to Z, whatever the locale. That is enough for comparing switches, which
// CheckSwitch has already limited to ASCII.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Holds a switch to the characters 0x21 to 0x7E without the double quote, so that it is one plain
// word on a command line. A byte of UTF-8 text above 0x7F fails whether char is signed (below
// 0x21) or unsigned (above 0x7E).
void CheckSwitch(const std::string& option, const std::string& text) {
  if (text.empty()) throw UsageError(option + " needs a switch, such as /S");
  if (text.size() > MaxConfigurationText) throw UsageError(option + ": '" + text + "' is too long");
  for (char c : text)
    if (c < 0x21 || c > 0x7E || c == '"')
      throw UsageError(option + ": '" + text + "' must be printable ASCII without blanks or quotes");
}

// Converts the text and checks it against the stub's limit, which counts UTF-16 units and not
// bytes: an é is two bytes but one unit, an emoji four bytes and two units. CheckConfiguration
// calls it for the checks alone and drops the result.
std::u16string Utf16(const std::string& text, const std::string& what) {
  std::u16string out;
  if (!DecodeUtf8(text, out)) throw UsageError(what + " is not UTF-8 text");
  if (out.size() > MaxConfigurationText)
    throw UsageError(what + " is longer than the stub takes (" + std::to_string(MaxConfigurationText) +
                     " UTF-16 units)");
  if (out.find(u'\0') != std::u16string::npos) throw UsageError(what + " holds a NUL character");
  return out;
}

// A record is its id in one byte, the value's size in two, low byte first, then the value; 300
// bytes give the size bytes 2C 01. The value must be shorter than 64 KiB, as higher bits of the
// size are not written.
void AppendRecord(std::vector<uint8_t>& block, ConfigurationRecordId id, const std::vector<uint8_t>& value) {
  block.push_back(id);
  block.push_back(static_cast<uint8_t>(value.size()));
  block.push_back(static_cast<uint8_t>(value.size() >> 8));
  block.insert(block.end(), value.begin(), value.end());
}

// Stores the text as UTF-16 with the low byte first and no terminator, the record's size giving
// its end. /S becomes the four bytes 2F 00 53 00.
void AppendText(std::vector<uint8_t>& block, ConfigurationRecordId id, const std::string& text) {
  std::vector<uint8_t> value;
  for (char16_t unit : Utf16(text, "the configuration")) {
    value.push_back(static_cast<uint8_t>(unit));
    value.push_back(static_cast<uint8_t>(unit >> 8));
  }
  AppendRecord(block, id, value);
}

// Appends v with the low byte first, whatever the host's byte order.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string TextOf(const ConfigurationText& text) {
  std::u16string units;
  for (uint32_t i = 0; i < text.units; i++) units.push_back(text.Unit(i));
  return EncodeUtf8(units);
}

}  // namespace

// Splits at the first blank, or at the closing quote when the text starts with one, and keeps the
// arguments exactly as written, quotes included. "my app.exe" /a "b c" gives the program my
// app.exe and the arguments /a "b c".
RunCommand SplitRunCommand(const std::string& text) {
  RunCommand command;
  size_t at = 0;
  if (!text.empty() && text[0] == '"') {
    // Without a closing quote the rest of the text is the program and there are no arguments.
    size_t close = text.find('"', 1);
    command.program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    at = close == std::string::npos ? text.size() : close + 1;
  } else {
    at = text.find_first_of(" \t");
    if (at == std::string::npos) at = text.size();
    command.program = text.substr(0, at);
  }
  at = text.find_first_not_of(" \t", at);
  if (at != std::string::npos) command.arguments = text.substr(at);
  // Also reached when the text is empty, starts with a blank or starts with two quotes.
  if (command.program.empty()) throw UsageError("--run needs a PROGRAM, an item of the tree");
  return command;
}

// Checks the options and returns them in the form ConfigurationBlock writes. Faults in the options
// themselves are UsageErrors; only a program that isFile does not find is a PackError. So Create
// can call it early with an isFile that accepts every path and get the usage errors alone.
ConfigurationInfo CheckConfiguration(const ConfigurationOptions& options,
                                     const std::function<bool(const std::string&)>& isFile) {
  ConfigurationInfo info;
  info.exitCodeSetup = options.exitCodeSetup;
  for (const std::string& s : options.quietSwitches) {
    CheckSwitch("--quiet-switch", s);
    // The comparison ignores case because the stub matches a quiet switch in any case; /S and /s
    // would be the same switch twice.
    for (const std::string& earlier : info.quietSwitches)
      if (Lower(earlier) == Lower(s)) throw UsageError("--quiet-switch " + s + " is given twice");
    info.quietSwitches.push_back(s);
  }
  if (info.quietSwitches.size() > MaxQuietSwitches)
    throw UsageError("at most " + std::to_string(MaxQuietSwitches) + " --quiet-switch options");
  if (options.extractSwitch) {
    CheckSwitch("--extract-switch", *options.extractSwitch);
    // One switch cannot mean both, so a clash is refused, again in any case.
    for (const std::string& s : info.quietSwitches)
      if (Lower(s) == Lower(*options.extractSwitch))
        throw UsageError("--extract-switch " + *options.extractSwitch + " is a quiet switch too");
    info.extractSwitch = *options.extractSwitch;
  }
  if (options.run) {
    RunCommand command = SplitRunCommand(*options.run);
    std::string program = command.program;
    std::replace(program.begin(), program.end(), '/', '\\');
    // The stub runs a path below its temporary directory and nothing else.
    bool safe = program.find_first_of(":\"*?") == std::string::npos;
    // Control characters are refused; the cast lets the bytes of UTF-8 text, 0x80 and above,
    // through.
    for (char c : program) safe = safe && static_cast<unsigned char>(c) >= 0x20;
    size_t start = 0;
    while (safe) {
      size_t end = program.find('\\', start);
      std::string part = program.substr(start, end == std::string::npos ? std::string::npos : end - start);
      safe = !part.empty() && part != "." && part != "..";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!safe) throw UsageError("--run: '" + command.program + "' is not a path of an item of the tree");
    Utf16(program, "--run's PROGRAM");
    Utf16(command.arguments, "--run's arguments");
    // The tree is asked with forward slashes, while the stored program keeps the backslashes
    // Windows uses.
    std::string treePath = program;
    std::replace(treePath.begin(), treePath.end(), '\\', '/');
    if (!isFile(treePath))
      throw PackError("--run: '" + command.program +
                      "' is not a file of the tree; the installer runs an item it unpacks");
    info.program = program;
    info.arguments = command.arguments;
  }
  return info;
}

// Lays out the records, then the trailer: the records' size, the version, the CRC and the mark.
// The trailer comes last because readers start from the archive's beginning and work backwards.
// Defaults write no record, and the order of the records is fixed, so equal configurations give
// equal bytes.
std::vector<uint8_t> ConfigurationBlock(const ConfigurationInfo& c) {
  InitStubTables();  // the CRC table
  std::vector<uint8_t> block;
  if (c.exitCodeSetup) AppendRecord(block, RecordExitCode, {ExitCodeSetup});
  if (!c.program.empty()) AppendText(block, RecordProgram, c.program);
  if (!c.arguments.empty()) AppendText(block, RecordArguments, c.arguments);
  for (const std::string& s : c.quietSwitches) AppendText(block, RecordQuietSwitch, s);
  if (!c.extractSwitch.empty()) AppendText(block, RecordExtractSwitch, c.extractSwitch);
  if (block.size() > MaxConfigurationRecords) throw PackError("the installer configuration is too long for the stub");
  // Taken before the trailer is appended, as the block grows with each Put32.
  size_t recordsSize = block.size();
  Put32(block, static_cast<uint32_t>(recordsSize));
  Put32(block, ConfigurationVersion);
  // The CRC covers the records, their size and the version, which is all the block holds at this
  // point; moving a Put32 across it would change what is protected.
  Crc32 crc;
  crc.value = 0xFFFFFFFFu;
  crc.Update(block.data(), static_cast<uint32_t>(block.size()));
  Put32(block, crc.value ^ 0xFFFFFFFFu);
  block.insert(block.end(), std::begin(ConfigurationMark), std::end(ConfigurationMark));
  // The stub finds its archive by the first signature in the file.
  if (std::search(block.begin(), block.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) !=
      block.end())
    throw PackError("the installer configuration holds the archive signature, which would hide the archive");
  // Reads the finished block back with the parser ReadConfiguration uses, so a block that it would
  // refuse is never returned.
  InstallerConfiguration parsed;
  if (!ParseInstallerConfiguration(block.data(), static_cast<uint32_t>(block.size()), parsed))
    throw PackError("the installer configuration cannot be read back");
  return block;
}

// Looks for a block that ends where the archive starts. No room for a trailer, or no trailer
// there, gives an unset result; one that is present but damaged throws.
std::optional<ConfigurationInfo> ReadConfiguration(const std::string& path, uint64_t archiveStart) {
  if (archiveStart < ConfigurationTrailerSize) return std::nullopt;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw PackError("'" + path + "': " + ErrnoText(errno));
  // Closes the file itself before it throws, as nothing else would then close it. A short read
  // counts as a failure.
  auto readAt = [&](uint64_t at, size_t size) {
    std::vector<uint8_t> bytes(size);
    ssize_t n = pread(fd, bytes.data(), size, static_cast<off_t>(at));
    if (n != static_cast<ssize_t>(size)) {
      close(fd);
      throw PackError("'" + path + "': cannot read the installer configuration");
    }
    return bytes;
  };
  uint64_t trailerAt = archiveStart - ConfigurationTrailerSize;
  std::vector<uint8_t> trailer = readAt(trailerAt, ConfigurationTrailerSize);
  uint32_t recordsSize = 0;
  // The bytes in front of the trailer, the most the records can take, capped because the reader
  // takes a 32-bit number.
  uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(trailerAt, UINT32_MAX));
  ConfigurationTrailerState state = ReadConfigurationTrailer(trailer.data(), available, &recordsSize);
  if (state == TrailerAbsent) {
    close(fd);
    return std::nullopt;
  }
  std::string damaged = "'" + path + "': the installer configuration is damaged; the installer would not run";
  if (state == TrailerDamaged) {
    close(fd);
    throw PackError(damaged);
  }
  // Records and trailer are read again as one piece, the form the parser expects. With 40 bytes of
  // records the read starts 40 bytes before the trailer.
  std::vector<uint8_t> block = readAt(trailerAt - recordsSize, recordsSize + ConfigurationTrailerSize);
  close(fd);
  InstallerConfiguration parsed;
  if (!ParseInstallerConfiguration(block.data(), static_cast<uint32_t>(block.size()), parsed)) throw PackError(damaged);
  ConfigurationInfo info;
  info.exitCodeSetup = parsed.exitCode == ExitCodeSetup;
  info.program = TextOf(parsed.program);
  info.arguments = TextOf(parsed.arguments);
  for (uint32_t i = 0; i < parsed.quietSwitchCount; i++) info.quietSwitches.push_back(TextOf(parsed.quietSwitches[i]));
  info.extractSwitch = TextOf(parsed.extractSwitch);
  return info;
}

// Gives the program as --run would take it, quoted when it holds a space: "bin\my app.exe" /q. An
// empty program means the default, setup.exe.
std::string DescribeProgram(const ConfigurationInfo& c) {
  if (c.program.empty()) return "setup.exe";
  std::string text = c.program.find(' ') == std::string::npos ? c.program : "\"" + c.program + "\"";
  return c.arguments.empty() ? text : text + " " + c.arguments;
}

}  // namespace lvpack
