// A BCJ2 folder written by the archive writer, read back by the archive
// reader and decoded through the mixer and the folder decoder.
#include <gtest/gtest.h>

#include <memory>

#include "archive/archive_signature.h"
#include "codecs/lzma_tables.h"
#include "common/crc32.h"
#include "decoder/folder_decoder.h"
#include "extract/archive_handler.h"
#include "tests/support/codec_test_streams.h"
#include "tests/support/stub_tables.h"
#include "tests/support/test_corpus.h"
#include "tools/writer/bcj2_folder.h"

TEST(FolderFromArchive, Bcj2FolderBetweenLzmaFolders) {
  StubTablesInit();
  std::vector<uint8_t> code = corpus::X86Code(1536 * 1024);
  // X86Code can return nothing; random bytes of the same size then keep the test running.
  if (code.empty()) code = corpus::Random(1536 * 1024, 21);
  std::vector<uint8_t> text = corpus::Text(150000);
  // One block of 1,572,864 bytes is cut into files of 1,000,000 and 572,864 bytes. Both go into
  // folder 1, so decoding that folder must give the whole block again.
  std::vector<uint8_t> first(code.begin(), code.begin() + 1000000), second(code.begin() + 1000000, code.end());

  ArchiveContents contents;
  contents.items.push_back(FileEntry("a.txt", text, 0));
  contents.items.push_back(FileEntry("b.dll", first, 1));
  contents.items.push_back(FileEntry("c.dll", second, 1));
  contents.items.push_back(FileEntry("d.txt", text, 2));
  FolderOptions lzma;
  FolderOptions bcj2;
  bcj2.encoder = [](const std::vector<uint8_t>& unpacked) { return Bcj2Folder(unpacked); };
  contents.folders = {lzma, bcj2, lzma};
  // With 3000 bytes in front, pack stream positions must count from the start of the image, not of
  // the archive.
  std::vector<uint8_t> image(3000, 0x4D);  // a stub in front of the archive
  std::vector<uint8_t> archive = WriteArchive(contents);
  image.insert(image.end(), archive.begin(), archive.end());

  MemoryImage stream(image);
  auto handler = std::make_unique<ArchiveHandler>();
  handler->Open(&stream, nullptr, nullptr);
  const ArchiveDatabase& db = handler->database;
  ASSERT_EQ(db.folders.Size(), 3u);
  ASSERT_EQ(db.folders[1].coders.Size(), 4u);

  std::vector<uint8_t> wants[3] = {text, code, text};
  // One decoder serves all three folders, so it has to change from one coder to four and back.
  auto decoder = std::make_unique<FolderDecoder>();
  for (uint32_t f = 0; f < 3; f++) {
    SCOPED_TRACE(f);
    // A fresh sink for each folder keeps the outputs apart.
    CodecSink sink;
    // The middle folder has several pack streams, so a folder's number does not index packSizes;
    // folderFirstPackStream gives its first entry.
    decoder->Decode(&stream, db.PackStreamPosition(f, 0), &db.packSizes[db.folderFirstPackStream[f]], db.folders[f],
                    &sink);
    EXPECT_TRUE(sink.data == wants[f]);
  }
}
