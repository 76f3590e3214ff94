// The installer configuration block and the command-line tail's splitter,
// the two inputs of a configured run that come from outside the stub's
// code. Input: a configuration block (records, then the trailer) as it
// stands in front of an archive; the same bytes, cut at the first 0, also
// serve as a command-line tail.
//
// Rules: the trailer and the parser agree on a sound block's size; every
// text of an accepted configuration lies inside the records, within its
// length limit, without a 0 unit, and a switch is printable ASCII; the
// splitter writes no more than the tail's length and one terminator.
#include <string.h>

#include <string>

#include "common/heap.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "sfx/command_line_arguments.h"
#include "sfx/installer_configuration.h"

namespace {

void CheckText(const ConfigurationText& text, const uint8_t* block, uint32_t recordsSize, bool isSwitch) {
  if (text.units == 0) return;
  FUZZ_RULE(text.bytes >= block && text.bytes + 2 * text.units <= block + recordsSize, "a text lies in the records");
  FUZZ_RULE(text.units <= MaxConfigurationText, "a text keeps its length limit");
  for (uint32_t i = 0; i < text.units; i++) {
    uint16_t unit = text.Unit(i);
    FUZZ_RULE(unit != 0, "no 0 unit in a text");
    if (isSwitch) FUZZ_RULE(unit > 0x20 && unit < 0x7F && unit != '"', "a switch is printable ASCII");
  }
}

struct SplitRun {
  std::string tail;
  void operator()() {
    uint32_t count = 0;
    char* block = SplitArguments(tail.c_str(), &count);
    const char* a = block;
    size_t used = 0;
    for (uint32_t i = 0; i < count; i++, a = NextArgument(a)) used += strlen(a) + 1;
    FUZZ_RULE(used <= tail.size() + 1, "the arguments fit the tail's length");
    HeapRelease(block);
  }
};

}  // namespace

FuzzOutcome FuzzConfiguration(const uint8_t* data, size_t size) {
  FuzzInit();
  SplitRun split = {
      std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size))};
  RunGuarded(split);
  if (size < ConfigurationTrailerSize || size > 0xFFFFFFFFu) return FuzzOutcome::Rejected;
  uint32_t n = (uint32_t)size;
  InstallerConfiguration c;
  bool accepted = ParseInstallerConfiguration(data, n, c);
  if (!accepted) return FuzzOutcome::Rejected;
  uint32_t recordsSize = 0;
  FUZZ_RULE(ReadConfigurationTrailer(data + n - ConfigurationTrailerSize, n - ConfigurationTrailerSize, &recordsSize) ==
                    TrailerPresent &&
                recordsSize == n - ConfigurationTrailerSize,
            "the trailer gives the size the parser took");
  FUZZ_RULE(c.exitCode <= ExitCodeSetup, "a known exit code");
  FUZZ_RULE(c.quietSwitchCount <= MaxQuietSwitches, "quiet switches within their limit");
  FUZZ_RULE(c.arguments.units == 0 || c.program.units != 0, "arguments only with a program");
  CheckText(c.program, data, recordsSize, false);
  CheckText(c.arguments, data, recordsSize, false);
  CheckText(c.extractSwitch, data, recordsSize, true);
  for (uint32_t i = 0; i < c.quietSwitchCount; i++) CheckText(c.quietSwitches[i], data, recordsSize, true);
  return FuzzOutcome::Accepted;
}
