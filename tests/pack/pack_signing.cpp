// A signed installer: lvpack builds it, osslsigncode signs it with a test
// certificate made here, and it must still verify, list, test, unpack and
// run under Wine. The signature lands behind the archive, which the stub
// never reads past its header block, so the archive's bytes stay as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "archive/format.h"
#include "tests/pack/pack_fixtures.h"
#include "tests/support/installer_harness.h"

namespace {

// The shell's exit status is 0 when it finds the command. The name goes into the line unquoted, so
// pass a plain command name.
bool CommandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class PackSigned : public ::testing::TestWithParam<Platform> {};

TEST_P(PackSigned, StillVerifiesUnpacksAndRuns) {
  if (!CommandExists("osslsigncode") || !CommandExists("openssl")) GTEST_SKIP() << "osslsigncode or openssl missing";
  InstallerHarness harness(GetParam());
  if (!harness.Skip().empty()) GTEST_SKIP() << harness.Skip();

  std::string work = FreshDirectory("signed");
  const std::vector<uint8_t>& probe = harness.ProbeBytes();
  // The probe stands in as setup.exe and supplies the report checked at the end. The entries have
  // different times, and one lacks write permission, so that both properties can be compared after
  // the run.
  std::vector<TreeEntry> entries = {{"setup.exe", false, std::string(probe.begin(), probe.end()), 0755, 1600000000},
                                    {"data/payload.bin", false, SyntheticX86Program(400000, 6), 0644, 1500000000},
                                    {"read-only.txt", false, "ro", 0444, 1400000000}};
  MakeTree(work + "/source", entries);
  std::string installer = work + "/installer.exe", signedInstaller = work + "/signed.exe";
  ProgramResult packed = RunLvpack({"create", "-q", "-o", installer, "--stub", LV_E2E_WIN32_STUB, work + "/source"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  // -nodes leaves the key without a passphrase, so signing does not stop to ask for one. The paths
  // stand in single quotes, so work must not contain one.
  ProgramResult key = RunProgram({"/bin/sh", "-c",
                                  "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=lvsfx test signer' "
                                  "-keyout '" +
                                      work + "/key.pem' -out '" + work + "/cert.pem'"});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  ProgramResult sign =
      RunProgram({"/bin/sh", "-c",
                  "osslsigncode sign -certs '" + work + "/cert.pem' -key '" + work + "/key.pem' -n 'lvsfx test' -in '" +
                      installer + "' -out '" + signedInstaller + "'"});
  ASSERT_EQ(sign.exitCode, 0) << sign.out << sign.err;
  // The certificate is self-signed, so it serves as its own CA file here.
  ProgramResult verify = RunProgram(
      {"/bin/sh", "-c", "osslsigncode verify -in '" + signedInstaller + "' -CAfile '" + work + "/cert.pem'"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

  // Everything from the archive's start on is untouched, and the
  // signature follows it.
  std::vector<uint8_t> before = ReadBytes(installer), after = ReadBytes(signedInstaller);
  // If the signature bytes are not found, search returns end and archiveStart equals
  // before.size(), which the next assertion rejects.
  size_t archiveStart =
      std::search(before.begin(), before.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) -
      before.begin();
  ASSERT_LT(archiveStart, before.size());
  // Needed before the comparison, which reads as many bytes from after as from before. The part
  // ahead of the archive is left out, because signing rewrites fields of the PE header.
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + archiveStart, before.end(), after.begin() + archiveStart));

  ProgramResult tested = RunLvpack({"test", "-q", signedInstaller});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;

  RunResult run = harness.RunImage("signed", after, {{"/S"}});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  ASSERT_TRUE(run.report.complete) << run.log;
  EXPECT_TRUE(run.newTempEntries.empty());
  for (const TreeEntry& e : entries) {
    SCOPED_TRACE(e.path);
    std::string name = e.path;
    // The report names its entries with backslashes: data/payload.bin is looked up as
    // data\payload.bin.
    for (char& c : name)
      if (c == '/') c = '\\';
    // Asserted first because at() throws on a missing name.
    ASSERT_TRUE(run.report.entries.count(name));
    const ProbeEntry& got = run.report.entries.at(name);
    EXPECT_EQ(got.crc, Crc32Of(e.content));
    EXPECT_EQ(got.lastWriteTime, FileTimeFromUnix(e.mtime, e.mtimeNanoseconds));
    // Bit 0 is Windows' read-only attribute. Mode 0444 has no owner write bit (0200), so the bit
    // must be set; with 0644 it must be clear.
    EXPECT_EQ((got.attributes & 1) != 0, (e.mode & 0200) == 0);
  }
}

// Only Wine, since the test packs with the Win32 stub.
INSTANTIATE_TEST_SUITE_P(Wine, PackSigned, ::testing::Values(Platform::Wine));

}  // namespace
