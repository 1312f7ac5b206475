// Streaming conversion: fixed read and write buffers, one pread per memo.
// A log file whose size is not a multiple of 32 has its partial last record
// ignored, as the logger itself does when it loads such a file.
#include "convert/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "convert/line.h"
#include "platform/files.h"
#include "record/record.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;  // a multiple of 32
constexpr std::size_t kWriteChunk = 64 * 1024;

int Fail(ConvertFailure& f, ConvertFile file, int err, bool forWrite) {
  f.file = file;
  f.err = err;
  f.number = IoErrorNumber(err, forWrite);
  return f.number;
}

// Reads memo record index of memFd; 0 or an errno value (EIO for a record
// that the file no longer holds whole).
int ReadMemo(int memFd, long index, MemoRecord& memo) {
  uint8_t buf[kMemoRecordSize];
  std::size_t got = 0;
  off_t at = off_t(index) * off_t(kMemoRecordSize);
  while (got < sizeof buf) {
    ssize_t n = ::pread(memFd, buf + got, sizeof buf - got, at + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    got += std::size_t(n);
  }
  memo = DecodeMemo(buf);
  return 0;
}

}  // namespace

int WriteAllBytes(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data.remove_prefix(std::size_t(n));
  }
  return 0;
}

long MemoCountOf(int memFd) {
  struct stat st;
  if (memFd < 0 || ::fstat(memFd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return long(st.st_size / off_t(kMemoRecordSize));
}

int ConvertLog(int binFd, int memFd, long memoCount, int txtFd, std::string_view sentCode,
               ConvertProgress progress, void* ctx, ConvertFailure& failure) {
  failure = ConvertFailure{};
  std::string out;
  out.reserve(kWriteChunk + 1024);
  out.append(kTxtHeader);
  out += "\r\n";

  static_assert(kReadChunk % kQsoRecordSize == 0, "whole records per chunk");
  uint8_t in[kReadChunk];
  std::size_t have = 0;  // bytes in `in` not yet taken as records
  MemoRecord memo;
  for (;;) {
    ssize_t n = ::read(binFd, in + have, sizeof in - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(failure, ConvertFile::Bin, errno, false);
    if (n == 0) break;
    have += std::size_t(n);
    std::size_t used = 0;
    for (; have - used >= kQsoRecordSize; used += kQsoRecordSize) {
      QsoRecord r = DecodeRecord(in + used);
      long m = memoCount > 0 ? MemoIndexFor(r, memoCount) : -1;
      if (m >= 0) {
        int err = ReadMemo(memFd, m, memo);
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
    // A record cut by a short read waits at the front for the rest.
    for (std::size_t i = used; i < have; ++i) in[i - used] = in[i];
    have -= used;
  }
  int err = WriteAllBytes(txtFd, out);
  if (err) return Fail(failure, ConvertFile::Txt, err, true);
  return 0;
}
