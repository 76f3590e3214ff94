// Checking and parsing the installer configuration block.
#include "sfx/installer_configuration.h"

#include "common/crc32.h"

namespace {

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool HasMark(const uint8_t* trailer) {
  for (uint32_t i = 0; i < ConfigurationMarkSize; i++)
    if (trailer[ConfigurationTrailerSize - ConfigurationMarkSize + i] != ConfigurationMark[i]) return false;
  return true;
}

// A text record's value: whole units, within the length limit, no 0 unit;
// a switch is printable ASCII without a quote.
bool ReadText(const uint8_t* value, uint32_t length, bool isSwitch, ConfigurationText& text) {
  if (length == 0 || length % 2 != 0 || length / 2 > MaxConfigurationText) return false;
  text.bytes = value;
  text.units = length / 2;
  for (uint32_t i = 0; i < text.units; i++) {
    uint16_t unit = text.Unit(i);
    if (unit == 0) return false;
    if (isSwitch && (unit < 0x21 || unit > 0x7E || unit == '"')) return false;
  }
  return true;
}

// A program is a relative path below the folder it is unpacked to: parts
// separated by single backslashes, none of them empty, "." or "..", and
// nothing the system reads as a drive, a stream, a second path or a
// pattern (':', '/', '*', '?', control characters), nor a quote, which
// would end its quoting on the command line.
bool IsItemPath(const ConfigurationText& text) {
  uint32_t partStart = 0;
  for (uint32_t i = 0; i <= text.units; i++) {
    uint16_t unit = i < text.units ? text.Unit(i) : '\\';
    if (unit < 0x20 || unit == ':' || unit == '/' || unit == '"' || unit == '*' || unit == '?') return false;
    if (unit != '\\') continue;
    uint32_t length = i - partStart;
    if (length == 0) return false;
    if (text.Unit(partStart) == '.' && (length == 1 || (length == 2 && text.Unit(partStart + 1) == '.'))) return false;
    partStart = i + 1;
  }
  return true;
}

}  // namespace

ConfigurationTrailerState ReadConfigurationTrailer(const uint8_t* trailer, uint32_t available, uint32_t* recordsSize) {
  if (!HasMark(trailer)) return TrailerAbsent;
  uint32_t size = Get32(trailer);
  if (size > MaxConfigurationRecords || size > available) return TrailerDamaged;
  *recordsSize = size;
  return TrailerPresent;
}

bool ParseInstallerConfiguration(const uint8_t* block, uint32_t size, InstallerConfiguration& configuration) {
  if (size < ConfigurationTrailerSize) return false;
  const uint8_t* trailer = block + size - ConfigurationTrailerSize;
  uint32_t recordsSize = 0;
  if (ReadConfigurationTrailer(trailer, size - ConfigurationTrailerSize, &recordsSize) != TrailerPresent ||
      recordsSize != size - ConfigurationTrailerSize)
    return false;
  if (Get32(trailer + 4) != ConfigurationVersion) return false;
  Crc32 crc;
  crc.value = 0xFFFFFFFFu;
  crc.Update(block, recordsSize);
  crc.Update(trailer, 8);
  if ((crc.value ^ 0xFFFFFFFFu) != Get32(trailer + 8)) return false;

  InstallerConfiguration& c = configuration;
  c.exitCode = ExitCodeZero;
  c.program.units = c.arguments.units = c.extractSwitch.units = 0;
  c.program.bytes = c.arguments.bytes = c.extractSwitch.bytes = block;
  c.quietSwitchCount = 0;
  bool exitCodeSeen = false;
  for (uint32_t at = 0; at < recordsSize;) {
    if (recordsSize - at < 3) return false;
    uint8_t id = block[at];
    uint32_t length = block[at + 1] | block[at + 2] << 8;
    at += 3;
    if (length > recordsSize - at) return false;
    const uint8_t* value = block + at;
    at += length;
    if (id == RecordExitCode) {
      if (exitCodeSeen || length != 1 || value[0] > ExitCodeSetup) return false;
      exitCodeSeen = true;
      c.exitCode = value[0];
      continue;
    }
    // The text records: each but the quiet switch at most once.
    ConfigurationText* text;
    if (id == RecordQuietSwitch) {
      if (c.quietSwitchCount == MaxQuietSwitches) return false;
      text = &c.quietSwitches[c.quietSwitchCount++];
    } else {
      text = id == RecordProgram         ? &c.program
             : id == RecordArguments     ? &c.arguments
             : id == RecordExtractSwitch ? &c.extractSwitch
                                         : 0;
      if (!text || text->units) return false;
    }
    if (!ReadText(value, length, id >= RecordQuietSwitch, *text)) return false;
    if (id == RecordProgram && !IsItemPath(*text)) return false;
  }
  // Fixed arguments belong to a program of the author's.
  return c.arguments.units == 0 || c.program.units != 0;
}

bool ConfigurationTextMatches(const ConfigurationText& text, const char* argument) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(argument);
  for (uint32_t i = 0; i < text.units; i++, a++) {
    uint16_t x = text.Unit(i);
    uint16_t y = *a;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (y == 0 || x != y) return false;
  }
  return *a == 0;
}
