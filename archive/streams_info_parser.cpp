// Streams info: pack info, folders and the item streams within folders.
#include "archive/archive_input.h"
#include "common/failure.h"

namespace {

// Stream numbers and counts of a folder must fit 32 bits; anything larger
// cannot describe streams that this header could hold.
const uint64_t MaxStreamNumber = 0xFFFFFFFFu;

uint32_t OutStreamTotal(const Folder& folder) {
  uint32_t total = 0;
  for (uint32_t c = 0; c < folder.coders.Size(); c++) total += (uint32_t)folder.coders.Data()[c].numOutStreams;
  return total;
}

}  // namespace

void ArchiveInput::ParseStreamsInfo(const Vector<ByteBuffer>* dataList, StreamsInfo& info) {
  const Vector<Folder>& folders = info.folders;
  Vector<uint32_t>& unpackStreamCounts = info.subStreams.unpackStreamCounts;
  Vector<uint32_t>& streamSizes = info.subStreams.streamSizes;
  Vector<bool>& streamCrcDefined = info.subStreams.streamCrcDefined;
  Vector<uint32_t>& streamCrcs = info.subStreams.streamCrcs;
  bool subStreamsSeen = false;
  for (;;) {
    uint8_t id = ReadByte();
    if (id == IdEnd) break;
    if (id == IdPackInfo) {
      ParsePackInfo(info.pack);
    } else if (id == IdUnpackInfo) {
      ParseUnpackInfo(dataList, info.folders);
    } else if (id == IdSubStreamsInfo) {
      // A second substreams record would add a second set of item
      // streams to the first.
      if (subStreamsSeen) ExitWithFailure();
      subStreamsSeen = true;
      ParseSubStreamsInfo(folders, info.subStreams);
    }
    // Any other id at this level stands for itself: nothing follows it.
  }

  if (!subStreamsSeen) {
    // Every folder is one item stream of the folder's size and CRC.
    unpackStreamCounts.Clear();
    streamSizes.Clear();
    streamCrcDefined.Clear();
    streamCrcs.Clear();
    for (uint32_t i = 0; i < folders.Size(); i++) {
      const Folder& folder = folders.Data()[i];
      unpackStreamCounts.Add(1);
      streamSizes.Add(folder.UnpackSize());
      streamCrcDefined.Add(folder.unpackCrcDefined);
      streamCrcs.Add(folder.unpackCrc);
    }
  }

  // Records in an unusual order (substreams before or between unpack
  // infos) could leave the lists out of step; extraction relies on one
  // count per folder and one size and CRC per item stream.
  if (unpackStreamCounts.Size() != folders.Size()) ExitWithFailure();
  // Each folder's item streams cut up exactly its output, and the counts
  // add up to the sizes, which match the CRCs.
  uint32_t next = 0;
  for (uint32_t i = 0; i < folders.Size(); i++) {
    uint64_t sum = 0;
    for (uint32_t j = 0; j < unpackStreamCounts.Data()[i]; j++) {
      if (next == streamSizes.Size()) ExitWithFailure();
      sum += streamSizes.Data()[next++];
    }
    if (sum != folders.Data()[i].UnpackSize()) ExitWithFailure();
  }
  if (next != streamSizes.Size() || next != streamCrcDefined.Size() || next != streamCrcs.Size()) ExitWithFailure();
}

void ArchiveInput::ParsePackInfo(PackInfo& pack) {
  Vector<uint32_t>& packSizes = pack.packSizes;
  Vector<bool>& packCrcDefined = pack.packCrcDefined;
  Vector<uint32_t>& packCrcs = pack.packCrcs;
  pack.packPosition = ReadEncodedNumber();
  uint64_t n = ReadEncodedNumber();
  SkipToRecord(IdSize);
  BeginList(packSizes, n, 1);  // one byte at least per size
  for (uint32_t i = 0; i < (uint32_t)n; i++) packSizes.Add(ReadNumber32());

  packCrcDefined.Clear();
  packCrcs.Clear();
  for (;;) {
    uint8_t id = ReadByte();
    if (id == IdEnd) break;
    if (id == IdCrc)
      ReadCrcList((uint32_t)n, packCrcDefined, packCrcs);
    else
      SkipRecordData();
  }
  if (packCrcDefined.IsEmpty()) {
    packCrcDefined.Resize((uint32_t)n, false);
    packCrcs.Resize((uint32_t)n, 0);
  }
}

