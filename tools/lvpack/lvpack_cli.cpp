// Command-line parsing and dispatch.
#include "tools/lvpack/lvpack_cli.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "tools/lvpack/lvpack_create.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_extract.h"
#include "tools/lvpack/lvpack_list.h"
#include "tools/lvpack/lvpack_list_json.h"
#include "tools/lvpack/pe_resources.h"

namespace lvpack {

namespace {

// Dispatch prints this on standard output for -h, --help and the command help. The limits and
// defaults named in it are plain text, not taken from the code: the level's 0 to 9 is enforced in
// Parse, the dictionary's 4K to 256M in Create, the stub's places in DefaultStubPlaces. A change
// to one of those needs a change here too.
const char* const HelpText =
    "Usage:\n"
    "  lvpack create -o INSTALLER [options] DIR   pack DIR, which holds setup.exe at its top;\n"
    "                                             --json: a JSON summary at the end\n"
    "  lvpack list [--json] INSTALLER             list the items (time, attributes, sizes, path);\n"
    "                                             --json: as one JSON document (lvpack(1))\n"
    "  lvpack test INSTALLER                      decode every item and check its CRC\n"
    "  lvpack extract INSTALLER -o DIR            unpack the items into DIR\n"
    "  lvpack --version                           print the version\n"
    "\n"
    "The installer starts setup.exe from a fresh temporary directory with its own\n"
    "command-line arguments, waits for it and removes the directory.\n"
    "\n"
    "Options of create:\n"
    "  -o, --output FILE    the installer to write (replaced only once complete)\n"
    "  --level N            compression level 0 to 9 (default 8, which cuts folders\n"
    "                       to even sizes to code them side by side; 9 makes the\n"
    "                       smallest installers, with full folders and a longer\n"
    "                       search)\n"
    "  --dict SIZE          LZMA dictionary, 4K to 256M (default: the level's; at\n"
    "                       levels 8 and 9 120M); the stub needs the dictionary\n"
    "                       and about 3 MiB a coder, whatever the file sizes\n"
    "  --solid-size SIZE    most bytes in one folder, below 4G (default\n"
    "                       dict + max(dict, 2M), at most 160M at level 8)\n"
    "  --bcj2 auto|on|off   BCJ2 for x86 code (auto: files with an x86 PE or ELF header)\n"
    "  --stub FILE          the stub (default: the first lvsfx.exe found beside\n"
    "                       lvpack, in ../share/lvsfx/ from it (an installed\n"
    "                       lvpack) or in ../win32/ from it (the build tree, whose\n"
    "                       build/win32 lies beside build/native))\n"
    "  --no-setup           allow a tree without setup.exe\n"
    "  --exclude PATTERN    leave out what PATTERN matches; repeatable. A glob\n"
    "                       (*, ?, [...]; none matches /) on each entry's name,\n"
    "                       or, with a /, on its path below DIR; a trailing /\n"
    "                       matches directories only: --exclude '*.pdb'\n"
    "                       --exclude docs/drafts --exclude 'cache/'\n"
    "  --skip-dangling-links\n"
    "                       leave out symbolic links whose target does not exist\n"
    "                       (each is named in a warning) instead of failing\n"
    "  --mtime TIME         store no last-write time later than TIME: seconds since\n"
    "                       1970, @SECONDS, or YYYY-MM-DD[THH:MM:SS] in UTC\n"
    "  --threads N          threads for coding (default: one per processor)\n"
    "  --memory-limit SIZE  memory for the work in flight; more work waits, with\n"
    "                       the same output (default: one full folder's work and a\n"
    "                       quarter more, 1G to 2G; lvpack(1) gives figures)\n"
    "  --icon FILE.ico      the installer's icon (every image of the file)\n"
    "  --version-info KEY=VALUE\n"
    "                       a string of the version information; repeatable. KEY:\n"
    "                       ProductName, CompanyName, FileDescription, FileVersion,\n"
    "                       ProductVersion, LegalCopyright, LegalTrademarks,\n"
    "                       OriginalFilename, InternalName, Comments, PrivateBuild,\n"
    "                       SpecialBuild. A dotted FileVersion or ProductVersion\n"
    "                       (1.2.3; each part 0 to 65535) also sets the numeric\n"
    "                       version, and the other's when that is not given\n"
    "  --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                       the rights the installer asks for when it starts\n"
    "                       (default asInvoker: no prompt)\n"
    "\n"
    "Driving the installer (options of create; lvpack(1), \"Driving the installer\"):\n"
    "  --exit-code zero|setup\n"
    "                       the installer's exit code: 0 once the program was\n"
    "                       reached (zero, the default), or the program's own\n"
    "                       (setup; 2: it could not start, 1223: elevation declined)\n"
    "  --run \"PROGRAM [ARGUMENT...]\"\n"
    "                       run this item instead of setup.exe, with these\n"
    "                       arguments before the user's; an .msi through msiexec /i,\n"
    "                       a .cmd or .bat through cmd /c\n"
    "  --quiet-switch SWITCH\n"
    "                       no window and no message box when the user's arguments\n"
    "                       hold SWITCH (any case); it is still passed on; repeatable\n"
    "  --extract-switch SWITCH\n"
    "                       'INSTALLER SWITCH DIR' unpacks into DIR (new or empty)\n"
    "                       and runs nothing\n"
    "\n"
    "Options of all commands:\n"
    "  -q, --quiet          print nothing but errors\n"
    "  -v, --verbose        name each item as it is packed (create) or written\n"
    "                       (extract), and each entry --exclude leaves out\n"
    "  -h, --help           print this help\n"
    "\n"
    "While create runs, a bar on a terminal shows how far it is; when standard\n"
    "error is not a terminal (a CI log), a line with the bytes done and the total\n"
    "comes every few seconds instead.\n"
    "\n"
    "SIZE takes K, M or G (binary multiples). SOURCE_DATE_EPOCH in the environment\n"
    "acts as --mtime when that is not given, for reproducible builds: the same tree\n"
    "and options always give the same bytes.\n"
    "\n"
    "Exit codes: 0 success, 1 a fault in the input, 2 a usage error.\n";

// The command line as Parse found it, before Create or Dispatch judges whether the options fit the
// command. An unset optional means the option was not given, so that Create can leave the default
// of CreateOptions in place instead of repeating it here. When an option held in a plain optional
// is repeated, the last value stands; the vectors gather every value in command-line order.
struct Arguments {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> output;
  std::optional<std::string> stub;
  std::optional<uint32_t> level;
  std::optional<uint64_t> dict;
  std::optional<uint64_t> solidSize;
  std::optional<std::string> bcj2;
  std::optional<int64_t> mtime;
  std::optional<unsigned> threads;
  std::optional<uint64_t> memoryLimit;
  std::optional<std::string> icon;
  std::vector<std::pair<std::string, std::string>> versionInfo;
  std::optional<ExecutionLevel> executionLevel;
  std::vector<std::string> excludes;
  bool skipDanglingLinks = false;
  ConfigurationOptions configuration;
  bool noSetup = false;
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  bool json = false;
  std::vector<std::string> createOnly;  // create's options met, for other commands' errors
};

// Reads a plain decimal count no larger than max. Signs, blanks and suffixes are refused, and so
// is the empty text that --level= gives.
uint64_t ParseCount(const std::string& text, const std::string& option, uint64_t max) {
  // Twelve digits at most keep v below 10^12, so the multiplication below cannot overflow 64 bits
  // and the comparison with max sees the true number.
  if (text.empty() || text.size() > 12) throw UsageError(option + " needs a number, not '" + text + "'");
  uint64_t v = 0;
  for (char c : text) {
    // The cast matters: isdigit is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    if (!std::isdigit(static_cast<unsigned char>(c))) throw UsageError(option + " needs a number, not '" + text + "'");
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) throw UsageError(option + " must be at most " + std::to_string(max));
  return v;
}

// KEY=VALUE of --version-info: a known key, given once.
std::pair<std::string, std::string> ParseVersionInfo(const std::string& text) {
  // The first equals sign ends the key, so a value may hold more of them: Comments=a=b gives the
  // key Comments and the value a=b.
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw UsageError("--version-info needs KEY=VALUE, not '" + text + "'");
  std::string key = text.substr(0, eq);
  const std::vector<std::string>& keys = VersionInfoKeys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
    std::string known;
    for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
    throw UsageError("--version-info: unknown key '" + key + "' (known: " + known + ")");
  }
  // An empty value is accepted, and skips the version check below.
  std::string value = text.substr(eq + 1);
  // Dotted numbers are a version number and must fit one; other text
  // stays text.
  if ((key == "FileVersion" || key == "ProductVersion") && !value.empty() &&
      value.find_first_not_of("0123456789.") == std::string::npos) {
    // The two halves are not used here; the call only finds out whether the text is a valid
    // version. So 1.2.3 passes, 1.70000 is a usage error, and "1.2 beta" is never tested because
    // it holds more than digits and dots.
    uint32_t high, low;
    if (!ParseDottedVersion(value, high, low))
      throw UsageError("--version-info " + key + "=" + value +
                       ": a version number has one to four dotted parts of 0 to 65535 each");
  }
  return {key, value};
}

// Turns argv into Arguments in one pass, throwing UsageError at the first option it does not know
// or whose value it can refuse on its own. Checks that depend on the command or on several options
// together are left to Dispatch and Create, because the command may come after its options.
Arguments Parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Set by a bare --, after which each argument is an operand even if it starts with a dash, such
  // as a directory named -old.
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); i++) {
    std::string arg = args[i];
    // A lone dash counts as an operand, not an option. The first operand becomes the command and
    // later ones the positional arguments, wherever options stand between them.
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      if (a.command.empty())
        a.command = arg;
      else
        a.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    std::string name = arg, value;
    bool inlineValue = false;
    size_t eq = arg.find('=');
    // Only long options can carry a value after an equals sign. The split is at the first one, so
    // --version-info=ProductName=Foo leaves ProductName=Foo as the value. A short form such as
    // -o=x is not split and ends as an unknown option.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    // Gives the option's value from after the equals sign, or else takes the next argument
    // whatever it looks like, even with a leading dash. Advancing i, which is captured by
    // reference, keeps the loop from reading that argument again, so call this once per option.
    auto needValue = [&]() {
      if (inlineValue) return value;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    // Called by options without a value, so that --json=1 is refused rather than read as --json.
    auto flag = [&]() {
      if (inlineValue) throw UsageError(name + " takes no value");
    };
    if (name == "-h" || name == "--help") {
      flag();
      a.help = true;
    } else if (name == "--version") {
      flag();
      a.version = true;
    } else if (name == "--json") {
      flag();
      a.json = true;
    } else if (name == "-q" || name == "--quiet") {
      flag();
      a.quiet = true;
    } else if (name == "-v" || name == "--verbose") {
      flag();
      a.verbose = true;
    } else if (name == "-o" || name == "--output") {
      // Not added to createOnly, since extract takes -o as well; Dispatch refuses it for list and
      // test.
      a.output = needValue();
    } else if (name == "--stub") {
      a.stub = needValue();
      // Recording the name as it was typed lets Dispatch tell the user which option does not fit,
      // for instance when --stub is given to list. A new option that only create understands needs
      // the same line, or the other commands would silently ignore it.
      a.createOnly.push_back(name);
    } else if (name == "--level") {
      // ParseCount has already held the value to 9, so the narrowing cast loses nothing; the same
      // goes for the 1024 of --threads.
      a.level = static_cast<uint32_t>(ParseCount(needValue(), name, 9));
      a.createOnly.push_back(name);
    } else if (name == "--dict") {
      a.dict = ParseSize(needValue(), name);
      a.createOnly.push_back(name);
    } else if (name == "--solid-size") {
      a.solidSize = ParseSize(needValue(), name);
      a.createOnly.push_back(name);
    } else if (name == "--bcj2") {
      a.bcj2 = needValue();
      a.createOnly.push_back(name);
    } else if (name == "--mtime") {
      a.mtime = ParseTime(needValue(), name);
      a.createOnly.push_back(name);
    } else if (name == "--threads") {
      a.threads = static_cast<unsigned>(ParseCount(needValue(), name, 1024));
      a.createOnly.push_back(name);
    } else if (name == "--memory-limit") {
      a.memoryLimit = ParseSize(needValue(), name);
      a.createOnly.push_back(name);
    } else if (name == "--icon") {
      a.icon = needValue();
      a.createOnly.push_back(name);
    } else if (name == "--version-info") {
      a.versionInfo.push_back(ParseVersionInfo(needValue()));
      a.createOnly.push_back(name);
    } else if (name == "--execution-level") {
      std::string level = needValue();
      ExecutionLevel parsed;
      if (!ParseExecutionLevel(level, parsed))
        throw UsageError("--execution-level takes asInvoker, highestAvailable or requireAdministrator, not '" + level +
                         "'");
      a.executionLevel = parsed;
      a.createOnly.push_back(name);
    } else if (name == "--exclude") {
      std::string pattern = needValue();
      // Neither an empty pattern nor a lone slash names an entry, so both are refused here rather
      // than passed on to create.
      if (pattern.empty() || pattern == "/")
        throw UsageError("--exclude needs a pattern, such as '*.pdb' or 'docs/drafts'");
      a.excludes.push_back(pattern);
      a.createOnly.push_back(name);
    } else if (name == "--skip-dangling-links") {
      flag();
      a.skipDanglingLinks = true;
      a.createOnly.push_back(name);
    } else if (name == "--exit-code") {
      std::string mode = needValue();
      if (mode != "zero" && mode != "setup") throw UsageError("--exit-code takes zero or setup, not '" + mode + "'");
      a.configuration.exitCodeSetup = mode == "setup";
      a.createOnly.push_back(name);
    } else if (name == "--run") {
      // A second --run would silently replace the first program, so it is an error, as is a second
      // --extract-switch. --quiet-switch may be repeated and adds to a list.
      if (a.configuration.run) throw UsageError("--run is given twice");
      a.configuration.run = needValue();
      a.createOnly.push_back(name);
    } else if (name == "--quiet-switch") {
      a.configuration.quietSwitches.push_back(needValue());
      a.createOnly.push_back(name);
    } else if (name == "--extract-switch") {
      if (a.configuration.extractSwitch) throw UsageError("--extract-switch is given twice");
      a.configuration.extractSwitch = needValue();
      a.createOnly.push_back(name);
    } else if (name == "--no-setup") {
      flag();
      a.noSetup = true;
      a.createOnly.push_back(name);
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  return a;
}

// The directory of the running executable, without a trailing slash, or an empty string when it
// cannot be found. The link in /proc leads to the real file, so lvpack started through a symbolic
// link still looks for its stub beside the real program.
std::string SelfDirectory() {
  char buffer[PATH_MAX];
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// True for a regular file or a symbolic link to one; a directory or a path that cannot be examined
// gives false, so FindDefaultStub moves on to its next place.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checks what Parse could not, fills CreateOptions and hands them to RunCreate. The usage checks
// come before the search for the stub, so a wrong command line is reported with exit code 2 even
// where no stub is installed.
int Create(const Arguments& a) {
  if (a.positional.size() != 1) throw UsageError("create needs exactly one DIR to pack");
  if (!a.output) throw UsageError("create needs -o INSTALLER");
  CreateOptions o;
  o.output = *a.output;
  o.sourceDir = a.positional[0];
  if (a.level) o.level = *a.level;
  if (a.dict) {
    // The range is tested on the 64-bit value, before the cast: 4G would otherwise become 0 in 32
    // bits.
    if (*a.dict < MinDictionarySize || *a.dict > MaxDictionarySize)
      throw UsageError("--dict must be 4K to 256M (the stub's largest)");
    o.dictionarySize = static_cast<uint32_t>(*a.dict);
  }
  o.solidSize = a.solidSize;
  if (a.bcj2) {
    if (*a.bcj2 == "auto")
      o.bcj2 = Bcj2Mode::Auto;
    else if (*a.bcj2 == "on")
      o.bcj2 = Bcj2Mode::On;
    else if (*a.bcj2 == "off")
      o.bcj2 = Bcj2Mode::Off;
    else
      throw UsageError("--bcj2 takes auto, on or off");
  }
  // --no-setup is stored in the negative and turned round here; without it a tree must have
  // setup.exe.
  o.requireSetup = !a.noSetup;
  // --mtime wins over the environment, and a SOURCE_DATE_EPOCH that is set but empty counts as not
  // set.
  if (a.mtime) {
    o.clampTime = a.mtime;
  } else if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    std::string text = epoch;
    // ParseTime would also take a date or a leading @, but the variable is by convention a bare
    // number of seconds, so other characters are refused first.
    for (char c : text)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        throw UsageError("SOURCE_DATE_EPOCH must be a number of seconds, not '" + text + "'");
    o.clampTime = ParseTime(text, "SOURCE_DATE_EPOCH");
  }
  if (a.threads) o.threads = *a.threads;
  o.memoryLimit = a.memoryLimit;
  // Each key is compared with those before it, so the second of two ProductName options is the one
  // that raises the error. The list is short enough for the nested loops.
  for (size_t i = 0; i < a.versionInfo.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (a.versionInfo[i].first == a.versionInfo[j].first)
        throw UsageError("--version-info " + a.versionInfo[i].first + " is given twice");
  o.iconPath = a.icon;
  o.versionInfo = a.versionInfo;
  o.executionLevel = a.executionLevel;
  o.excludes = a.excludes;
  o.skipDanglingLinks = a.skipDanglingLinks;
  o.configuration = a.configuration;
  // Switches and the program's form are usage errors, found before any
  // work; whether the program is in the tree, create finds out.
  CheckConfiguration(a.configuration, [](const std::string&) { return true; });
  o.quiet = a.quiet;
  o.verbose = a.verbose;
  o.json = a.json;
  // A path given with --stub is passed on without a look at the file; only without it are the
  // default places searched.
  if (a.stub) {
    o.stubPath = *a.stub;
  } else if (std::optional<std::string> found = FindDefaultStub()) {
    o.stubPath = *found;
  } else {
    // A missing stub is a fault of the installation and not of the command line, hence PackError
    // and exit code 1. The message lists the places tried, and the list is empty only when
    // SelfDirectory found nothing.
    std::string places;
    for (const std::string& place : DefaultStubPlaces()) places += (places.empty() ? "" : ", ") + place;
    if (places.empty()) places = "(lvpack's own directory is unknown)";
    throw PackError("no stub found: lvsfx.exe is in none of " + places + "; give the stub with --stub FILE");
  }
  RunCreate(o);
  return 0;
}

// Runs the command and returns the exit code. The order of the tests decides which message a user
// sees: help comes before version, and both come before any complaint about the command. Parse has
// already run, though, so an unknown option is an error even beside --help.
int Dispatch(const Arguments& a) {
  if (a.help || a.command == "help") {
    std::fputs(HelpText, stdout);
    return 0;
  }
  if (a.version) {
    std::printf("lvpack (lvsfx) %s\n", LV_VERSION);
    return 0;
  }
  if (a.command.empty()) throw UsageError("no command given");
  if (a.json && a.command != "list" && a.command != "create") throw UsageError("--json belongs to create and list");
  if (a.quiet && a.verbose) throw UsageError("--quiet and --verbose exclude each other");
  if (a.command == "create") return Create(a);
  // Tested before the options, so that a mistyped command is reported as unknown instead of as a
  // quarrel over an option of create.
  if (a.command != "list" && a.command != "test" && a.command != "extract")
    throw UsageError("unknown command '" + a.command + "'");
  // front() is the first such option on the command line: for test --level 5 --icon x the message
  // names --level.
  if (!a.createOnly.empty()) throw UsageError(a.createOnly.front() + " belongs to create only");
  if (a.positional.size() != 1) throw UsageError(a.command + " needs exactly one INSTALLER");
  const std::string& file = a.positional[0];
  if (a.command == "list") {
    if (a.output) throw UsageError("-o belongs to create and extract");
    if (a.json)
      RunListJson(file);
    else
      RunList(file);
    return 0;
  }
  if (a.command == "test") {
    if (a.output) throw UsageError("-o belongs to create and extract");
    // Any result other than 0 becomes exit code 1, so a larger number cannot spill into the exit
    // status, where 2 means a usage error.
    return RunTest(file, a.quiet) == 0 ? 0 : 1;
  }
  if (!a.output) throw UsageError("extract needs -o DIR");
  RunExtract(file, *a.output, a.quiet, a.verbose);
  return 0;
}

}  // namespace

// Splits the text into leading digits and a suffix in any case, then shifts: 64M gives v = 64 and
// a shift of 20, so 67108864. Zero passes here; a caller that needs a minimum tests it, as Create
// does for --dict.
uint64_t ParseSize(const std::string& text, const std::string& option) {
  size_t i = 0;
  uint64_t v = 0;
  // The loop stops after 13 digits, which 64 bits hold easily. A fourteenth digit falls into the
  // suffix, matches no unit and makes the text an error.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i < 13)
    v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
  std::string suffix = text.substr(i);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int shift = -1;
  if (suffix.empty() || suffix == "b")
    shift = 0;
  else if (suffix == "k" || suffix == "kb" || suffix == "kib")
    shift = 10;
  else if (suffix == "m" || suffix == "mb" || suffix == "mib")
    shift = 20;
  else if (suffix == "g" || suffix == "gb" || suffix == "gib")
    shift = 30;
  // The limit is shifted down instead of v up, so the test itself cannot overflow. With G the
  // largest v is 1024, since 2^40 >> 30 = 1024.
  if (i == 0 || shift < 0 || v > (uint64_t(1) << 40) >> shift)
    throw UsageError(option + " needs a size such as 4096, 512K or 64M, not '" + text + "'");
  return v << shift;
}

// Tries a plain number of seconds first, then a date. A text of up to 12 digits is therefore
// always seconds: 20240501 is a moment in 1970, not a day in May 2024.
int64_t ParseTime(const std::string& text, const std::string& option) {
  std::string t = text;
  if (!t.empty() && t[0] == '@') t = t.substr(1);
  // The length limit keeps stoll within its range, and the empty text is no number.
  bool digits = !t.empty() && t.size() <= 12;
  for (char c : t) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) return static_cast<int64_t>(std::stoll(t));
  // A leading @ was removed, so only seconds were allowed and a date after it is refused.
  if (t != text) throw UsageError(option + ": '" + text + "' is not a time");
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.pop_back();
  struct tm parts = {};
  // The time stays at midnight when only a date is given.
  int year, month, day, hour = 0, minute = 0, second = 0;
  char separator = 0, end = 0;
  // The last %c is there to catch trailing text: it raises the count to 8, which the test below
  // refuses. A full time gives 7, a bare date 3, and 2024-05-01T12:00 stops at 6 and is refused
  // too.
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day, &separator, &hour, &minute, &second,
                      &end);
  // A bare date must also be ten characters long, so 2024-5-1 is refused although it gives three
  // numbers.
  bool ok = (n == 3 && t.size() == 10) || (n == 7 && (separator == 'T' || separator == ' '));
  if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    throw UsageError(option + ": '" + text + "' is not a time (seconds since 1970, or YYYY-MM-DD[THH:MM:SS])");
  // struct tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC; mktime would apply the local time zone, and the same command
  // would give different installers on different machines.
  return static_cast<int64_t>(timegm(&parts));
}

