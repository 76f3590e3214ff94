// lvsfx-decode: the Win32 stub's reading and decoding of an installer with
// nothing written, for timing the decoding under Wine beside the floor
// (bench/unpack_floor.sh). It is the stub's own code, built with the stub's
// flags and libraries: it opens the installer named by LV_DECODE_INSTALLER
// as the stub opens its image, tests every item (decoded and its CRC
// checked, no file made) and writes the microseconds from its entry to the
// end of the last item, as decimal digits, into the file named by
// LV_BENCH_STAMP. Exit code 0 when every item was OK, 1 otherwise; a
// damaged archive ends it as it ends the stub.
// The lean set of declarations: the full one brings the COM variant types,
// whose names the archive layer uses for its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "archive/archive_signature.h"
#include "archive/format.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/file_streams.h"
#include "common/handle_registry.h"
#include "extract/archive_handler.h"
#include "extract/extract_callback.h"
#include "sfx/win32_runtime.h"

namespace {

// Takes every item in test mode: the engine decodes it and checks its CRC
// with no stream behind.
class TestCallback : public ExtractCallback {
 public:
  void GetStream(uint32_t, SequentialOutStream**, AskMode) override {}
  void PrepareOperation(AskMode) override {}
  void SetOperationResult(OperationResult result) override {
    if (result != OperationResult::Ok) failed = true;
  }
  bool failed = false;
};

const uint32_t MaxStartPosition = ArchiveScanLimit;

bool WriteMicroseconds(const char* path, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, digits + sizeof digits - n, (DWORD)n, &written, 0) && written == (DWORD)n;
  return CloseHandle(file) && ok;
}

uint32_t Run() {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  CrcTableInit();
  ArchiveSignatureInit();
  LzmaTablesInit();
  HandleRegistryInit();
  char installer[MAX_PATH], stamp[MAX_PATH];
  DWORD a = GetEnvironmentVariableA("LV_DECODE_INSTALLER", installer, sizeof installer);
  DWORD b = GetEnvironmentVariableA("LV_BENCH_STAMP", stamp, sizeof stamp);
  if (a == 0 || a >= sizeof installer || b == 0 || b >= sizeof stamp) return 1;
  InFileStream* image = new InFileStream;
  if (!image->Open(installer)) return 1;
  ArchiveHandler* handler = new ArchiveHandler;
  handler->Open(image, &MaxStartPosition, 0);
  TestCallback callback;
  handler->ExtractAll(1, &callback);
  QueryPerformanceCounter(&end);
  uint64_t microseconds = (uint64_t)(end.QuadPart - start.QuadPart) * 1000000u / (uint64_t)frequency.QuadPart;
  if (!WriteMicroseconds(stamp, microseconds)) return 1;
  return callback.failed ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) void StubEntry() {
  RunStaticConstructors();
  ExitProcess(Run());
}
