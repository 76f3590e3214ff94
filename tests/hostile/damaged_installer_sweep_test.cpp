// The damaged-archive sweep: small installers broken in every byte of
// their start header and header block (CRCs left and recomputed), cut at
// every header offset and inside their pack data, and with bits flipped
// across the pack data. Every case runs the native stub as a child with a
// fresh TMPDIR; a sample also runs lvsfx.exe under Wine. Each run must
//   - exit 1, or exit 0 with every extracted file matching the size and
//     CRC that the damaged archive claims for it (and then setup.exe ran);
//   - finish within its time limit (a hang fails the case);
//   - leave its temporary root empty and write nothing beside the
//     installer.
// Every case also goes through the whole-archive fuzz target in-process
// (InProcessSweep), whose rules (exact sizes, results agreeing with CRCs)
// apply to it too; that half is fast enough for the sanitizer build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "fuzz/fuzz_targets.h"
#include "tests/hostile/sweep_support.h"
#include "tests/support/installer_harness.h"

namespace fs = std::filesystem;

namespace {

// Where a failing case's archive is kept for replay.
const char FailureDir[] = LV_HOSTILE_WORK_DIR "/failed-cases";

std::string Checked(const SweepCase& c, const RunResult& run) {
  if (run.exitCode == -1000) return "hung (killed after the time limit)";
  if (run.exitCode != 0 && run.exitCode != 1) return "exit code " + std::to_string(run.exitCode);
  if (!run.newTempEntries.empty()) return "left " + run.newTempEntries.front() + " in the temporary root";
  if (!run.workEntries.empty()) return "wrote " + run.workEntries.front() + " beside the installer";
  if (run.exitCode == 1) {
    if (run.report.present) return "setup.exe ran in a run that failed";
    return "";
  }
  // The stub's code runs one guarded run at a time in this process.
  static std::mutex oneAtATime;
  std::optional<std::map<std::string, ClaimedFile>> claimed;
  {
    std::lock_guard<std::mutex> hold(oneAtATime);
    claimed = ClaimedFiles(c.archive);
  }
  if (!claimed) return "exit 0 for an archive that the reader refuses";
  auto setup = claimed->find("setup.exe");
  bool setupKnown = setup != claimed->end() && setup->second.crcDefined;
  if (!run.report.present) return setupKnown ? "setup.exe did not run" : "";
  if (!run.report.complete) return "the probe's report is incomplete";
  for (const auto& [path, entry] : run.report.entries) {
    if (entry.type != 'f') continue;
    auto it = claimed->find(path);
    if (it == claimed->end()) return "extracted " + path + ", which the archive does not hold";
    if (entry.size != it->second.size) return path + " has other than its stated size";
    if (it->second.crcDefined && entry.crc != it->second.crc) return path + " does not match its CRC";
  }
  for (const auto& [path, file] : *claimed)
    if (!run.report.entries.count(path)) return path + " was not extracted";
  return "";
}

void KeepFailedCase(const std::string& installer, size_t index, const SweepCase& c) {
  fs::create_directories(FailureDir);
  std::ofstream out(std::string(FailureDir) + "/" + installer + "-" + std::to_string(index), std::ios::binary);
  out.write((const char*)c.archive.data(), (std::streamsize)c.archive.size());
}

// Runs cases on a few harnesses side by side (each has its own work
// directory and temporary root) and reports every case that breaks a rule.
void RunSweep(Platform platform, const std::string& installer, const std::vector<SweepCase>& cases, unsigned workers) {
  std::vector<std::unique_ptr<InstallerHarness>> harnesses;
  for (unsigned w = 0; w < workers; w++) {
    harnesses.push_back(std::make_unique<InstallerHarness>(platform));
    if (!harnesses.back()->Skip().empty()) GTEST_SKIP() << harnesses.back()->Skip();
  }
  std::mutex lock;
  std::vector<std::string> failures;
  size_t next = 0;
  size_t exitedZero = 0, ranSetup = 0;
  auto work = [&](unsigned w) {
    // ctest runs the damages of one installer side by side: the process id
    // keeps their work directories apart.
    std::string slot = "sweep-" + installer + "-" + std::to_string(getpid()) + "-" + std::to_string(w);
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (next == cases.size()) return;
        i = next++;
      }
      const SweepCase& c = cases[i];
      RunResult run = harnesses[w]->Run(slot, c.archive);
      // 127 is the harness's exec failure: a child forked by another worker
      // while this one was writing its installer holds the file open for
      // writing until it execs, and the exec finds the file busy.
      for (int retry = 0; run.exitCode == 127 && retry < 5; retry++) run = harnesses[w]->Run(slot, c.archive);
      std::string problem = Checked(c, run);
      std::lock_guard<std::mutex> hold(lock);
      exitedZero += run.exitCode == 0;
      ranSetup += run.report.present;
      if (!problem.empty()) {
        failures.push_back(c.label + ": " + problem + "\n" + run.log);
        KeepFailedCase(installer, i, c);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; w++) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();
  std::printf("%zu cases: %zu exited 0 (%zu of them ran setup.exe), the others exited 1\n", cases.size(), exitedZero,
              ranSetup);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size() << " cases broke a rule; first:\n"
                                << (failures.empty() ? "" : failures.front());
}

enum class Damage { HeaderBytes, Truncation, PackBits };

struct SweepParam {
  size_t installer;
  Damage damage;
};

const char* const InstallerNames[] = {"OneFolder", "SeveralFolders", "AdditionalStreams", "Bcj2Folder"};

std::string ParamName(const ::testing::TestParamInfo<SweepParam>& info) {
  static const char* damages[] = {"HeaderBytes", "Truncation", "PackBits"};
  return std::string(InstallerNames[info.param.installer]) + "_" + damages[(int)info.param.damage];
}

const std::vector<SweepInstaller>& Installers(Platform platform) {
  static std::map<Platform, std::vector<SweepInstaller>> tables;
  auto& table = tables[platform];
  if (table.empty()) {
    InstallerHarness harness(platform);
    if (harness.Skip().empty()) table = SweepInstallers(harness.ProbeBytes());
  }
  return table;
}

std::vector<SweepCase> CasesFor(const SweepInstaller& installer, Damage damage) {
  switch (damage) {
    case Damage::HeaderBytes: return HeaderByteCases(installer);
    case Damage::Truncation: return TruncationCases(installer);
    case Damage::PackBits: return PackBitFlipCases(installer, 96);
  }
  return {};
}

class NativeSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(NativeSweep, EveryCaseExitsCleanly) {
  const std::vector<SweepInstaller>& table = Installers(Platform::Native);
  if (table.empty()) GTEST_SKIP() << "no native stub or probe";
  const SweepInstaller& installer = table[GetParam().installer];
  RunSweep(Platform::Native, installer.label, CasesFor(installer, GetParam().damage), 4);
}

// The same cases in-process (fast enough for the sanitizer build).
class InProcessSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(InProcessSweep, EveryCaseKeepsTheRules) {
  // The probe's bytes only, read directly: the harness refuses a stub that
  // the sanitizers make too large for the scan limit, and no stub runs here.
  static const std::vector<SweepInstaller> table = [] {
    std::ifstream in(LV_E2E_NATIVE_PROBE, std::ios::binary);
    Bytes probe((std::istreambuf_iterator<char>(in)), {});
    return probe.empty() ? std::vector<SweepInstaller>() : SweepInstallers(probe);
  }();
  if (table.empty()) GTEST_SKIP() << "no native probe";
  const SweepInstaller& installer = table[GetParam().installer];
  for (const SweepCase& c : CasesFor(installer, GetParam().damage)) FuzzArchive(c.archive.data(), c.archive.size());
}

std::vector<SweepParam> AllParams() {
  std::vector<SweepParam> params;
  for (size_t i = 0; i < 4; i++)
    for (Damage d : {Damage::HeaderBytes, Damage::Truncation, Damage::PackBits}) params.push_back({i, d});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Installers, NativeSweep, ::testing::ValuesIn(AllParams()), ParamName);
INSTANTIATE_TEST_SUITE_P(Installers, InProcessSweep, ::testing::ValuesIn(AllParams()), ParamName);

// Under Wine a run takes a second or two, so a sample of each kind: one
// header-byte case in 97, one cut in 41 and six bit flips per installer.
class WineSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(WineSweep, SampleExitsCleanly) {
  const std::vector<SweepInstaller>& table = Installers(Platform::Wine);
  if (table.empty()) GTEST_SKIP();
  const SweepInstaller& installer = table[GetParam()];
  std::vector<SweepCase> sample;
  std::vector<SweepCase> headerCases = HeaderByteCases(installer);
  for (size_t i = GetParam(); i < headerCases.size(); i += 97) sample.push_back(headerCases[i]);
  std::vector<SweepCase> cuts = TruncationCases(installer);
  for (size_t i = GetParam(); i < cuts.size(); i += 41) sample.push_back(cuts[i]);
  std::vector<SweepCase> flips = PackBitFlipCases(installer, 6);
  sample.insert(sample.end(), flips.begin(), flips.end());
  RunSweep(Platform::Wine, installer.label + "-wine", sample, 1);
}

std::string InstallerName(const ::testing::TestParamInfo<size_t>& info) { return InstallerNames[info.param]; }

INSTANTIATE_TEST_SUITE_P(Installers, WineSweep, ::testing::Values(0, 1, 2, 3), InstallerName);

}  // namespace