std::vector<std::string> DefaultStubPlaces() {
  std::string self = SelfDirectory();
  if (self.empty()) return {};
  size_t slash = self.rfind('/');
  // A program directory directly below the root has an empty parent, so that /bin leads to
  // /share/lvsfx/lvsfx.exe. For /usr/bin the parent is /usr and the second place is
  // /usr/share/lvsfx/lvsfx.exe.
  std::string parent = slash == std::string::npos || slash == 0 ? "" : self.substr(0, slash);
  return {self + "/lvsfx.exe", parent + "/share/lvsfx/lvsfx.exe", parent + "/win32/lvsfx.exe"};
}

std::optional<std::string> FindDefaultStub() {
  for (const std::string& candidate : DefaultStubPlaces())
    if (IsFile(candidate)) return candidate;
  return std::nullopt;
}

// Maps the exceptions of the whole program to its exit codes. The exit handlers are installed
// before any command can start work.
int Main(int argc, char** argv) {
  InstallExitHandlers();
  try {
    return Dispatch(Parse(argc, argv));
  } catch (const UsageError& e) {
    // A usage error ends with 2 and a hint at the help; the handlers below run the cleanups before
    // they print, and end with 1.
    std::fprintf(stderr, "lvpack: %s\nTry 'lvpack --help'.\n", e.what());
    return 2;
  } catch (const PackError& e) {
    RunCleanups();
    std::fprintf(stderr, "lvpack: error: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, from which bad_alloc derives, or
    // its plain message would never be used.
    RunCleanups();
    std::fprintf(stderr, "lvpack: error: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    RunCleanups();
    std::fprintf(stderr, "lvpack: error: %s\n", e.what());
    return 1;
  }
}

}  // namespace lvpack
