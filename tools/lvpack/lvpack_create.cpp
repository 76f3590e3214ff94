// lvpack create: scan, read, plan, code, write.
#include "tools/lvpack/lvpack_create.h"

#include <errno.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "archive/format.h"
#include "tools/encode/bcj2_encoder.h"
#include "tools/encode/lzma_parse.h"
#include "tools/lvpack/lvpack_encode.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_progress.h"
#include "tools/lvpack/lvpack_tree.h"
#include "tools/lvpack/pe_resources.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"
#include "tools/writer/host_crc32.h"

namespace lvpack {

namespace {

// The stub's signature scan finds an archive that starts at most this far
// into the image.
const uint64_t MaxArchiveStart = FarthestArchiveStart;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string MiB(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  return text;
}

// A size in the unit that shows it best: bytes, KiB, MiB or GiB.
std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), bytes == 1 ? "byte" : "bytes");
  else if (bytes < (1u << 20))
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  else if (bytes < (1u << 30))
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
  else
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
  return text;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw PackError(Quoted(path) + ": " + ErrnoText(errno));
  std::vector<uint8_t> data;
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      throw PackError(Quoted(path) + ": " + ErrnoText(error));
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  close(fd);
  return data;
}

void CheckArchiveStart(const std::string& path, size_t size, const char* what) {
  if (size > MaxArchiveStart)
    throw PackError(Quoted(path) + ": " + what + " is " + std::to_string(size) +
                    " bytes; the stub's scan finds an archive only within its first " +
                    std::to_string(MaxArchiveStart) + " bytes");
}

// The stub, with its resources when it is a Windows image. Everything the
// options name is read and checked here, before any work is done.
std::vector<uint8_t> LoadStub(const CreateOptions& options) {
  const std::string& path = options.stubPath;
  std::vector<uint8_t> stub = ReadWholeFile(path);
  bool pe = IsPeImage(stub);
  bool program = pe || (stub.size() >= 4 && ((stub[0] == 'M' && stub[1] == 'Z') ||
                                             (stub[0] == 0x7F && stub[1] == 'E' && stub[2] == 'L' && stub[3] == 'F')));
  if (!program) throw PackError(Quoted(path) + ": the stub is not a program (no MZ or ELF header)");
  CheckArchiveStart(path, stub.size(), "the stub");
  // The stub never holds the signature itself; a file that does is an
  // installer already, and its own archive would be found first.
  if (std::search(stub.begin(), stub.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) !=
      stub.end())
    throw PackError(Quoted(path) + ": this file already holds an archive; give the bare stub");
  bool resourceOptions = options.iconPath || !options.versionInfo.empty() || options.executionLevel;
  if (!pe) {
    if (resourceOptions)
      throw PackError(Quoted(path) + ": --icon, --version-info and --execution-level need a Windows (PE) stub");
    return stub;
  }
  ResourceOptions resources;
  if (options.iconPath) resources.icons = ParseIconFile(ReadWholeFile(*options.iconPath), *options.iconPath);
  resources.versionInfo = options.versionInfo;
  if (options.executionLevel) resources.executionLevel = *options.executionLevel;
  try {
    stub = AddResourceSection(stub, resources);
  } catch (const PackError& e) {
    throw PackError(Quoted(path) + ": " + e.what());
  }
  CheckArchiveStart(path, stub.size(), "the stub with its resources");
  return stub;
}

size_t NumberLength(uint64_t v) {
  size_t k = 0;
  while (k < 8 && v >= (uint64_t(1) << (7 * (k + 1)))) k++;
  return k + 1;
}

uint32_t Le32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A file without a name beside the installer that a streamed folder's
// coded bytes wait in until they are written: it goes with its handle.
class SpillFile {
 public:
  SpillFile() = default;
  SpillFile(SpillFile&& other) noexcept : fd(std::exchange(other.fd, -1)), size(other.size) {}
  SpillFile& operator=(SpillFile&& other) noexcept {
    std::swap(fd, other.fd);
    size = other.size;
    return *this;
  }
  ~SpillFile() {
    if (fd >= 0) close(fd);
  }
  void Open(const std::string& beside) {
    std::string name = beside + ".lvpack-XXXXXX";
    fd = mkstemp(name.data());
    if (fd < 0) throw PackError(Quoted(beside) + ": no temporary file beside it: " + ErrnoText(errno));
    unlink(name.c_str());
  }
  void Append(const uint8_t* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
      ssize_t n = write(fd, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw PackError("a temporary file beside the installer cannot be written: " + ErrnoText(n ? errno : ENOSPC));
      done += static_cast<size_t>(n);
    }
    size += count;
  }
  // Hands the bytes over in order, piece by piece, and lets the file go.
  template <typename Chunk>
  void Drain(Chunk chunk) {
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = 0; at < size;) {
      ssize_t n = pread(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at)),
                        static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw PackError("a temporary file beside the installer cannot be read: " + ErrnoText(n ? errno : EIO));
      chunk(buffer.data(), static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    close(std::exchange(fd, -1));
  }
  bool IsOpen() const { return fd >= 0; }

 private:
  int fd = -1;
  uint64_t size = 0;
};

// A folder of one file of at least this size may be read as it is coded
// (Creator::Streamed).
const uint64_t StreamedFolderMin = uint64_t(8) << 20;

// One folder on its way from planned files to coded streams.
struct WorkFolder {
  bool bcj2 = false;
  std::vector<size_t> files;  // item indices, in folder order
  uint64_t size = 0;
  std::vector<uint8_t> unpacked;      // the files' data in folder order, while it is read and prepared
  std::vector<LzmaRepeat> repeats;    // the copies in an LZMA folder
  uint32_t searchDictionary = 0;      // how far the match finder looks in the other files
  Bcj2Streams streams;                // a BCJ2 folder's streams
  std::vector<uint64_t> streamSizes;  // jump, call, main; or the data
  // LZMA coders in folder order: one, or jump, call and main.
  std::vector<uint32_t> dictionaries;
  std::vector<LzmaJob> jobs;
  bool text = false;                              // an LZMA folder of text: lc 4, pb 0
  uint64_t memory = 0;                            // the stub's peak while unpacking it
  RawFolder raw;                                  // the coded folder: pack sizes once written
  std::vector<std::vector<uint8_t>> packStreams;  // the coded bytes until written
  // A folder of one file read as it is coded (Creator::Load): its coded
  // bytes (a BCJ2 folder's main stream's) wait in the spill file, a BCJ2
  // folder's coded jump and call streams in files of their own; its code
  // ranges and the check of its bytes, which each reading must match, are
  // held.
  bool streamed = false;
  SpillFile spill;
  SpillFile sideSpills[2];
  std::vector<Bcj2CodeRange> codeRanges;
  uint64_t check = 0;
};

