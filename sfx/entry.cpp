// The process entry: start-up initializers, then the run sequence, whose
// result is the exit code.
#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/handle_registry.h"
#include "platform/platform.h"
#include "sfx/run_sequence.h"

namespace {

uint32_t Run() {
  CrcTableInit();
  ArchiveSignatureInit();
  LzmaTablesInit();
  HandleRegistryInit();
  return RunSequence(plat::GetModuleHandle(), plat::GetCommandLine());
}

}  // namespace

#ifdef _WIN32
#include "sfx/win32_runtime.h"

// The image's entry point: no C run-time start-up runs before it.
extern "C" __attribute__((force_align_arg_pointer)) void StubEntry() {
  plat::RestrictLibrarySearch();
  RunStaticConstructors();
  plat::ExitProcess(Run());
}
#else
// An interrupting signal during the unpacking ends the run with the
// temporary directory removed (ExitIfInterrupted); one that comes while
// setup runs is passed on to it, and the run cleans up once it has ended.
int main() {
  plat::CatchInterrupts();
  uint32_t code = Run();
  uint32_t signalNumber = plat::CaughtInterrupt();
  return (int)(signalNumber ? 128 + signalNumber : code);
}
#endif
