// Shared machinery of the fuzz targets and of the tests that replay their
// findings.
//
// Every target runs one input of the stub's code inside RunGuarded
// (tests/support/guarded_run.h), so that ExitWithFailure comes back and
// the target can go on to the next input, with the blocks an abandoned run
// leaves behind released.
//
// A broken rule is reported by RuleBroken, which prints the reason and
// aborts, so that the fuzzer records the input as a crash.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "common/streams.h"
#include "tests/support/guarded_run.h"
#include "tests/support/stored_path.h"
#include "tools/writer/host_crc32.h"  // CRC-32 apart from the stub's table

// Every target runs its input in a guarded run (tests/support/
// guarded_run.h): Accepted when the code under test returned normally,
// Rejected when it ended the run through ExitWithFailure.
using FuzzOutcome = GuardedOutcome;

// What the stub's start-up does before anything runs: CRC table, LZMA
// distance table, archive signature. Safe to call more than once.
void FuzzInit();

[[noreturn]] void RuleBroken(const char* what);
#define FUZZ_RULE(condition, what)      \
  do {                                  \
    if (!(condition)) RuleBroken(what); \
  } while (0)

// The image with the CRCs of its archive's header block and start header
// made right again (the first signature in the image; a header block that
// lies inside the image), so that mutations of header bytes reach the
// parsers. Returns false when there is nothing to change.
bool WithCrcsRecomputed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Splits fuzz input into fields. Reads past the end give zeros and empty
// pieces, so every input means something.
class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : data(data), size(size) {}
  uint8_t Byte();
  uint32_t UInt32();
  // The next n bytes (fewer at the end).
  std::vector<uint8_t> Bytes(size_t n);
  // A piece preceded by its 16-bit length.
  std::vector<uint8_t> Piece();
  std::vector<uint8_t> Rest();
  size_t Remaining() const { return size - pos; }

 private:
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// The stub's image in memory, behaving like the image file stream: Read
// delivers exactly what is asked or ends the run, ReadPart delivers what
// is there, Seek refuses a position before the start.
class FuzzImageStream : public InStream {
 public:
  FuzzImageStream(const uint8_t* data, size_t size) : data(data), size(size) {}
  bool Read(void* out, uint32_t n) override;
  uint32_t ReadPart(void* out, uint32_t n) override;
  bool Seek(int32_t offset, uint32_t origin, uint32_t* newPosition) override;

 private:
  const uint8_t* data;
  size_t size;
  uint64_t pos = 0;
};

// A sequential source over memory that hands out at most chunk bytes per
// ReadPart, as a file or a binder might.
class FuzzSequentialStream : public SequentialInStream {
 public:
  FuzzSequentialStream(const uint8_t* data, size_t size, uint32_t chunk = 0xFFFFFFFFu)
      : data(data), size(size), chunk(chunk ? chunk : 1) {}
  bool Read(void* out, uint32_t n) override;
  uint32_t ReadPart(void* out, uint32_t n) override;

 private:
  const uint8_t* data;
  size_t size;
  uint32_t chunk;
  size_t pos = 0;
};

// Collects what a coder writes, up to a bound; writing beyond the bound
// ends the run like a full disk would. The storage is reserved up front,
// so collecting allocates nothing inside a run.
class FuzzSink : public SequentialOutStream {
 public:
  explicit FuzzSink(size_t bound) {
    bytes.reserve(bound);
    this->bound = bound;
  }
  bool Write(const void* data, uint32_t n, uint32_t* processed) override;
  std::vector<uint8_t> bytes;
  uint32_t writes = 0;

 private:
  size_t bound;
};
