// Shared pieces of the extraction tests: the stub's start-up tables
// (tests/support/stub_tables.h) and the archive image held in memory
// (tests/support/memory_image.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "common/failure.h"
#include "common/streams.h"
#include "tests/support/memory_image.h"
#include "tests/support/stub_tables.h"
