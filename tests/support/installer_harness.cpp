// The end-to-end harness.
#include "tests/support/installer_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "archive/format.h"
#include "tests/support/child_process.h"
#include "tests/support/file_time.h"

namespace fs = std::filesystem;

namespace {

const char FailureCaption[] = "Error of Unpacking";
const char FailureText[] = "Unpacking failed\nFile corrupted or problems with temporary directory";

// A file that cannot be opened gives an empty vector, the same as an empty file; the constructor
// treats both as missing.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

int RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& directory, const std::string& outputPath, int timeoutSeconds = 120,
             std::optional<unsigned> openFileLimit = std::nullopt) {
  return RunChildWithTimeout(argv, env, directory, outputPath, timeoutSeconds, openFileLimit);
}

// A directory that cannot be opened gives an empty list instead of an exception. Sorting makes the
// result independent of the order in which the file system lists names.
std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto& entry : fs::directory_iterator(directory, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The branches pick one to four bytes by the size of the code point. U+20AC takes the third: 0xE0
// | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

// A string of Wine's trace: C escapes, and a backslash and four hex digits
// for each UTF-16 unit outside printable ASCII, given back in UTF-8.
std::string Unescape(const std::string& s) {
  std::string out;
  uint32_t highSurrogate = 0;
  auto isUnit = [&](size_t at) {
    // The backslash and four digits must fit into what is left of the string.
    return at + 4 < s.size() &&
           std::all_of(s.begin() + at + 1, s.begin() + at + 5, [](char c) { return isxdigit((unsigned char)c); });
  };
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && isUnit(i)) {
      uint32_t unit = (uint32_t)std::stoul(s.substr(i + 1, 4), nullptr, 16);
      i += 4;
      // Held back until its low half arrives; nothing is written for it yet.
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate = unit;
        continue;
      }
      // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low surrogate
      // without a high one before it is encoded as it stands.
      if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate)
        unit = 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
      highSurrogate = 0;
      AppendUtf8(out, unit);
    } else if (s[i] == '\\' && i + 1 < s.size()) {
      // An escaped backslash is consumed as a pair, so hex digits that follow it are not taken for
      // a UTF-16 unit. Quotes and other escaped characters stand for themselves.
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Native: "caption: text" lines on stderr; a text may go on over more lines.
std::vector<MessageBox> NativeMessages(const std::string& log) {
  std::vector<MessageBox> boxes;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // A line with a known caption opens a new box. Another line is joined to the latest box while
    // that has a single line; lines before the first box or after a complete one are dropped, so
    // other output on stderr does not get into the texts.
    bool started = false;
    for (const char* caption : {"Lorvat", FailureCaption}) {
      std::string prefix = std::string(caption) + ": ";
      if (line.compare(0, prefix.size(), prefix) == 0) {
        boxes.push_back({caption, line.substr(prefix.size())});
        started = true;
      }
    }
    // Every box has two lines: the second goes on on the next line.
    if (!started && !boxes.empty() && boxes.back().text.find('\n') == std::string::npos)
      boxes.back().text += "\n" + line;
  }
  return boxes;
}

// Wine: the relay trace's calls of MessageBoxW with their two strings.
std::vector<MessageBox> WineMessages(const std::string& log) {
  // The groups are the window handle, the text, the dots after a text that the trace cut short,
  // the caption and the flags. MessageBoxW takes the text before the caption, hence group 4 before
  // group 2 below. Each string pattern consumes a backslash with the character after it, so an
  // escaped quote does not end the string.
  static const std::regex call(
      R"re(Call user32\.MessageBoxW\(([0-9a-f]+),[0-9a-f]+ L"((?:[^"\\]|\\.)*)"(\.\.\.)?,[0-9a-f]+ L"((?:[^"\\]|\\.)*)",([0-9a-f]+)\))re");
  std::vector<MessageBox> boxes;
  for (std::sregex_iterator m(log.begin(), log.end(), call), end; m != end; ++m)
    boxes.push_back({Unescape((*m)[4]), Unescape((*m)[2]), (uint32_t)std::stoul((*m)[1], nullptr, 16),
                     (uint32_t)std::stoul((*m)[5], nullptr, 16), (*m)[3].matched});
  return boxes;
}

