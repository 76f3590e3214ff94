// FolderOutStream.
#include "extract/folder_out_stream.h"

#include "common/failure.h"

bool FolderOutStream::HasData(const FileItem& item) const {
  return !item.isAnti && !item.isDirectory && (uint32_t)item.size != 0;
}

void FolderOutStream::Init(const ArchiveDatabase* db, uint32_t start, const Vector<bool>* flags, ExtractCallback* cb,
                           bool test) {
  database = db;
  startIndex = start;
  extractFlags = flags;
  callback = cb;
  testMode = test;
  currentIndex = 0;
  itemStarted = false;
  FlushEmptyItems();
}

void FolderOutStream::StartItem() {
  AskMode askMode = AskMode::AskSkip;
  if ((*extractFlags)[currentIndex]) askMode = testMode ? AskMode::AskTest : AskMode::AskExtract;
  // Checked access: a run that reaches past the item list ends here.
  const FileItem& item = CurrentItem();
  SequentialOutStream* stream = 0;
  callback->GetStream(startIndex + currentIndex, &stream, askMode);
  crcStream.SetStream(stream);
  // A file that was to be extracted but got no stream counts as skipped.
  if (askMode == AskMode::AskExtract && !stream && !item.isAnti && !item.isDirectory) askMode = AskMode::AskSkip;
  callback->PrepareOperation(askMode);
}

void FolderOutStream::FinishItem(OperationResult result) {
  callback->SetOperationResult(result);
  crcStream.ReleaseStream();
  itemStarted = false;
  currentIndex++;
}

void FolderOutStream::FlushEmptyItems() {
  while (currentIndex < extractFlags->Size() && !HasData(CurrentItem())) {
    StartItem();
    FinishItem(OperationResult::Ok);
  }
}

bool FolderOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < size && currentIndex < extractFlags->Size()) {
    const FileItem& item = CurrentItem();
    if (!itemStarted) {
      StartItem();
      itemBytesWritten = 0;
      itemStarted = true;
    }
    uint32_t n = (uint32_t)item.size - itemBytesWritten;
    if (n > size - done) n = size - done;
    uint32_t got = 0;
    crcStream.Write(bytes + done, n, &got);
    // An item stream that accepts nothing would stop all progress.
    if (got == 0) ExitWithFailure();
    itemBytesWritten += got;
    done += got;
    if (itemBytesWritten == (uint32_t)item.size) {
      bool crcOk = !item.crcDefined || item.crc == crcStream.Digest();
      FinishItem(crcOk ? OperationResult::Ok : OperationResult::CrcError);
      // Items without data that follow are finished before the next item
      // with data starts, however the decoder splits its output.
      FlushEmptyItems();
    }
  }
  if (processed) *processed = size;
  return true;
}

void FolderOutStream::VerifyFinished() const {
  if (currentIndex != extractFlags->Size()) ExitWithFailure();
}
