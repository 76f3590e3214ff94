// The installer configuration: what an installer author chose at pack
// time (the exit code passed on, the program to run and its fixed
// arguments, the quiet and extract-only switches), recorded by lvpack in
// a small checked block right in front of the archive and read by the
// stub before its run starts. lvpack list and test read it with the same
// parser. An installer without the block behaves as if nothing was chosen.
//
// The block lies between the stub's image and the archive's signature, so
// an Authenticode signature applied to the installer covers it, the
// archive's own format is untouched, and the native stub, which has no
// resources, finds it the same way. Layout, numbers little-endian:
//
//   records        a sequence of: id (1 byte), length (2 bytes), value
//   trailer        20 bytes, ending right before the archive signature:
//     0  4  size of the records
//     4  4  version (1)
//     8  4  CRC-32 of the records followed by trailer bytes 0 to 7
//    12  8  the mark "LvSetupC"
//
// Records of version 1 (each at most once, except QuietSwitch):
//   ExitCode       1 byte: 0 exit 0 once the launch is reached, 1 pass the
//                  program's exit code on
//   Program        the item to run instead of setup.exe: its path in the
//                  archive, UTF-16LE, parts separated by single
//                  backslashes; no part empty, "." or "..", and no ':',
//                  '/', '*', '?', '"' or control character
//   Arguments      UTF-16LE command-line text placed before the user's
//                  arguments (needs Program)
//   QuietSwitch    UTF-16LE: an argument that makes the run silent
//   ExtractSwitch  UTF-16LE: the argument that unpacks into a folder only
// Texts are 1 to MaxConfigurationText units long and hold no 0 unit; a
// switch is printable ASCII (0x21 to 0x7E) without a double quote.
//
// Without the mark there is no configuration. With it, anything else
// that is not as above (a size beyond the bytes before the trailer or
// beyond MaxConfigurationRecords, another version, a CRC that does not
// match, an unknown or repeated record, a text out of its rules) is a
// damaged configuration.
#pragma once

#include <stdint.h>

const uint32_t ConfigurationTrailerSize = 20;
const uint32_t ConfigurationMarkSize = 8;
inline constexpr uint8_t ConfigurationMark[ConfigurationMarkSize] = {'L', 'v', 'S', 'e', 't', 'u', 'p', 'C'};
const uint32_t ConfigurationVersion = 1;
// The records are read in one piece; 16 KiB is far more than any
// configuration needs.
const uint32_t MaxConfigurationRecords = 0x4000;
const uint32_t MaxConfigurationText = 1024;  // UTF-16 units
const uint32_t MaxQuietSwitches = 16;

enum ConfigurationRecordId : uint8_t {
  RecordExitCode = 1,
  RecordProgram = 2,
  RecordArguments = 3,
  RecordQuietSwitch = 4,
  RecordExtractSwitch = 5,
};

enum ConfigurationExitCode : uint8_t {
  ExitCodeZero = 0,   // 0 whenever the launch was reached
  ExitCodeSetup = 1,  // the program's own exit code
};

// A text of the configuration: units UTF-16LE units at bytes, which point
// into the block that was parsed. units 0: not given.
struct ConfigurationText {
  const uint8_t* bytes;
  uint32_t units;
  uint16_t Unit(uint32_t i) const { return (uint16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8); }
};

struct InstallerConfiguration {
  uint8_t exitCode;
  ConfigurationText program;
  ConfigurationText arguments;
  ConfigurationText extractSwitch;
  uint32_t quietSwitchCount;
  ConfigurationText quietSwitches[MaxQuietSwitches];
};

enum ConfigurationTrailerState {
  TrailerAbsent,   // no mark: no configuration
  TrailerPresent,  // *recordsSize is the size of the records before it
  TrailerDamaged,  // a mark, but sizes that cannot be right
};

// trailer: the ConfigurationTrailerSize bytes right before the archive's
// signature; available: how many bytes lie before the trailer. Reads
// only the trailer.
ConfigurationTrailerState ReadConfigurationTrailer(const uint8_t* trailer, uint32_t available, uint32_t* recordsSize);

// block: the records followed by the trailer, size bytes in all. Returns
// whether it is a sound configuration of this version and fills
// configuration; its texts point into block. Reads nothing outside block,
// never ends the run.
bool ParseInstallerConfiguration(const uint8_t* block, uint32_t size, InstallerConfiguration& configuration);

// Whether text equals the 8-bit argument, ASCII letters compared without
// case (switches such as /S, /quiet, /VERYSILENT).
bool ConfigurationTextMatches(const ConfigurationText& text, const char* argument);
