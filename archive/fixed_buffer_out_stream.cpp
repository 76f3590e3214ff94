// FixedBufferOutStream.
#include "archive/fixed_buffer_out_stream.h"

#include <string.h>

#include "common/failure.h"

// Clamps each write to the room left, so pos never passes capacity and the subtraction cannot
// wrap.
bool FixedBufferOutStream::Write(const void* bytes, uint32_t size, uint32_t* processed) {
  uint32_t n = size;
  if (n > capacity - pos) n = capacity - pos;
  if (n) memcpy(data + pos, bytes, n);
  if (processed) *processed = n;
  pos += n;
  // With capacity 10 and pos 8, size 5 gives n = 2 and ends here.
  if (n < size) ExitWithFailure();
  return true;
}
