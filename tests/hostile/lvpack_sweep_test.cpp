// lvpack's reader against the damaged-archive sweep: every case of the
// stub's sweep (header bytes changed, cuts, pack bits flipped) goes to
// `lvpack extract` and `lvpack test` as a child process. Each must
//   - exit 0 or 1 (1: a fault in the input), within its time limit;
//   - after extract exits 0, have written exactly the files the damaged
//     archive claims, each with its stated size and CRC (anti items are
//     passed over by lvpack);
//   - after extract exits 1, have removed everything it made;
//   - write nothing beside the archive and the output directory;
//   - agree: where extract exits 0, test exits 0 too (extract refuses
//     more: the paths as well as the data).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/hostile/sweep_support.h"

#include "tests/support/archive_surgery.h"

namespace fs = std::filesystem;

namespace {

uint32_t FileCrc(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), {});
  return HostCrc32(data);
}

// Files below root by relative path with backslashes.
std::map<std::string, std::pair<uint64_t, uint32_t>> Written(const fs::path& root) {
  std::map<std::string, std::pair<uint64_t, uint32_t>> files;
  std::error_code error;
  // Stored modes may deny the owner; the check reads everything.
  for (auto& e : fs::recursive_directory_iterator(root, error))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
  for (auto& e : fs::recursive_directory_iterator(root, error)) {
    if (!e.is_regular_file()) continue;
    fs::permissions(e.path(), fs::perms::owner_read, fs::perm_options::add, error);
    std::string rel = fs::relative(e.path(), root).string();
    for (char& c : rel)
      if (c == '/') c = '\\';
    files[rel] = {fs::file_size(e.path()), FileCrc(e.path())};
  }
  return files;
}

std::string Check(const SweepCase& c, const fs::path& work, int extractCode, int testCode, std::mutex& readerLock) {
  if (extractCode == -1000 || testCode == -1000) return "hung (killed after the time limit)";
  if (extractCode != 0 && extractCode != 1) return "extract exit code " + std::to_string(extractCode);
  if (testCode != 0 && testCode != 1) return "test exit code " + std::to_string(testCode);
  // test decodes and checks; extract also refuses paths, so only a clean
  // extract promises a clean test.
  if (extractCode == 0 && testCode != 0) return "extract succeeded where test failed";
  for (auto& e : fs::directory_iterator(work))
    if (e.path().filename() != "archive.lv" && e.path().filename() != "out")
      return "wrote " + e.path().filename().string() + " beside the archive";
  fs::path out = work / "out";
  if (extractCode == 1) {
    if (fs::exists(out) && !fs::is_empty(out)) return "a failed extract left files behind";
    return "";
  }
  std::optional<std::map<std::string, ClaimedFile>> claimed;
  {
    std::lock_guard<std::mutex> hold(readerLock);
    claimed = ClaimedFiles(c.archive, false);
  }
  if (!claimed) return "exit 0 for an archive that the reader refuses";
  auto written = Written(out);
  for (const auto& [path, file] : written) {
    auto it = claimed->find(path);
    if (it == claimed->end()) return "extracted " + path + ", which the archive does not hold";
    if (file.first != it->second.size) return path + " has other than its stated size";
    if (it->second.crcDefined && file.second != it->second.crc) return path + " does not match its CRC";
  }
  for (const auto& [path, file] : *claimed)
    if (!written.count(path)) return path + " was not extracted";
  return "";
}

void RunLvpackSweep(const std::string& label, const std::vector<SweepCase>& cases, unsigned workers) {
  std::mutex lock, readerLock;
  std::vector<std::string> failures;
  size_t next = 0, exitedZero = 0;
  auto work = [&](unsigned w) {
    fs::path dir = fs::path(LV_HOSTILE_WORK_DIR) / ("lvpack-" + label + "-" + std::to_string(w));
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (next == cases.size()) return;
        i = next++;
      }
      const SweepCase& c = cases[i];
      std::error_code error;
      for (auto& e : fs::recursive_directory_iterator(dir, error))
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
      fs::remove_all(dir);
      fs::create_directories(dir);
      {
        std::ofstream out(dir / "archive.lv", std::ios::binary);
        out.write((const char*)c.archive.data(), (std::streamsize)c.archive.size());
      }
      int extractCode = RunProcess({LV_LVPACK, "extract", "-q", "archive.lv", "-o", "out"}, dir.string(), 60);
      int testCode = RunProcess({LV_LVPACK, "test", "-q", "archive.lv"}, dir.string(), 60);
      std::string problem = Check(c, dir, extractCode, testCode, readerLock);
      std::lock_guard<std::mutex> hold(lock);
      exitedZero += extractCode == 0;
      if (!problem.empty()) failures.push_back(c.label + ": " + problem);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; w++) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();
  std::printf("%zu cases: %zu extracted, the others refused\n", cases.size(), exitedZero);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size() << " cases broke a rule; first:\n"
                                << (failures.empty() ? "" : failures.front());
}

class LvpackSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(LvpackSweep, EveryCaseEndsCleanly) {
  static const std::vector<SweepInstaller> table = [] {
    std::ifstream in(LV_E2E_NATIVE_PROBE, std::ios::binary);
    Bytes setup((std::istreambuf_iterator<char>(in)), {});
    if (setup.empty()) setup = Bytes(5000, 0x90);
    return SweepInstallers(setup);
  }();
  const SweepInstaller& installer = table[GetParam()];
  std::vector<SweepCase> cases = HeaderByteCases(installer);
  for (auto& more : {TruncationCases(installer), PackBitFlipCases(installer, 48)})
    cases.insert(cases.end(), more.begin(), more.end());
  RunLvpackSweep(installer.label, cases, 4);
}

std::string InstallerName(const ::testing::TestParamInfo<size_t>& info) {
  static const char* names[] = {"OneFolder", "SeveralFolders", "AdditionalStreams", "Bcj2Folder"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Installers, LvpackSweep, ::testing::Values(0, 1, 2, 3), InstallerName);

}  // namespace
