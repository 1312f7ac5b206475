// Streaming conversion: the shared record reader, a fixed write buffer, one
// pread per memo. A log file whose size is not a multiple of 32 has its
// partial last record ignored, as the logger itself does when it loads such a
// file.
#include "convert/convert.h"

#include <string>

#include "convert/line.h"
#include "platform/files.h"
#include "record/record.h"

namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

int Fail(ConvertFailure& f, ConvertFile file, int err, bool forWrite) {
  f.file = file;
  f.err = err;
  f.number = IoErrorNumber(err, forWrite);
  return f.number;
}

}  // namespace

int ConvertLog(int binFd, int memFd, long memoCount, int txtFd, std::string_view sentCode,
               ConvertProgress progress, void* ctx, ConvertFailure& failure) {
  failure = ConvertFailure{};
  std::string out;
  out.reserve(kWriteChunk + 1024);
  out.append(kTxtHeader);
  out += "\r\n";

  RecordReader rd;
  StartRecordReader(rd, binFd);
  QsoRecord r;
  MemoRecord memo;
  while (NextRecord(rd, r)) {
    long m = memoCount > 0 ? MemoIndexFor(r, memoCount) : -1;
    if (m >= 0) {
      int err = ReadMemoAt(memFd, m, memo);
      if (err) return Fail(failure, ConvertFile::Mem, err, false);
    }
    AppendRecordLine(out, r, sentCode, m >= 0 ? &memo : nullptr);
    if (out.size() >= kWriteChunk) {
      int err = WriteAllBytes(txtFd, out);
      if (err) return Fail(failure, ConvertFile::Txt, err, true);
      out.clear();
    }
    if (progress) progress(ctx);
  }
  if (rd.err) return Fail(failure, ConvertFile::Bin, rd.err, false);
  int err = WriteAllBytes(txtFd, out);
  if (err) return Fail(failure, ConvertFile::Txt, err, true);
  return 0;
}
