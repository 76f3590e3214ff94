// The reader stack and the encoding primitives of the header.
#include <string.h>

#include "archive/archive_input.h"
#include "common/failure.h"

// Reads the header through a stack of byte readers, with currentReader pointing at the top one.
// Numbers, flag lists and skips all draw on that reader, and input that runs short ends the run.
// ExternalDataScope pushes a separate buffer for a while, so the same calls read from it until
// Leave restores the reader below.
void ArchiveInput::PushReader(const uint8_t* data, uint32_t size) {
  ByteReader reader = {data, size, 0};
  readers.Add(reader);
  currentReader = &readers.Back();  // the push may have moved the stack
}

void ArchiveInput::PopReader() {
  if (readers.IsEmpty()) ExitWithFailure();
  readers.Delete(readers.Size() - 1);
  currentReader = readers.IsEmpty() ? 0 : &readers.Back();
}

uint32_t ArchiveInput::Remaining() const {
  if (!currentReader) ExitWithFailure();
  // Cannot wrap: each step that moves pos first checks that it stays within size.
  return currentReader->size - currentReader->pos;
}

uint8_t ArchiveInput::ReadByte() {
  ByteReader* r = currentReader;
  if (!r || r->pos >= r->size) ExitWithFailure();
  return r->data[r->pos++];
}

void ArchiveInput::ReadBytes(uint8_t* data, uint32_t size) {
  if (size > Remaining()) ExitWithFailure();
  if (size == 0) return;  // an empty property buffer has no array
  memcpy(data, currentReader->data + currentReader->pos, size);
  currentReader->pos += size;
}

// The leading one bits of the first byte count the low-order bytes that follow; its bits below the
// first zero go on top. Bytes 0x81 0x02 give 2 + (1 << 8) = 258, and a first byte of 0xFF takes
// eight more bytes.
uint64_t ArchiveInput::ReadEncodedNumber() {
  uint8_t first = ReadByte();
  uint8_t mask = 0x80;
  uint64_t value = 0;
  for (int i = 0; i < 8; i++) {
    if ((first & mask) == 0) {
      uint64_t high = first & (mask - 1u);
      return value + (high << (8 * i));
    }
    value |= (uint64_t)ReadByte() << (8 * i);
    mask >>= 1;
  }
  return value;
}

uint16_t ArchiveInput::ReadWideChar() {
  // A statement of its own, because C++ leaves the order of two reads within one expression open.
  uint16_t low = ReadByte();
  return (uint16_t)(low | (ReadByte() << 8));
}

uint32_t ArchiveInput::ReadUInt32() {
  uint8_t b[4];
  ReadBytes(b, 4);
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

uint64_t ArchiveInput::ReadUInt64() {
  uint64_t low = ReadUInt32();
  return low | ((uint64_t)ReadUInt32() << 32);
}

void ArchiveInput::SkipRecordData() {
  uint32_t n = ReadNumber32();
  if (n > Remaining()) ExitWithFailure();
  currentReader->pos += n;
}

// Leaves the reader just past the id, at the record's contents.
void ArchiveInput::SkipToRecord(uint8_t id) {
  for (;;) {
    uint8_t type = ReadByte();
    if (type == id) return;
    if (type == IdEnd) ExitWithFailure();
    SkipRecordData();
  }
}

void ArchiveInput::CheckCount(uint64_t count, uint32_t bytesPerEntry) {
  // Dividing avoids the overflow that multiplying a huge count could cause. A count that passes
  // also fits 32 bits, which BeginList's cast relies on.
  if (count > Remaining() / bytesPerEntry) ExitWithFailure();
}

void ArchiveInput::BeginList(VectorBase& list, uint64_t count, uint32_t bytesPerEntry) {
  CheckCount(count, bytesPerEntry);
  list.Clear();
  list.Reserve((uint32_t)count);
}

void ArchiveInput::ReadBitFlags(uint32_t n, Vector<bool>& flags) {
  flags.Clear();
  // Eight flags a byte: a count that the reader cannot hold ends the run
  // before the list is reserved.
  if ((uint64_t)n > (uint64_t)Remaining() * 8) ExitWithFailure();
  flags.Reserve(n);
  uint8_t byte = 0;
  uint8_t mask = 0;
  for (uint32_t i = 0; i < n; i++) {
    // Flags run from the top bit down; ten flags take two bytes, and the last six bits are
    // ignored.
    if (mask == 0) {
      byte = ReadByte();
      mask = 0x80;
    }
    flags.Add((byte & mask) != 0);
    mask >>= 1;
  }
}

void ArchiveInput::ReadDefinedFlags(uint32_t n, Vector<bool>& flags) {
  if (ReadByte() != 0) {
    // The callers' counts are already bounded by what the header holds.
    flags.Clear();
    flags.Resize(n, true);
    return;
  }
  ReadBitFlags(n, flags);
}

void ArchiveInput::ReadCrcList(uint32_t n, Vector<bool>& defined, Vector<uint32_t>& crcs) {
  ReadDefinedFlags(n, defined);
  crcs.Clear();
  crcs.Reserve(n);
  // Undefined entries take no bytes from the header, but keep a 0 so that indices match.
  for (uint32_t i = 0; i < n; i++) crcs.Add(defined.Data()[i] ? ReadUInt32() : 0);
}

void ExternalDataScope::Enter(ArchiveInput& archiveInput, const Vector<ByteBuffer>* dataList) {
  Leave();
  if (archiveInput.ReadByte() == 0) return;
  if (!dataList) ExitWithFailure();
  uint64_t index = archiveInput.ReadEncodedNumber();
  if (index >= dataList->Size()) ExitWithFailure();
  const ByteBuffer& buffer = (*dataList)[(uint32_t)index];
  archiveInput.PushReader(buffer.Data(), buffer.Size());
  // Set only after a push, so Leave pops nothing when the data was inline.
  input = &archiveInput;
}

void ExternalDataScope::Leave() {
  if (!input) return;
  input->PopReader();
  input = 0;
}