ProbeReport ParseReport(const std::string& path, Platform platform) {
  ProbeReport report;
  std::ifstream in(path, std::ios::binary);
  if (!in) return report;
  // Set as soon as the file opens, whereas complete waits for the closing "end" line: a report
  // that breaks off is present but not complete.
  report.present = true;
  std::string line;
  while (std::getline(in, line)) {
    // The Windows probe may end its lines with CR LF; the CR would otherwise become part of the
    // value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto rest = [&](size_t n) { return line.size() > n ? line.substr(n) : std::string(); };
    if (line.rfind("cmdline ", 0) == 0) {
      report.commandLine = rest(8);
    } else if (line.rfind("arg ", 0) == 0) {
      report.args.push_back(rest(4));
    } else if (line.rfind("cwd ", 0) == 0) {
      report.currentDirectory = rest(4);
    } else if (line.rfind("self ", 0) == 0) {
      report.self = rest(5);
    } else if (line.rfind("arg0 ", 0) == 0) {
      report.programName = rest(5);
    } else if (line.rfind("pwd ", 0) == 0) {
      report.pwdVariable = rest(4);
    } else if (line.rfind("entry ", 0) == 0) {
      std::istringstream fields(line.substr(6));
      ProbeEntry e;
      std::string attributes, crc, name;
      // The name comes last and is read with getline because it may contain spaces. For "entry f
      // 644 5 0000abcd 0 a b.txt" the five fields are taken first, getline leaves " a b.txt", and
      // substr(1) below drops the separating space.
      fields >> e.type >> attributes >> e.size >> crc >> e.lastWriteTime;
      std::getline(fields, name);
      // Wine reports give attributes in hexadecimal, native ones in octal: a native "644" becomes
      // 420.
      e.attributes = (uint32_t)std::stoul(attributes, nullptr, platform == Platform::Wine ? 16 : 8);
      e.crc = (uint32_t)std::stoul(crc, nullptr, 16);
      report.entries[name.substr(1)] = e;
    } else if (line == "end") {
      report.complete = true;
    }
  }
  return report;
}

uint64_t FileTimeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? FileTimeOf(info) : 0;
}