// A folder of the plan and the folders it becomes: itself, or the parts
// it is split into when unpacking it would need too much memory.
struct PlanSlot {
  WorkFolder planned;
  std::vector<WorkFolder> folders;
};

// What a stream of a folder holds, for its coder's options.
enum class StreamKind {
  Plain,      // an LZMA folder's data
  Code,       // a BCJ2 folder's main stream
  Addresses,  // a BCJ2 folder's call or jump stream
};

// The coder options of one stream. Levels 0 to 7 are liblzma's presets.
// Level 9 takes preset 9 and looks for matches as long as LZMA can code
// everywhere. Level 8 has the same dictionary and a quicker search where
// it costs least: a shorter match length on the main streams of x86 code,
// and a shallower search for the long matches that text is made of.
LzmaEncoderOptions CoderOptions(uint32_t level, uint32_t dictionary, StreamKind kind) {
  LzmaEncoderOptions o;
  o.preset = level >= 8 ? 9 : level;
  o.dictionarySize = dictionary;
  if (kind == StreamKind::Addresses) {
    // Call and jump streams hold 32-bit addresses.
    o.lc = 0;
    o.lp = 2;
  }
  if (level >= 8 && kind == StreamKind::Code) {
    // Once BCJ2 has taken the call and jump targets out, the byte before
    // an opcode says little about it, and instructions keep no 4-byte
    // alignment.
    o.lc = 0;
    o.pb = 1;
  }
  if (level == 9 || (level == 8 && kind != StreamKind::Code)) o.niceLength = LongestMatch;
  if (level == 8 && kind == StreamKind::Code) o.niceLength = Level8CodeMatch;
  if (level == 8 && kind == StreamKind::Plain) o.depth = Level8TextDepth;
  return o;
}

// At levels 8 and 9, lvpack's parser chooses a text folder's symbols on
// all threads; level 9 searches harder. At level 8 it also chooses those
// of a BCJ2 folder's main stream. Either parses a stream of at most
// ParsedStreamLimit; a longer stream (a larger solid size, or a larger
// file) keeps liblzma's search, which takes one thread a stream in a
// memory set by the dictionary, as do the other levels and level 9's code.
// So does a main stream under a dictionary smaller than the level's: the
// parser's memory follows the stream, about 9 bytes a byte, where a
// smaller dictionary asks for a smaller build.
bool Parsed(uint32_t level, uint32_t dictionary, StreamKind kind, uint64_t size) {
  if (level < 8 || size > ParsedStreamLimit(level)) return false;
  if (level == 9) return kind == StreamKind::Plain;
  if (kind == StreamKind::Code && dictionary < DefaultDictionarySize(level)) return false;
  return kind != StreamKind::Addresses;
}
std::optional<LzmaParseOptions> TextParser(uint32_t level) {
  if (level < 8) return std::nullopt;
  LzmaParseOptions o;
  if (level == 9) {
    o.chainDepth = 32;
    o.arrayCandidates = 16;
    o.arraySteps = 4096;
  }
  return o;
}

}  // namespace

uint64_t DefaultMemoryLimit(uint32_t level, uint32_t dictionary) {
  // A full folder of the default solid size.
  uint64_t window = DefaultSolidSize(dictionary);
  uint64_t folder = LzmaEncoderMemory(CoderOptions(level, dictionary, StreamKind::Plain)) + window / 2 + 2 * window;
  return std::clamp(folder + folder / 4, uint64_t(1) << 30, uint64_t(2) << 30);
}

namespace {

class Creator {
 public:
  explicit Creator(const CreateOptions& createOptions) : options(createOptions), progress(!createOptions.quiet) {}