void ArchiveInput::ParseUnpackInfo(const Vector<ByteBuffer>* dataList, Vector<Folder>& folders) {
  SkipToRecord(IdFolderList);
  uint64_t n = ReadEncodedNumber();
  folders.Clear();
  {
    ExternalDataScope scope;
    scope.Enter(*this, dataList);
    CheckCount(n, 1);  // one byte at least per folder
    for (uint32_t i = 0; i < (uint32_t)n; i++) {
      folders.Add(Folder());
      ParseFolder(folders.Back());
    }
  }

  SkipToRecord(IdCoderUnpackSizes);
  for (uint32_t i = 0; i < folders.Size(); i++) {
    Folder& folder = folders.Data()[i];
    uint32_t numOut = OutStreamTotal(folder);
    BeginList(folder.unpackSizes, numOut, 1);
    // The coders' buffers hold these sizes side by side; their sum must
    // fit 32 bits.
    uint64_t sum = 0;
    for (uint32_t k = 0; k < numOut; k++) {
      uint32_t size = ReadNumber32();
      sum += size;
      if (sum > 0xFFFFFFFFu) ExitWithFailure();
      folder.unpackSizes.Add(size);
    }
  }

  for (;;) {
    uint8_t id = ReadByte();
    if (id == IdEnd) break;
    if (id != IdCrc) {
      SkipRecordData();
      continue;
    }
    // A CRC list: the defined flags, then a CRC for each defined folder.
    Vector<bool> defined;
    ReadDefinedFlags(folders.Size(), defined);
    for (uint32_t i = 0; i < folders.Size(); i++) {
      Folder& folder = folders.Data()[i];
      folder.unpackCrcDefined = defined.Data()[i];
      folder.unpackCrc = folder.unpackCrcDefined ? ReadUInt32() : 0;
    }
  }
}

void ArchiveInput::ParseFolder(Folder& folder) {
  uint64_t numCoders = ReadEncodedNumber();
  BeginList(folder.coders, numCoders, 1);  // a flags byte at least per coder
  uint64_t inTotal = 0;
  uint64_t outTotal = 0;
  for (uint32_t c = 0; c < (uint32_t)numCoders; c++) {
    CoderInfo& coder = folder.coders.Add(CoderInfo());
    // The reserved bits (CoderFlagsReserved) are not looked at: the record
    // reads exactly as it would without them, and archives that carry them
    // open as they always have.
    uint8_t flags = ReadByte();
    uint32_t idSize = flags & CoderFlagIdSizeMask;
    coder.methodId.idSize = idSize;
    ReadBytes(coder.methodId.id, idSize);
    if (flags & CoderFlagStreamCounts) {
      coder.numInStreams = ReadEncodedNumber();
      coder.numOutStreams = ReadEncodedNumber();
      if (coder.numInStreams > MaxStreamNumber || coder.numOutStreams > MaxStreamNumber) ExitWithFailure();
    } else {
      coder.numInStreams = 1;
      coder.numOutStreams = 1;
    }
    if (flags & CoderFlagProperties) {
      uint32_t p = ReadNumber32();
      if (p > Remaining()) ExitWithFailure();
      coder.properties.SetCapacity(p);
      ReadBytes(coder.properties.Data(), p);
    }
    inTotal += coder.numInStreams;
    outTotal += coder.numOutStreams;
  }

  // Every output but the final one feeds an input through a bind pair.
  if (outTotal == 0) ExitWithFailure();
  uint64_t numBindPairs = outTotal - 1;
  if (numBindPairs > inTotal) ExitWithFailure();
  BeginList(folder.bindPairs, numBindPairs, 2);
  for (uint32_t i = 0; i < (uint32_t)numBindPairs; i++) {
    BindPair pair;
    pair.inIndex = ReadEncodedNumber();
    pair.outIndex = ReadEncodedNumber();
    if (pair.inIndex >= inTotal || pair.outIndex >= outTotal) ExitWithFailure();
    folder.bindPairs.Add(pair);
  }

  folder.packedStreams.Clear();
  uint64_t numPackedStreams = inTotal - numBindPairs;
  if (numPackedStreams == 1) {
    for (uint32_t i = 0; i < (uint32_t)inTotal; i++) {
      if (folder.BindPairForInStream((int32_t)i) < 0) {
        folder.packedStreams.Add(i);
        break;
      }
    }
    return;
  }
  BeginList(folder.packedStreams, numPackedStreams, 1);
  for (uint32_t i = 0; i < (uint32_t)numPackedStreams; i++) {
    uint64_t inIndex = ReadEncodedNumber();
    if (inIndex >= inTotal) ExitWithFailure();
    folder.packedStreams.Add(inIndex);
  }
}

