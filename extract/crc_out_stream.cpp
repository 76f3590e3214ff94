// CrcOutStream.
#include "extract/crc_out_stream.h"

bool CrcOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  uint32_t n = size;
  if (stream) stream->Write(data, size, &n);
  // A target that claims more than it was given must not make the CRC
  // read beyond the caller's bytes.
  if (n > size) n = size;
  crc.Update(data, n);
  if (processed) *processed = n;
  return true;
}
