// BCJ2 encoding for the archive writer, the tests and the fuzz targets.
//
// Bcj2Encode is the exact inverse of the stub's Bcj2Decoder: it walks the
// data as the decoder will, and for every candidate opcode (E8, E9, or 0F
// 80-8F) decides, with its own binary range encoder, whether the 32-bit
// operand that follows is moved out of the main stream. An operand is moved
// when it lies wholly inside the data and its absolute target (the
// relative displacement plus the position after the operand) falls inside
// the data being coded; it then goes big-endian into the call stream (E8)
// or the jump stream (E9, 0F 8x).
//
// The writer's folder of these streams is tools/writer/bcj2_folder.h.
//
// Host code: the C++ standard library is used freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Bcj2Streams {
  std::vector<uint8_t> main;        // BCJ2 input 0
  std::vector<uint8_t> call;        // input 1: targets of E8, big-endian
  std::vector<uint8_t> jump;        // input 2: targets of E9 and 0F 8x
  std::vector<uint8_t> rangeCoded;  // input 3: the decisions
  size_t convertedCalls = 0;
  size_t convertedJumps = 0;
};

Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size);
// The same for data whose code lies in the given ranges (sorted, not
// overlapping): an operand is moved only when its opcode lies in a range
// and its target in the same range, as a program section's calls and
// jumps do. The packer passes the code sections of each file, so that
// what only looks like code (tables, resources, debug information) is
// left alone, however large the folder. Bcj2Encode(data, size) is one
// range over everything.
struct Bcj2CodeRange {
  size_t begin;
  size_t end;
};
Bcj2Streams Bcj2Encode(const uint8_t* data, size_t size, const std::vector<Bcj2CodeRange>& codeRanges);
Bcj2Streams Bcj2Encode(const std::vector<uint8_t>& data);
