// Packing of the header records that hold 64-bit numbers.
//
// On 32-bit Windows a 64-bit member makes its record 8-byte aligned, and
// every function that keeps such a record on its stack (a filler for a
// list, a property value, a pair being read) then realigns its frame and
// reaches its arguments and locals through extra registers. The processor
// needs no more than 4-byte alignment for these numbers, so the records
// between LV_BEGIN_PACKED_RECORDS and LV_END_PACKED_RECORDS are laid out
// with at most that. Other builds keep their natural layout.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define LV_BEGIN_PACKED_RECORDS _Pragma("pack(push, 4)")
#define LV_END_PACKED_RECORDS _Pragma("pack(pop)")
#else
#define LV_BEGIN_PACKED_RECORDS
#define LV_END_PACKED_RECORDS
#endif