// The name is pasted into a shell command without quoting, so pass plain command names.
bool CommandExists(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::map<std::string, std::string> WineEnvironment() {
  // The relay channel produces the calls that WineMessages parses. Disabling mscoree and mshtml
  // keeps Wine from offering to install Mono and Gecko. An empty value makes RunChildWithTimeout
  // unset the variable, so the display variables are removed from the child.
  return {{"WINEPREFIX", LV_E2E_WINE_PREFIX},
          {"WINEDEBUG", "-all,+relay"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

}  // namespace

void PrintTo(const MessageBox& box, std::ostream* out) { *out << box.caption << ": \"" << box.text << "\""; }

MessageBox FailureBox() { return {FailureCaption, FailureText}; }
MessageBox ItemBox(const std::string& text, std::string itemPath) {
  // Expected item paths are written with slashes in the tests and compared with backslashes, on
  // both platforms.
  for (char& c : itemPath)
    if (c == '/') c = '\\';
  return {"Lorvat", text + "\n" + itemPath};
}

std::string InstallerHarness::WindowsPath(const std::string& hostPath) {
  // Wine maps drive Z: to the host's root directory by default. The path is made absolute and its
  // dots are resolved first: /tmp/a/../b becomes Z:\tmp\b.
  std::string path = "Z:" + fs::absolute(hostPath).lexically_normal().string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// What is missing does not throw; it is put into skipReason, which stays as it was when the setup
// succeeds. For native runs tempRoot is set later, by each run.
InstallerHarness::InstallerHarness(Platform p) : platform(p) {
  workRoot = std::string(LV_E2E_WORK_DIR) + (platform == Platform::Wine ? "/wine" : "/native");
  fs::create_directories(workRoot);
  if (platform == Platform::Native) {
    stub = ReadFile(LV_E2E_NATIVE_STUB);
    probe = ReadFile(LV_E2E_NATIVE_PROBE);
    if (stub.empty() || probe.empty())
      skipReason = "native stub or probe missing";
    else if (stub.size() > ArchiveScanLimit)  // a sanitizer build: the archive would lie beyond the scan limit
      skipReason = "the native stub is larger than the 1 MiB signature scan";
    return;
  }
  stub = ReadFile(LV_E2E_WIN32_STUB);
  probe = ReadFile(LV_E2E_WIN32_PROBE);
  // The order matters: PrepareWine starts Wine and may take minutes, so it comes last and is not
  // reached when a binary or command is missing.
  if (stub.empty())
    skipReason = std::string("no Win32 stub at ") + LV_E2E_WIN32_STUB;
  else if (probe.empty())
    skipReason = "no Win32 probe (i686-w64-mingw32-gcc missing?)";
  else if (!CommandExists("wine") || !CommandExists("wineboot"))
    skipReason = "wine is not installed";
  else if (!PrepareWine())
    skipReason = "the Wine prefix could not be made";
}

// One prefix for the whole suite, made on first use under a lock, with the
// relay trace limited to MessageBoxW and RemoveDirectoryW.
bool InstallerHarness::PrepareWine() {
  std::string prefix = LV_E2E_WINE_PREFIX;
  fs::create_directories(fs::path(prefix).parent_path());
  // The lock file lies beside the prefix and not in it, because wineboot has yet to create that
  // directory on first use.
  int lock = open((prefix + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  if (lock < 0) return false;
  // Blocks while another test process sets up the prefix. The stamp is read after this, so the
  // process that waited finds the work done.
  flock(lock, LOCK_EX);
  bool ok = true;
  // The stamp names the calls the relay trace shows, so that a prefix
  // left by a build that traced other calls is set up again.
  const std::string relayInclude = "user32.MessageBoxW;kernel32.RemoveDirectoryW";
  std::string stamp;
  // Without a stamp file the string stays empty and differs from relayInclude, which leads to the
  // setup.
  std::getline(std::ifstream(prefix + "/.lv-ready"), stamp);
  if (stamp != relayInclude) {
    std::string log = prefix + ".log";
    auto env = WineEnvironment();
    // Setup needs no trace; the relay output of wineboot would swell the log.
    env["WINEDEBUG"] = "-all";
    // An existing prefix skips wineboot and just gets the registry value again. The wait for
    // wineserver to end makes sure that the registry has been written to disk before the stamp is
    // made. Each step truncates the log, so it shows the last one that ran.
    ok = (fs::exists(prefix + "/system.reg") || RunChild({"wineboot", "-i"}, env, "/", log, 300) == 0) &&
         RunChild({"wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/d", relayInclude, "/f"},
                  env, "/", log, 120) == 0 &&
         RunChild({"wineserver", "-w"}, env, "/", log, 120) == 0;
    // Written last and on success alone, so a setup that failed or was interrupted is repeated
    // next time.
    if (ok) std::ofstream(prefix + "/.lv-ready") << relayInclude << "\n";
  }
  flock(lock, LOCK_UN);
  close(lock);
  if (!ok) return false;
  // Wine names the user's directory after the host user, so it is searched for: the one besides
  // Public that has a Temp directory.
  for (auto& user : fs::directory_iterator(prefix + "/drive_c/users")) {
    if (user.path().filename() != "Public" && fs::is_directory(user.path() / "Temp"))
      tempRoot = (user.path() / "Temp").string();
  }
  return !tempRoot.empty();
}

std::vector<std::string> InstallerHarness::TempEntries() const { return Listing(tempRoot); }

RunResult InstallerHarness::Run(const std::string& name, const std::vector<uint8_t>& archive, const Launch& launch,
                                size_t padding, uint64_t* stubLastWriteTime) {
  std::vector<uint8_t> image = stub;
  // The zero bytes push the archive back: with padding 512 it starts at stub.size() + 512.
  image.resize(stub.size() + padding, 0);
  image.insert(image.end(), archive.begin(), archive.end());
  return RunImage(name, image, launch, stubLastWriteTime);
}

RunResult InstallerHarness::RunImage(const std::string& name, const std::vector<uint8_t>& image, const Launch& launch,
                                     uint64_t* stubLastWriteTime) {
  return RunWritten(
      name,
      [&](const std::string& installer) {
        std::ofstream out(installer, std::ios::binary);
        out.write((const char*)image.data(), (std::streamsize)image.size());
      },
      launch, stubLastWriteTime);
}

RunResult InstallerHarness::RunSparseImage(const std::string& name, const SparseImage& image, const Launch& launch) {
  // The file goes afterwards: copied or archived, it would take gigabytes.
  struct Remove {
    std::string path;
    // Also runs when RunWritten throws. The path has to be the one that RunWritten builds for the
    // installer.
    ~Remove() { fs::remove(path); }
  } remove{workRoot + "/" + name + (platform == Platform::Wine ? "/installer.exe" : "/installer")};
  return RunWritten(
      name,
      [&](const std::string& installer) {
        int fd = open(installer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
        // Seeking past the end and then writing leaves a hole that takes no disk space where the
        // file system supports it. With a head of 100 bytes and a hole of 1000, the tail starts at
        // 1100. A short write counts as a failure.
        bool ok = fd >= 0 && write(fd, image.head.data(), image.head.size()) == (ssize_t)image.head.size() &&
                  lseek(fd, (off_t)image.holeSize, SEEK_CUR) >= 0 &&
                  write(fd, image.tail.data(), image.tail.size()) == (ssize_t)image.tail.size();
        if (fd >= 0) close(fd);
        if (!ok) throw std::runtime_error("cannot write the sparse installer " + installer);
      },
      launch, nullptr);
}

RunResult InstallerHarness::RunWritten(const std::string& name, const std::function<void(const std::string&)>& write,
                                       const Launch& launch, uint64_t* stubLastWriteTime) {
  std::string work = workRoot + "/" + name;
  // Both files lie beside the work directory, so they do not turn up in workEntries.
  std::string reportPath = work + ".report", logPath = work + ".log";
  fs::remove_all(work);
  // A report left by an earlier run would otherwise be parsed as this one's when the probe never
  // starts.
  fs::remove(reportPath);
  fs::create_directories(work);
  std::string installer = work + (platform == Platform::Wine ? "/installer.exe" : "/installer");
  write(installer);
  // The stream in RunImage creates the file without execute permission, which a native run needs.
  fs::permissions(installer, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  // Taken before the start, once the file is complete; changing permissions does not alter the
  // modification time.
  if (stubLastWriteTime) *stubLastWriteTime = FileTimeOf(installer);

  RunResult result;
  std::vector<std::string> before;
  if (platform == Platform::Native) {
    // A fresh directory for each native run, so before can stay empty: whatever is found there
    // afterwards counts as new.
    tempRoot = work + "/tmp";
    fs::create_directories(tempRoot);
    std::vector<std::string> argv = {installer};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::map<std::string, std::string> env = {{"TMPDIR", tempRoot}, {"LV_PROBE_REPORT", reportPath}};
    // Applied last, so a test can replace TMPDIR or the report path, or remove a variable with an
    // empty value.
    for (const auto& [key, value] : launch.environment) env[key] = value;
    result.exitCode = RunChild(argv, env, work, logPath, 120, launch.openFileLimit);
    result.log = ReadText(logPath);
    result.messages = NativeMessages(result.log);
  } else {
    // Runs under Wine share the Temp directory of the prefix, so what was there already must be
    // known to tell what this run left.
    before = TempEntries();
    auto env = WineEnvironment();
    env["LV_PROBE_REPORT"] = WindowsPath(reportPath);
    for (const auto& [key, value] : launch.environment) env[key] = value;
    std::vector<std::string> argv;
    if (launch.exactCommandLine) {
      // The first "%s" stands for the installer's Windows path. The finished line goes to the
      // launcher through the environment, since passing it as arguments could change its quoting;
      // launch.args is not used in this case.
      std::string commandLine = *launch.exactCommandLine;
      size_t at = commandLine.find("%s");
      if (at != std::string::npos) commandLine.replace(at, 2, WindowsPath(installer));
      env["LV_LAUNCH_PROGRAM"] = WindowsPath(installer);
      env["LV_LAUNCH_COMMAND_LINE"] = commandLine;
      argv = {"wine", LV_E2E_WIN32_LAUNCHER};
    } else {
      argv = {"wine", installer};
      argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    }
    if (launch.openFileLimit) {
      // A wineserver that is still running keeps its own limit: this run
      // starts one of its own.
      RunChild({"wineserver", "-w"}, env, "/", logPath, 120);
    }
    // Truncates the log, so output of the wineserver call above is not mixed into this run's
    // trace.
    result.exitCode = RunChild(argv, env, work, logPath, 300, launch.openFileLimit);
    std::string log = ReadText(logPath);
    // Parsed from the whole trace, before the filter below thins out what is kept in result.log.
    result.messages = WineMessages(log);
    // Keep what a reader of a failure needs: the traced calls of
    // MessageBoxA and Wine's own complaints, not the DLL start-up lines.
    static const std::regex noise(
        R"re(^[0-9a-f]{4}:(Call PE DLL|Ret  PE DLL|Call TLS|Ret  TLS|Starting thread|trace:relay:load_list|Ret  user32).*$)re");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (!std::regex_match(line, noise)) result.log += line + "\n";
  }
  result.report = ParseReport(reportPath, platform);
  result.tempRoot = platform == Platform::Wine
                        ? "C:\\users\\" + fs::path(tempRoot).parent_path().filename().string() + "\\Temp"
                        : tempRoot;
  std::vector<std::string> after = TempEntries();
  for (const std::string& entry : after)
    if (std::find(before.begin(), before.end(), entry) == before.end()) result.newTempEntries.push_back(entry);
  // What the run left next to the installer; the installer itself and the native temporary
  // directory are expected there and left out.
  for (const std::string& entry : Listing(work))
    if (entry != fs::path(installer).filename() && !(platform == Platform::Native && entry == "tmp"))
      result.workEntries.push_back(entry);
  return result;
}
