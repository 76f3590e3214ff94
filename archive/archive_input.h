// ArchiveInput: reads the archive's header while ArchiveHandler::Open runs.
//
// It finds the signature in the image, checks the start header, loads the
// header block and parses it into an ArchiveDatabase. Header bytes come
// from a small stack of in-memory byte readers: the header block's reader
// at the bottom and, for the length of one record, a reader over a decoded
// additional stream on top (ExternalDataScope). Every primitive reads
// from the top reader and checks what it has left, so no damaged header
// can make the parser read outside its buffers.
//
// Every fault of the archive ends the run through ExitWithFailure; no
// operation reports failure to its caller. Counts taken from the header
// are checked against the bytes that could hold them before any memory is
// reserved for them.
//
// Implemented across archive_input.cpp (scan, start header, header block),
// header_primitives.cpp (reader stack, primitives, ExternalDataScope),
// streams_info_parser.cpp, files_info_parser.cpp and header_parser.cpp.
#pragma once

#include <stdint.h>

#include "archive/archive_database.h"
#include "archive/format.h"
#include "common/byte_buffer.h"
#include "common/streams.h"
#include "common/vector.h"
#include "decoder/record_packing.h"

// The parts of a streams info, as the parser hands them over.

// Where the pack streams lie and how long each is; the CRCs are kept but
// nothing checks pack streams against them.
LV_BEGIN_PACKED_RECORDS
struct PackInfo {
  PackInfo() : packPosition(0) {}
  uint64_t packPosition;  // counted from the data start position
  Vector<uint32_t> packSizes;
  Vector<bool> packCrcDefined;
  Vector<uint32_t> packCrcs;
};
LV_END_PACKED_RECORDS

// How the folders' outputs are cut into item streams: one count per
// folder, one size and CRC per item stream, folder by folder.
struct SubStreamsInfo {
  Vector<uint32_t> unpackStreamCounts;
  Vector<uint32_t> streamSizes;
  Vector<bool> streamCrcDefined;
  Vector<uint32_t> streamCrcs;
};

struct StreamsInfo {
  PackInfo pack;
  Vector<Folder> folders;
  SubStreamsInfo subStreams;
};

// One in-memory byte source; data belongs to a ByteBuffer that outlives it.
struct ByteReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t pos;
};

class ArchiveInput {
 public:
  ArchiveInput() : stream(0), currentReader(0), archiveStartPosition(0), position(0), endPosition(0) {}

  // ---- Image (archive_input.cpp) ------------------------------------------

  // Reads size bytes straight from the image; a short image ends the run.
  void ReadFromStream(void* data, uint32_t size);
  // Finds the signature, scanning from the stream's current position.
  // maxStartPosition (null: none) bounds the distance from there to the
  // signature; passing it, or reaching the image's end, ends the run. The
  // last stretch of the image, shorter than a block, is scanned too. On
  // return the stream stands right behind the signature.
  void LocateArchive(InStream* imageStream, const uint32_t* maxStartPosition);
  // Checks the start header, loads and checks the header block, and parses
  // it into database. Every fault ends the run.
  void LoadDatabase(ArchiveDatabase& database);

  // ---- Reader stack and primitives (header_primitives.cpp) ----------------
  // Every read past the end of the current reader ends the run.

  void PushReader(const uint8_t* data, uint32_t size);
  void PopReader();
  // Bytes the current reader has left.
  uint32_t Remaining() const;
  uint8_t ReadByte();
  void ReadBytes(uint8_t* data, uint32_t size);
  uint64_t ReadEncodedNumber();
  // The low 32 bits of an encoded number.
  uint32_t ReadNumber32() { return (uint32_t)ReadEncodedNumber(); }
  uint16_t ReadWideChar();
  uint32_t ReadUInt32();
  uint64_t ReadUInt64();
  // Reads a size n and skips the low 32 bits of n bytes.
  void SkipRecordData();
  // Reads ids up to and including id, skipping the data of the others;
  // meeting End first ends the run.
  void SkipToRecord(uint8_t id);
  // n flags, eight to a byte, first flag in the top bit.
  void ReadBitFlags(uint32_t n, Vector<bool>& flags);
  // An all-defined byte, and the flags when it is 0.
  void ReadDefinedFlags(uint32_t n, Vector<bool>& flags);
  // Defined flags, then a 4-byte CRC for every defined entry (0 for the
  // others).
  void ReadCrcList(uint32_t n, Vector<bool>& defined, Vector<uint32_t>& crcs);
  // Ends the run unless count entries of at least bytesPerEntry bytes each
  // could still follow in the current reader.
  void CheckCount(uint64_t count, uint32_t bytesPerEntry);
  // CheckCount, then empties list and reserves room for count entries.
  void BeginList(VectorBase& list, uint64_t count, uint32_t bytesPerEntry);

  // ---- Streams info (streams_info_parser.cpp) -----------------------------
  // dataList: the decoded additional streams, null while the additional
  // streams' own streams info is read (an external switch then ends the
  // run). Results that a record leaves out get their defaults: pack CRCs
  // undefined, and without a substreams record one item stream per folder
  // with the folder's size and CRC. The lists come out consistent (one
  // count per folder, one size and CRC per item stream) or the run ends.

  void ParseStreamsInfo(const Vector<ByteBuffer>* dataList, StreamsInfo& info);
  void ParsePackInfo(PackInfo& pack);
  void ParseUnpackInfo(const Vector<ByteBuffer>* dataList, Vector<Folder>& folders);
  // One folder's coder records, bind pairs and packed streams. A folder
  // whose counts do not add up (no output, more bind pairs than inputs, a
  // stream number outside the folder) ends the run.
  void ParseFolder(Folder& folder);
  void ParseSubStreamsInfo(const Vector<Folder>& folders, SubStreamsInfo& subStreams);

  // ---- Files info and the header (files_info_parser.cpp, header_parser.cpp)

  // The FilesInfo record after its id, merged with the item streams into
  // files. Item lists whose parts disagree end the run.
  void ParseFilesInfo(const Vector<ByteBuffer>* dataList, const SubStreamsInfo& streams, Vector<FileItem>& files);
  // The header block after its first byte.
  void ParseHeader(ArchiveDatabase& database);

  InStream* stream;  // the image; null until the signature has been found
  Vector<ByteReader> readers;
  ByteReader* currentReader;  // top of readers, null while it is empty
  uint32_t archiveStartPosition;
  uint32_t position;     // the image position as this object has moved it
  uint32_t endPosition;  // the image's size, taken when the scan starts

 private:
  // Decodes the additional streams' folders into dataList, checking their
  // CRCs.
  void DecodeAdditionalStreams(uint32_t packPosition, const Vector<uint32_t>& packSizes, const Vector<Folder>& folders,
                               Vector<ByteBuffer>& dataList);
};

// Switches the reader to a decoded additional stream for one record.
// Enter reads the switch byte (0: the record is inline) and, when it is
// not 0, a data index, and pushes a reader over that buffer from its
// start. A data index that names no buffer, or a switch with no buffers to
// switch to (dataList null), ends the run. Leave (also run on destruction)
// pops what Enter pushed.
class ExternalDataScope {
 public:
  ExternalDataScope() : input(0) {}
  ~ExternalDataScope() { Leave(); }
  void Enter(ArchiveInput& archiveInput, const Vector<ByteBuffer>* dataList);
  void Leave();

 private:
  ArchiveInput* input;  // set while a reader is pushed
};