  void Run() {
    auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> stub = LoadStub(options);
    ResolveSizes();

    ScanOptions scanOptions;
    scanOptions.clampTime = options.clampTime;
    scanOptions.excludes = options.excludes;
    scanOptions.skipDanglingLinks = options.skipDanglingLinks;
    // The output, when it lies in the tree, by the directory it is in and
    // its name there: a hard link of it elsewhere is another file.
    size_t slash = options.output.rfind('/');
    std::string outputDirectory = slash == std::string::npos ? "." : slash == 0 ? "/" : options.output.substr(0, slash);
    struct stat existing;
    if (stat(outputDirectory.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
      scanOptions.leaveOut =
          ScanOptions::Entry{static_cast<uint64_t>(existing.st_dev), static_cast<uint64_t>(existing.st_ino),
                             options.output.substr(slash == std::string::npos ? 0 : slash + 1)};
    ScanResult scan = ScanTree(options.sourceDir, scanOptions);
    items = std::move(scan.items);
    if (options.verbose && !options.quiet)
      for (const std::string& path : scan.excluded) std::fprintf(stderr, "lvpack: excluded '%s'\n", path.c_str());
    std::vector<uint8_t> configuration = ConfigurationOf(stub);
    CheckSetup();
    if (!options.quiet)
      for (const std::string& w : scan.warnings) std::fprintf(stderr, "lvpack: warning: %s\n", w.c_str());

    std::vector<PlanFile> planFiles = Survey();
    Plan(planFiles);
    Output output(options.output);
    uint64_t stubSize = stub.size();
    stub.insert(stub.end(), configuration.begin(), configuration.end());
    output.Start(stub);
    Code(output);
    Finish(output);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!options.quiet) Summary(output.Size(), stubSize);
    if (options.json) JsonSummary(output.Size(), stubSize, seconds);
  }

 private:
  // The installer file: a temporary file beside the output, written from
  // the front as folders are coded, renamed into place when complete.
  class Output {
   public:
    explicit Output(const std::string& path) : path(path) {
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw PackError(Quoted(path) + ": is a directory");
      temp = path + ".lvpack-XXXXXX";
      auto hold = HoldCleanups();
      fd = mkstemp(temp.data());
      if (fd < 0) throw PackError(Quoted(path) + ": cannot be written: " + ErrnoText(errno));
      token = RegisterCleanup([t = temp]() { unlink(t.c_str()); });
    }
    ~Output() {
      if (fd >= 0) close(fd);
      if (token >= 0) {
        unlink(temp.c_str());
        UnregisterCleanup(token);
      }
    }

    void Start(std::vector<uint8_t>& stubImage) {
      stub = std::move(stubImage);
      if (IsPeImage(stub)) checksum.emplace(stub);
      Append(stub.data(), stub.size(), false);
      std::vector<uint8_t> room(StartHeaderSize, 0);
      Append(room.data(), room.size());
    }
    // The next bytes of the installer.
    void Append(const uint8_t* bytes, size_t count, bool summed = true) {
      written += count;
      if (written >= 0xFFFFFFFFull)  // the end position must fit 32 bits
        throw PackError("the installer would be more than " + MiB(written) + "; the stub reads images below 4 GiB");
      if (summed && checksum) checksum->Add(bytes, count);
      for (size_t done = 0; done < count;) {
        ssize_t n = write(fd, bytes + done, std::min<size_t>(count - done, 1 << 24));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(errno);
        done += static_cast<size_t>(n);
      }
    }
    // The archive's start header into its room; a Windows installer gets
    // an even length (one byte behind the archive, which the stub never
    // reads: checksum tools differ on how they count a last odd byte) and
    // its checksum.
    void Close(const std::vector<uint8_t>& startHeader) {
      if (checksum && written % 2) {
        uint8_t zero = 0;
        Append(&zero, 1);
      }
      PutAt(stub.size(), startHeader.data(), startHeader.size());
      if (checksum) {
        checksum->AddAt(stub.size(), startHeader.data(), startHeader.size());
        uint32_t value = checksum->Value();
        uint8_t field[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        PutAt(checksum->Field(), field, 4);
      }
      // An installer is a program: rwx for whoever the umask allows.
      mode_t mask = umask(0);
      umask(mask);
      if (fchmod(fd, 0777 & ~mask) != 0 || fsync(fd) != 0) Fail(errno);
      int result = close(fd);
      fd = -1;
      if (result != 0) Fail(errno);
      if (rename(temp.c_str(), path.c_str()) != 0) Fail(errno);
      UnregisterCleanup(token);
      token = -1;
    }
    uint64_t Size() const { return written; }

   private:
    void PutAt(uint64_t offset, const uint8_t* bytes, size_t count) {
      if (pwrite(fd, bytes, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count)) Fail(errno);
    }
    [[noreturn]] void Fail(int error) {
      throw PackError(Quoted(path) + ": cannot be written: " + ErrnoText(error ? error : EIO));
    }

    std::string path, temp;
    int fd = -1;
    int token = -1;
    std::vector<uint8_t> stub;
    std::optional<PeChecksumSum> checksum;
    uint64_t written = 0;
  };

  void ResolveSizes() {
    dictionary = options.dictionarySize ? *options.dictionarySize : DefaultDictionarySize(options.level);
    // The stub's window slides, so a folder may be of any size below
    // 4 GiB (LevelSolidSize says what a folder holds by default).
    solidSize =
        std::min(options.solidSize ? *options.solidSize : LevelSolidSize(options.level, dictionary), MaxFolderSize);
    // BCJ2 folders are split where their coders together would need more
    // than a full LZMA folder of the chosen dictionary, and never more
    // than the default budget.
    memoryBudget = std::max(DefaultMemoryBudget, StubCoderMemory(dictionary, 3, 0));
    threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    memoryLimit = options.memoryLimit ? *options.memoryLimit : DefaultMemoryLimit(options.level, dictionary);
  }

  // The configuration block, checked against the tree and placed where
  // the stub's scan still finds the archive behind it; empty when the
  // author chose nothing.
  std::vector<uint8_t> ConfigurationOf(const std::vector<uint8_t>& stub) {
    if (options.configuration.Empty()) return {};
    ConfigurationInfo info = CheckConfiguration(options.configuration, [&](const std::string& path) {
      for (const SourceItem& item : items)
        if (item.relativePath == path) return !item.isDirectory;
      return false;
    });
    std::vector<uint8_t> block = ConfigurationBlock(info);
    CheckArchiveStart(options.stubPath, stub.size() + block.size(), "the stub with its configuration");
    std::vector<uint8_t> join(stub.end() - std::min<size_t>(stub.size(), ArchiveSignatureSize - 1), stub.end());
    join.insert(join.end(), block.begin(), block.end());
    if (std::search(join.begin(), join.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) !=
        join.end())
      throw PackError("the installer configuration would make the archive signature with the stub's last bytes");
    return block;
  }

  void CheckSetup() {
    if (!options.requireSetup || options.configuration.run) return;
    std::string nearMiss;
    for (const SourceItem& item : items) {
      if (item.relativePath.find('/') != std::string::npos) continue;
      std::string lower = item.relativePath;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower != "setup.exe") continue;
      if (item.relativePath == "setup.exe" && !item.isDirectory) return;
      nearMiss = item.relativePath;
    }
    std::string dir = Quoted(options.sourceDir);
    if (nearMiss == "setup.exe")
      throw PackError(dir +
                      " has no setup.exe file at its top ('setup.exe' is a directory); "
                      "the stub starts a file of that name, or pack with --no-setup");
    if (!nearMiss.empty())
      throw PackError(
          dir + " has " + Quoted(nearMiss) +
          " but the stub starts 'setup.exe' (a file, named in lower case); rename it, or pack with --no-setup");
    throw PackError(dir +
                    " has no setup.exe at its top: the installer would unpack and start nothing; "
                    "add one, or pack with --no-setup");
  }

  // Reads every file once, piece by piece, for what the plan needs: whether
  // it is x86 code and a hash of its bytes.
  std::vector<PlanFile> Survey() {
    std::vector<PlanFile> planFiles;
    uint64_t total = 0;
    for (size_t i = 0; i < items.size(); i++) {
      if (items[i].isDirectory || items[i].size == 0) continue;
      planFiles.push_back({i, items[i].relativePath, items[i].size, false});
      total += items[i].size;
    }
    progress.Start("Reading", total);
    ParallelFor(planFiles.size(), threads, [&](size_t p) {
      PlanFile& file = planFiles[p];
      // The headers IsX86Code reads: the first 64 KiB, or up to the PE
      // header that the MZ header points to.
      std::vector<uint8_t> head;
      size_t want = 1 << 16;
      uint64_t key = 0;
      std::optional<TextSample> text;
      if (file.size >= StreamedFolderMin) text.emplace(file.size);
      ReadSourceFileInPieces(items[file.item], [&](const uint8_t* bytes, size_t count) {
        key = lzma_crc64(bytes, count, key);
        if (text) text->Add(bytes, count);
        if (head.size() < want) {
          head.insert(head.end(), bytes, bytes + std::min(count, want - head.size()));
          if (head.size() >= 0x40 && head[0] == 'M' && head[1] == 'Z')
            want = std::max<size_t>(want, std::min<uint64_t>(file.size, Le32At(head.data() + 0x3C) + uint64_t(6)));
        }
        progress.Advance(count);
      });
      file.x86 = IsX86Code(head.data(), head.size());
      file.contentKey = key;
      file.text = text && text->MostlyText();
    });
    progress.Finish();
    contentKeys.assign(items.size(), 0);
    textFiles.assign(items.size(), false);
    for (const PlanFile& p : planFiles) {
      contentKeys[p.item] = p.contentKey;
      textFiles[p.item] = p.text;
    }
    return planFiles;
  }

  void Plan(const std::vector<PlanFile>& planFiles) {
    const FolderCut cutting = options.level == 8 ? FolderCut::Even : FolderCut::Fullest;
    for (const FolderPlan& plan : PlanFolders(planFiles, options.bcj2, solidSize, cutting)) {
      PlanSlot slot;
      slot.planned.bcj2 = plan.bcj2;
      for (size_t p : plan.files) slot.planned.files.push_back(planFiles[p].item);
      slot.planned.size = plan.size;
      slots.push_back(std::move(slot));
    }
    itemCrcs.assign(items.size(), 0);
  }

  // Codes the slots on the pipeline: each is read, prepared (and split),
  // coded and written in plan order, while later ones are read and coded.
  void Code(Output& output) {
    uint64_t total = 0;
    for (const PlanSlot& s : slots) total += s.planned.size;
    progress.Start("Packing", total);
    PipelineSteps steps;
    steps.count = slots.size();
    steps.estimate = [&](size_t s) { return Estimate(slots[s].planned); };
    steps.load = [&](size_t s) { return Load(slots[s]); };
    steps.finish = [&](size_t s) {
      for (WorkFolder& f : slots[s].folders) Coded(f);
    };
    steps.write = [&](size_t s) {
      for (WorkFolder& f : slots[s].folders) {
        for (size_t i : f.files) Packed(i);
        if (f.spill.IsOpen()) {
          f.spill.Drain([&](const uint8_t* bytes, size_t count) { output.Append(bytes, count); });
          mainPacked += f.raw.packSizes[0];
        }
        for (std::vector<uint8_t>& p : f.packStreams) {
          output.Append(p.data(), p.size());
          mainPacked += p.size();
          p = std::vector<uint8_t>();
        }
        // A streamed BCJ2 folder's call and jump streams come last.
        for (SpillFile* side : {&f.sideSpills[1], &f.sideSpills[0]})
          if (side->IsOpen()) side->Drain([&](const uint8_t* bytes, size_t count) {
            output.Append(bytes, count);
            mainPacked += count;
          });
      }
    };
    RunPipeline(steps, threads, memoryLimit, progress);
    progress.Finish();
    for (PlanSlot& s : slots)
      for (WorkFolder& f : s.folders) {
        peakMemory = std::max(peakMemory, f.memory);
        if (f.memory > DefaultMemoryBudget && !options.quiet)
          std::fprintf(stderr, "lvpack: note: %s needs %s of memory to unpack\n",
                       Quoted(items[f.files.front()].relativePath).c_str(), MiB(f.memory).c_str());
        folders.push_back(std::move(f));
      }
    slots.clear();
  }

  // A bound on what a folder holds at once: its data twice while it is
  // read and prepared, then its data (or streams) and its jobs, reckoned
  // before the data is seen: one stream of the folder's size, with copies
  // and, at levels 8 and 9, with the parser (text folders need the most);
  // for BCJ2 also call and jump streams of an eighth each.
  uint64_t Estimate(const WorkFolder& f) const {
    bool streamed = SurelyStreamed(f);
    auto job = [&](uint64_t size, StreamKind kind, bool parse) {
      LzmaJob j;
      j.size = static_cast<size_t>(size);
      j.options = CoderOptions(
          options.level,
          static_cast<uint32_t>(std::min<uint64_t>(DictionaryForStream(size, dictionary), MaxDictionarySize)), kind);
      if (parse) j.parse = TextParser(options.level);
      if (streamed)
        j.pieces = [](const LzmaCodedSink&) {};  // neither data nor coded bytes held
      else
        j.repeats.resize(1);
      return JobMemory(j, threads);
    };
    // A streamed BCJ2 folder holds its range-coded stream and its coded
    // jumps and calls: a few hundredths of its data, an eighth at most here.
    if (streamed && f.bcj2)
      return job(f.size, StreamKind::Code, false) + 2 * job(f.size / 8, StreamKind::Addresses, false) + f.size / 8;
    if (streamed) return job(f.size, StreamKind::Plain, false);
    uint64_t work = f.size;
    if (f.bcj2)
      work += job(f.size, StreamKind::Code, Parsed(options.level, dictionary, StreamKind::Code, f.size)) +
              2 * job(f.size / 8, StreamKind::Addresses, false);
    else
      work += job(f.size, StreamKind::Plain, Parsed(options.level, dictionary, StreamKind::Plain, f.size));
    return std::max(2 * f.size, work);
  }

  // Reads a slot's files, prepares its folders and makes their jobs.
  PipelineWork Load(PlanSlot& slot) {
    WorkFolder f = std::move(slot.planned);
    f.streamed = MayStream(f) && (!f.bcj2 || SurveyBcj2(f));
    if (f.streamed) {
      f.text = !f.bcj2 && textFiles[f.files[0]];  // its file is read as it is coded (MakeJobs)
    } else {
      f.unpacked.resize(f.size);
      size_t at = 0;
      for (size_t i : f.files) {
        ReadSourceFileInto(items[i], f.unpacked.data() + at);
        itemCrcs[i] = HostCrc32(f.unpacked.data() + at, items[i].size);
        at += items[i].size;
      }
    }
    PrepareOrSplit(std::move(f), slot.folders);
    PipelineWork work;
    for (WorkFolder& w : slot.folders) {
      MakeJobs(w);
      for (LzmaJob& job : w.jobs) {
        work.jobs.push_back(&job);
        if (!job.pieces) work.held += job.size;
      }
      work.held += w.streams.rangeCoded.size();
    }
    return work;
  }

  // Folders whose coders would need more than the budget are halved until
  // they fit or hold one file; the parts follow in plan order.
  void PrepareOrSplit(WorkFolder f, std::vector<WorkFolder>& out) {
    if (Prepare(f) || f.files.size() == 1) {
      out.push_back(std::move(f));
      return;
    }
    // Cut where the first part reaches half the bytes; each part keeps at
    // least one file.
    size_t cut = 1;
    uint64_t taken = items[f.files[0]].size;
    while (cut + 1 < f.files.size() && taken + items[f.files[cut]].size <= f.size / 2)
      taken += items[f.files[cut++]].size;
    WorkFolder halves[2];
    for (size_t k = 0; k < f.files.size(); k++) {
      WorkFolder& h = halves[k < cut ? 0 : 1];
      h.bcj2 = f.bcj2;
      h.files.push_back(f.files[k]);
      h.size += items[f.files[k]].size;
    }
    halves[0].unpacked.assign(f.unpacked.begin(), f.unpacked.begin() + taken);
    halves[1].unpacked.assign(f.unpacked.begin() + taken, f.unpacked.end());
    f = WorkFolder();
    PrepareOrSplit(std::move(halves[0]), out);
    PrepareOrSplit(std::move(halves[1]), out);
  }

  // Sizes a folder's dictionaries and its memory for the stub; false when
  // that is over the budget (the folder is left as it came). An LZMA
  // folder's copies are laid out, a BCJ2 folder's streams made.
  bool Prepare(WorkFolder& f) {
    std::vector<uint64_t> streamSizes;
    if (f.streamed) {
      // From the survey of its file: its size, its BCJ2 streams' (Load).
      streamSizes = f.bcj2 ? f.streamSizes : std::vector<uint64_t>{f.size};
    } else if (f.bcj2) {
      // Only code is converted, and calls and jumps stay within their
      // section.
      std::vector<Bcj2CodeRange> code;
      size_t start = 0;
      for (size_t i : f.files) {
        for (const auto& [begin, end] : X86CodeRanges(f.unpacked.data() + start, items[i].size))
          code.push_back({start + begin, start + end});
        start += items[i].size;
      }
      f.streams = Bcj2Encode(f.unpacked.data(), f.unpacked.size(), code);
      streamSizes = {f.streams.jump.size(), f.streams.call.size(), f.streams.main.size()};
    } else {
      f.text = IsMostlyText(f.unpacked.data(), f.unpacked.size());
      streamSizes = {f.unpacked.size()};
    }
    std::vector<uint64_t> dictionaries;
    for (uint64_t size : streamSizes) dictionaries.push_back(DictionaryForStream(size, dictionary));
    auto memoryOf = [&](const std::vector<uint64_t>& ds) {
      uint64_t total = 0;
      for (size_t s = 0; s < ds.size(); s++) {
        bool side = f.bcj2 && s < 2;
        total += StubCoderMemory(static_cast<uint32_t>(ds[s]), side ? 0 : f.text ? 4 : 3, side ? 2 : 0);
      }
      return total;
    };
    // Over the budget, the largest stream's dictionary gives way first;
    // what is still over is the caller's to split.
    if (memoryOf(dictionaries) > memoryBudget) {
      size_t largest = std::max_element(streamSizes.begin(), streamSizes.end()) - streamSizes.begin();
      uint64_t others = memoryOf(dictionaries) - StubCoderMemory(static_cast<uint32_t>(dictionaries[largest]), 3, 0);
      uint64_t fit = DictionaryForStream(streamSizes[largest], MinDictionarySize);
      uint64_t room = memoryBudget > others + (3ull << 20) ? (memoryBudget - others - (3ull << 20)) / 2 : 0;
      dictionaries[largest] = std::max(fit, std::min(dictionaries[largest], room));
    }
    f.memory = memoryOf(dictionaries);
    if (f.memory > memoryBudget && f.files.size() > 1) {
      f.streams = Bcj2Streams();
      f.text = false;
      return false;
    }
    f.dictionaries.assign(dictionaries.begin(), dictionaries.end());
    f.streamSizes = streamSizes;
    if (f.bcj2)
      f.unpacked = std::vector<uint8_t>();
    else if (!f.streamed)
      LayOutCopiesOf(f);
    return true;
  }

  // Moves an LZMA folder's copies behind other files, for its coder to
  // code them as matches (LayOutCopies), within its final dictionary.
  void LayOutCopiesOf(WorkFolder& f) {
    std::vector<uint64_t> sizes, keys, offsets;
    uint64_t at = 0;
    for (size_t i : f.files) {
      sizes.push_back(items[i].size);
      keys.push_back(contentKeys[i]);
      offsets.push_back(at);
      at += items[i].size;
    }
    CopyLayout layout = LayOutCopies(sizes, keys, f.dictionaries[0], [&](size_t a, size_t b) {
      return sizes[a] == sizes[b] &&
             std::memcmp(f.unpacked.data() + offsets[a], f.unpacked.data() + offsets[b], sizes[a]) == 0;
    });
    if (layout.repeats.empty()) return;
    std::vector<size_t> files;
    std::vector<uint8_t> unpacked;
    unpacked.reserve(f.unpacked.size());
    for (size_t k : layout.order) {
      files.push_back(f.files[k]);
      unpacked.insert(unpacked.end(), f.unpacked.begin() + offsets[k], f.unpacked.begin() + offsets[k] + sizes[k]);
    }
    f.files = std::move(files);
    f.unpacked = std::move(unpacked);
    f.repeats = std::move(layout.repeats);
    f.searchDictionary = static_cast<uint32_t>(layout.searchDictionary);
  }

  // A folder of one file that no parser would code is read piece by piece
  // as liblzma codes it, and its coded bytes wait in a spill file: it holds
  // neither, whatever its size. The same bytes come out as from a held
  // folder. (The parser works on the whole data.) The choice rests on the
  // level and the file's size, and for BCJ2 on the size of the main
  // stream, which only the file's bytes tell (SurveyBcj2). MayStream is
  // whether the folder can be streamed at all; SurelyStreamed what its
  // size alone tells, for the estimate.
  bool MayStream(const WorkFolder& f) const {
    if (f.files.size() != 1 || f.size < StreamedFolderMin) return false;
    // The main stream is no longer than the data.
    if (f.bcj2) return !Parsed(options.level, dictionary, StreamKind::Code, f.size);
    return f.size > ParsedStreamLimit(options.level);
  }
  bool SurelyStreamed(const WorkFolder& f) const {
    // The main stream keeps at least a fifth of the data: an opcode for
    // every four bytes moved out.
    return MayStream(f) && (!f.bcj2 || !Parsed(options.level, dictionary, StreamKind::Code, f.size / 5));
  }

  // A BCJ2 folder of one file is converted once as it is read, for its
  // CRC, the check of its bytes, its streams' sizes and its range-coded
  // stream (kept); the other streams are made again as they are coded.
  // Whether it is read so: when its main stream is one no parser codes.
  bool SurveyBcj2(WorkFolder& f) {
    f.codeRanges.clear();
    for (const auto& [begin, end] : CodeRangesOfFile(items[f.files[0]])) f.codeRanges.push_back({begin, end});
    uint32_t crc = 0;
    uint64_t sizes[3] = {0, 0, 0};
    std::vector<uint8_t> rangeCoded;
    uint64_t check = ConvertAsRead(
        f,
        [&](const Bcj2Streams& made) {
          sizes[0] += made.jump.size();
          sizes[1] += made.call.size();
          sizes[2] += made.main.size();
          rangeCoded.insert(rangeCoded.end(), made.rangeCoded.begin(), made.rangeCoded.end());
        },
        &crc);
    if (Parsed(options.level, dictionary, StreamKind::Code, sizes[2])) return false;
    itemCrcs[f.files[0]] = crc;
    f.check = check;
    f.streamSizes.assign(sizes, sizes + 3);
    f.streams.rangeCoded = std::move(rangeCoded);
    return true;
  }

  // Reads the file of a one-file BCJ2 folder piece by piece and converts
  // it with the folder's code ranges; took sees what each piece made of
  // the streams, which are let go after it (and, last, the range coder's
  // final bytes). Returns the CRC-64 of the bytes read; crc, when given,
  // gets their CRC-32.
  uint64_t ConvertAsRead(const WorkFolder& f, const std::function<void(const Bcj2Streams&)>& took,
                         uint32_t* crc = nullptr) {
    const SourceItem& item = items[f.files[0]];
    Bcj2StreamEncoder encoder(item.size, f.codeRanges);
    Bcj2Streams& made = encoder.streams;
    auto hand = [&] {
      took(made);
      for (std::vector<uint8_t>* v : {&made.jump, &made.call, &made.main, &made.rangeCoded}) v->clear();
    };
    uint64_t check = 0;
    ReadSourceFileInPieces(item, [&](const uint8_t* bytes, size_t count) {
      if (crc) *crc = HostCrc32(bytes, count, *crc);
      check = lzma_crc64(bytes, count, check);
      encoder.Add(bytes, count);
      hand();
    });
    encoder.Finish();
    hand();
    return check;
  }

  // The code ranges of an x86 file, from its headers alone.
  static std::vector<std::pair<size_t, size_t>> CodeRangesOfFile(const SourceItem& item) {
    int fd = open(item.diskPath.c_str(), O_RDONLY);
    if (fd < 0) throw PackError(Quoted(item.diskPath) + ": cannot be read: " + ErrnoText(errno));
    auto ranges = X86CodeRanges(item.size, [fd](uint64_t offset, size_t count, uint8_t* out) {
      // A file cut short shows when it is read in full.
      ssize_t n;
      while ((n = pread(fd, out, count, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
      }
      return n == static_cast<ssize_t>(count);
    });
    close(fd);
    return ranges;
  }

  // A streamed folder's job for its stream s (its data; or jump, call and
  // main): its file comes piece by piece, its CRC taken on the way (for
  // BCJ2, its bytes checked against the survey's and converted again), and
  // its coded bytes go to a spill file, the stream's own.
  void ReadAsCoded(WorkFolder& f, LzmaJob& job, size_t s) {
    size_t item = f.files[0];
    job.data = nullptr;
    job.size = f.streamSizes[s];
    // The folder stays in its slot until it is written.
    if (f.bcj2) {
      job.pieces = [this, item, s, &f](const LzmaCodedSink& feed) {
        uint64_t check = ConvertAsRead(f, [&](const Bcj2Streams& made) {
          const std::vector<uint8_t>& mine = s == 0 ? made.jump : s == 1 ? made.call : made.main;
          if (!mine.empty()) feed(mine.data(), mine.size());
        });
        if (check != f.check) throw PackError(Quoted(items[item].diskPath) + ": changed while being packed");
      };
    } else {
      job.pieces = [this, item](const LzmaCodedSink& feed) {
        uint32_t crc = 0;
        ReadSourceFileInPieces(items[item], [&](const uint8_t* bytes, size_t count) {
          crc = HostCrc32(bytes, count, crc);
          feed(bytes, count);
        });
        itemCrcs[item] = crc;
      };
    }
    SpillFile* spill = f.bcj2 && s < 2 ? &f.sideSpills[s] : &f.spill;
    spill->Open(options.output);
    job.coded = [spill](const uint8_t* bytes, size_t count) { spill->Append(bytes, count); };
  }

  void MakeJobs(WorkFolder& f) {
    std::vector<const std::vector<uint8_t>*> inputs;
    if (f.bcj2)
      inputs = {&f.streams.jump, &f.streams.call, &f.streams.main};
    else
      inputs = {&f.unpacked};
    for (size_t s = 0; s < inputs.size(); s++) {
      LzmaJob job;
      job.data = inputs[s]->data();
      job.size = inputs[s]->size();
      if (f.streamed) ReadAsCoded(f, job, s);  // no repeats, and too long for the parser
      if (!f.bcj2 && !f.repeats.empty()) {
        job.repeats = f.repeats;
        job.searchDictionary = std::min(f.searchDictionary, f.dictionaries[s]);
      }
      StreamKind kind = !f.bcj2 ? StreamKind::Plain : s < 2 ? StreamKind::Addresses : StreamKind::Code;
      job.options = CoderOptions(options.level, f.dictionaries[s], kind);
      if (f.text) {
        job.options.lc = 4;
        job.options.pb = 0;
      }
      if ((f.text || kind == StreamKind::Code) && Parsed(options.level, dictionary, kind, job.size))
        job.parse = TextParser(options.level);
      f.jobs.push_back(std::move(job));
    }
  }

  // A folder whose jobs are done: its coded form, and its inputs let go.
  void Coded(WorkFolder& f) {
    RawFolder& raw = f.raw;
    for (const LzmaJob& job : f.jobs)
      raw.coders.push_back(LzmaCoder(job.result.properties.data(), job.result.properties.size()));
    if (f.bcj2) {
      // The layout of Bcj2Folder: LZMA coders for jump, call and main,
      // then BCJ2 (inputs 3 main, 4 call, 5 jump, 6 range-coded).
      AddBcj2Layout(raw);
      raw.unpackSizes = {f.streamSizes[0], f.streamSizes[1], f.streamSizes[2], f.size};
      if (f.streamed) {
        // The coded main, call and jump streams wait in their spill files.
        raw.packSizes.push_back(f.jobs[2].codedSize);
        f.packStreams = {std::move(f.streams.rangeCoded)};
      } else {
        f.packStreams = {std::move(f.jobs[2].result.data), std::move(f.streams.rangeCoded),
                         std::move(f.jobs[1].result.data), std::move(f.jobs[0].result.data)};
      }
      f.streams = Bcj2Streams();
    } else {
      raw.packedStreams = {0};
      raw.unpackSizes = {f.size};
      if (f.spill.IsOpen())
        raw.packSizes.push_back(f.jobs[0].codedSize);
      else
        f.packStreams = {std::move(f.jobs[0].result.data)};
      f.unpacked = std::vector<uint8_t>();
    }
    for (const std::vector<uint8_t>& p : f.packStreams) raw.packSizes.push_back(p.size());
    if (f.sideSpills[1].IsOpen()) raw.packSizes.insert(raw.packSizes.end(), {f.jobs[1].codedSize, f.jobs[0].codedSize});
    f.jobs.clear();
  }

  WriterItem ItemFor(size_t i, bool withData) {
    const SourceItem& s = items[i];
    WriterItem w;
    w.kind = s.isDirectory ? WriterItemKind::Directory : s.size ? WriterItemKind::File : WriterItemKind::EmptyFile;
    w.name = s.storedName;
    w.lastWriteTime = s.lastWriteTime;
    w.attributes = s.attributes;
    if (withData && w.kind == WriterItemKind::File) {
      w.dataSize = s.size;
      w.dataCrc = itemCrcs[i];
    }
    if (!withData && w.kind == WriterItemKind::File) w.kind = WriterItemKind::EmptyFile;
    return w;
  }

  // -v: an item, once it is in the installer.
  void Packed(size_t i) {
    if (!options.verbose || options.quiet) return;
    std::string what = items[i].isDirectory ? "directory" : SizeText(items[i].size);
    std::fprintf(stderr, "lvpack: packed '%s' (%s)\n", items[i].relativePath.c_str(), what.c_str());
  }

  // The header behind the coded folders, and the start header before them.
  void Finish(Output& output) {
    // Archive order: the files of each folder in folder order, then the
    // empty files, then the directories with the deepest first, so that
    // the stub sets a directory's time and attributes after its contents
    // are in place.
    std::vector<size_t> order;
    std::vector<uint32_t> folderOf;
    for (size_t f = 0; f < folders.size(); f++)
      for (size_t i : folders[f].files) {
        order.push_back(i);
        folderOf.push_back(static_cast<uint32_t>(f));
      }
    for (size_t i = 0; i < items.size(); i++)
      if (!items[i].isDirectory && items[i].size == 0) order.push_back(i);
    for (size_t i = items.size(); i-- > 0;)
      if (items[i].isDirectory) order.push_back(i);

    ArchiveContents archive;
    uint64_t largestRecord = 0;
    for (const SourceItem& s : items) largestRecord += 2 * (s.storedName.size() + 1);
    largestRecord = std::max<uint64_t>(largestRecord, 8 * items.size());
    archive.additionalLzma = CoderOptions(
        options.level, static_cast<uint32_t>(DictionaryForStream(largestRecord, dictionary)), StreamKind::Plain);
    // The records are made of 2-byte characters and 4- and 8-byte values:
    // literals and matches by even and odd position. Names of long shared
    // paths gain from liblzma's full search (on a 2 MB name record of
    // 18,000 paths 1% smaller), which costs little at that size.
    archive.additionalLzma.lp = 1;
    archive.additionalLzma.pb = 1;
    archive.additionalLzma.depth.reset();
    // The trial layouts and the archive code the same records.
    CodedRecordCache recordCache;
    archive.recordCache = &recordCache;
    ChoosePlacements(archive, order);

    for (size_t k = 0; k < order.size(); k++) {
      archive.items.push_back(ItemFor(order[k], true));
      if (k < folderOf.size()) archive.items.back().folder = folderOf[k];
      if (k >= folderOf.size()) Packed(order[k]);  // the items without data
    }
    for (WorkFolder& f : folders) {
      FolderOptions fs;
      fs.coded = std::move(f.raw);
      archive.folders.push_back(std::move(fs));
    }
    progress.Start("Writing", 0);
    ArchiveFrame frame = WriteArchiveFrame(archive);
    output.Append(frame.rest.data(), frame.rest.size());
    output.Close(frame.startHeader);
    progress.Finish();
  }

  // Tries every combination of inline and external names, times and
  // attributes on the header alone (the item data does not change which
  // is smaller) and keeps the smallest; ties go to inline, which the stub
  // reads without decoding.
  void ChoosePlacements(ArchiveContents& archive, const std::vector<size_t>& order) {
    ArchiveContents dry = archive;
    for (size_t i : order) dry.items.push_back(ItemFor(i, false));
    auto placed = [](int combo, int bit) { return combo & bit ? RecordPlacement::External : RecordPlacement::Inline; };
    std::vector<uint64_t> sizes(8);
    ParallelFor(8, threads, [&](size_t combo) {
      ArchiveContents trial = dry;
      trial.names = placed(static_cast<int>(combo), 1);
      trial.times = placed(static_cast<int>(combo), 2);
      trial.attributes = placed(static_cast<int>(combo), 4);
      // The additional streams' pack position is the main streams' size,
      // which the dry run has as 0.
      sizes[combo] = WriteArchive(trial).size() + (combo ? NumberLength(mainPacked) - 1 : 0);
    });
    // The stub decodes at most 64 MiB of additional streams together; a
    // placement that could need more (some hundred thousand long names)
    // is not taken. Inline records have no such limit.
    uint64_t nameBytes = 1, items = dry.items.size();
    for (const WriterItem& item : dry.items) nameBytes += (item.name.size() + 1) * 2;
    const uint64_t limit = 64u << 20;
    for (int combo = 1; combo < 8; combo++) {
      uint64_t external = (combo & 1 ? nameBytes : 0) + (combo & 2 ? items * 24 + items / 4 + 16 : 0) +
                          (combo & 4 ? items * 4 + items / 8 + 8 : 0);
      if (external > limit) sizes[combo] = UINT64_MAX;
    }
    int best = static_cast<int>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
    archive.names = placed(best, 1);
    archive.times = placed(best, 2);
    archive.attributes = placed(best, 4);
  }

  struct Counts {
    size_t files = 0, directories = 0, bcj2 = 0;
    uint64_t total = 0;
  };
  Counts Count() const {
    Counts c;
    for (const SourceItem& s : items) {
      (s.isDirectory ? c.directories : c.files)++;
      c.total += s.size;
    }
    for (const WorkFolder& f : folders) c.bcj2 += f.bcj2;
    return c;
  }

  // One line: what went in, how large the installer is and whether that
  // is smaller or larger than the files (a small tree's installer is
  // mostly the stub).
  void Summary(uint64_t installerSize, uint64_t stubSize) {
    Counts c = Count();
    auto count = [](size_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string sizes;
    if (installerSize < c.total)
      sizes = SizeText(c.total) + " packed into " + SizeText(installerSize) + ", " +
              std::to_string(static_cast<int>(100.0 * (c.total - installerSize) / c.total)) + "% smaller";
    else
      sizes = SizeText(c.total) + " in an installer of " + SizeText(installerSize) + ", " +
              SizeText(installerSize - c.total) + " larger (the stub is " + SizeText(stubSize) + ")";
    std::fprintf(stderr, "lvpack: %s: %s, %s, %s; %s (%zu BCJ2); unpacking takes up to %s of memory\n",
                 options.output.c_str(), count(c.files, "file", "files").c_str(),
                 count(c.directories, "directory", "directories").c_str(), sizes.c_str(),
                 count(folders.size(), "folder", "folders").c_str(), c.bcj2, SizeText(peakMemory).c_str());
  }

  void JsonSummary(uint64_t installerSize, uint64_t stubSize, double seconds) {
    Counts c = Count();
    nlohmann::ordered_json doc;
    doc["format_version"] = 1;
    doc["installer"] = options.output;
    doc["source"] = options.sourceDir;
    doc["stub"] = {{"path", options.stubPath}, {"size", stubSize}};
    doc["items"] = items.size();
    doc["files"] = c.files;
    doc["directories"] = c.directories;
    doc["folders"] = folders.size();
    doc["bcj2_folders"] = c.bcj2;
    doc["input_size"] = c.total;
    doc["output_size"] = installerSize;
    doc["unpack_memory"] = peakMemory;
    doc["seconds"] = std::round(seconds * 1000) / 1000;
    std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  const CreateOptions& options;
  ProgressBar progress;
  uint32_t dictionary = 0;
  uint64_t solidSize = 0;
  uint64_t memoryBudget = 0;
  uint64_t memoryLimit = 0;
  unsigned threads = 1;
  std::vector<SourceItem> items;
  std::vector<PlanSlot> slots;        // while coding
  std::vector<WorkFolder> folders;    // coded and written, in archive order
  std::vector<uint64_t> contentKeys;  // per item: a hash of its bytes
  std::vector<bool> textFiles;        // per item of StreamedFolderMin bytes or more: whether it reads as text
  std::vector<uint32_t> itemCrcs;     // per item: the CRC of its bytes as packed
  uint64_t mainPacked = 0;
  uint64_t peakMemory = 0;
};

}  // namespace

uint32_t DefaultDictionarySize(uint32_t level) {
  if (level == 8 || level == 9) return LargestDefaultDictionary;
  lzma_options_lzma opt;
  if (level > 9 || lzma_lzma_preset(&opt, level)) throw UsageError("--level must be 0 to 9");
  return opt.dict_size;
}

void RunCreate(const CreateOptions& options) {
  SetFailureContext(Quoted(options.sourceDir));
  Creator(options).Run();
}

}  // namespace lvpack