void ArchiveInput::ParseSubStreamsInfo(const Vector<Folder>& folders, SubStreamsInfo& subStreams) {
  Vector<uint32_t>& unpackStreamCounts = subStreams.unpackStreamCounts;
  Vector<uint32_t>& streamSizes = subStreams.streamSizes;
  Vector<bool>& streamCrcDefined = subStreams.streamCrcDefined;
  Vector<uint32_t>& streamCrcs = subStreams.streamCrcs;
  unpackStreamCounts.Clear();
  uint8_t id;
  for (;;) {
    id = ReadByte();
    if (id == IdUnpackStreamCounts) {
      if (!unpackStreamCounts.IsEmpty()) ExitWithFailure();  // a repeated record
      unpackStreamCounts.Reserve(folders.Size());
      for (uint32_t i = 0; i < folders.Size(); i++) {
        uint32_t count = ReadNumber32();
        // A folder without item streams would take the next folder's items
        // when the indices are built.
        if (count == 0) ExitWithFailure();
        unpackStreamCounts.Add(count);
      }
      continue;
    }
    if (id == IdSize || id == IdCrc || id == IdEnd) break;
    SkipRecordData();
  }
  if (unpackStreamCounts.IsEmpty()) unpackStreamCounts.Resize(folders.Size(), 1);

  streamSizes.Clear();
  for (uint32_t i = 0; i < folders.Size(); i++) {
    uint32_t count = unpackStreamCounts.Data()[i];
    uint32_t folderSize = folders.Data()[i].UnpackSize();
    uint64_t sum = 0;
    if (id == IdSize) {
      CheckCount(count - 1, 1);
      for (uint32_t j = 1; j < count; j++) {
        uint32_t size = ReadNumber32();
        sum += size;
        streamSizes.Add(size);
      }
    } else if (count > 1) {
      ExitWithFailure();  // several item streams and no sizes for them
    }
    // The last item stream takes what the others leave of the folder.
    if (sum > folderSize) ExitWithFailure();
    streamSizes.Add(folderSize - (uint32_t)sum);
  }
  if (id == IdSize) id = ReadByte();

  uint64_t numCrcs = 0;
  for (uint32_t i = 0; i < folders.Size(); i++) {
    uint32_t count = unpackStreamCounts.Data()[i];
    if (!(count == 1 && folders.Data()[i].unpackCrcDefined)) numCrcs += count;
  }
  // Every count above 1 came with count - 1 sizes, so numCrcs is bounded
  // by what the header held.
  if (numCrcs > 0xFFFFFFFFu) ExitWithFailure();

  streamCrcDefined.Clear();
  streamCrcs.Clear();
  while (id != IdEnd) {
    if (id == IdCrc) {
      // A CRC list of numCrcs entries (the defined flags, then a CRC for
      // each defined entry), merged with the folders' own CRCs.
      Vector<bool> defined;
      ReadDefinedFlags((uint32_t)numCrcs, defined);
      uint32_t next = 0;
      for (uint32_t i = 0; i < folders.Size(); i++) {
        uint32_t count = unpackStreamCounts.Data()[i];
        if (count == 1 && folders.Data()[i].unpackCrcDefined) {
          streamCrcDefined.Add(true);
          streamCrcs.Add(folders.Data()[i].unpackCrc);
          continue;
        }
        for (uint32_t j = 0; j < count; j++, next++) {
          bool crcDefined = defined.Data()[next];
          streamCrcDefined.Add(crcDefined);
          streamCrcs.Add(crcDefined ? ReadUInt32() : 0);
        }
      }
    } else {
      SkipRecordData();
    }
    id = ReadByte();
  }
  // Without a Crc record no item stream has a CRC, not even the only
  // stream of a folder whose own CRC is defined: the folder's CRC stands in
  // only for the entry of the Crc record that it replaces, so that a writer
  // that leaves the record out asks for no checks, and the archives written
  // so open as they always have.
  if (streamCrcDefined.IsEmpty()) {
    uint32_t numStreams = streamSizes.Size();
    streamCrcDefined.Resize(numStreams, false);
    streamCrcs.Resize(numStreams, 0);
  }
}
