// The BCJ2 folder of the archive writer.
//
// Bcj2Folder builds the whole four-coder folder the writer stores: three
// LZMA coders (0: jump stream, 1: call stream, 2: main stream) and the
// BCJ2 coder (inputs 3 main, 4 call, 5 jump, 6 range-coded), bind pairs
// (5, 0), (4, 1), (3, 2), pack streams feeding inputs 2, 6, 1, 0, and
// unpack sizes jump, call, main, whole output. Each LZMA coder's window in
// the stub takes its dictionary and 2 MiB, so the side streams get small
// dictionaries. The
// streams come from Bcj2Encode (tools/encode/bcj2_encoder.h).
//
// Host code: throws std::runtime_error when the LZMA encoder fails.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/encode/liblzma_encoder.h"
#include "tools/writer/archive_writer.h"

// The folder for unpacked. mainOptions codes the main stream; sideOptions
// the call and jump streams (unset: mainOptions with lc 0, lp 2, which
// suits 32-bit addresses, and for each stream the smallest power-of-two
// dictionary from 4 KiB that holds it, at most the main one's, so that its
// window in the stub stays small).
// Appends the BCJ2 coder to a folder that holds the three LZMA coders
// (jump, call, main) and sets the bind pairs and packed streams of that
// layout; unpack sizes and pack streams stay the caller's.
void AddBcj2Layout(RawFolder& folder);
RawFolder Bcj2Folder(const std::vector<uint8_t>& unpacked, const LzmaEncoderOptions& mainOptions = {},
                     const std::optional<LzmaEncoderOptions>& sideOptions = std::nullopt);
