// Streaming reads of the log and memo files with plain POSIX calls: one read
// per chunk of records, one pread per memo.
#include "record/logstream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Turns raw descriptors into whole records, memos and complete writes, absorbing short transfers
// and signal interruptions. StartRecordReader must run before NextRecord, which takes records out
// of rd.buf and refills it when fewer than 32 unread bytes remain. The descriptors stay open and
// belong to the caller.
void StartRecordReader(RecordReader& rd, int fd) {
  rd.fd = fd;
  rd.err = 0;
  rd.partial = 0;
  rd.ended = false;
  rd.have = 0;
  rd.used = 0;
}

bool NextRecord(RecordReader& rd, QsoRecord& r) {
  while (rd.have - rd.used < kQsoRecordSize) {
    if (rd.ended) return false;
    // Moves the unread tail to the front so the next read completes it: with have 100 and used 96,
    // 4 bytes move and the read lands at offset 4. At most 31 bytes remain, so the read size is
    // never zero and n == 0 means end of file.
    std::memmove(rd.buf, rd.buf + rd.used, rd.have - rd.used);
    rd.have -= rd.used;
    rd.used = 0;
    ssize_t n = ::read(rd.fd, rd.buf + rd.have, sizeof rd.buf - rd.have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rd.ended = true;
      if (n < 0) {
        rd.err = errno;
      } else {
        rd.partial = rd.have;
      }
      return false;
    }
    rd.have += std::size_t(n);
  }
  r = DecodeRecord(rd.buf + rd.used);
  rd.used += kQsoRecordSize;
  return true;
}

long MemoCountOf(int memFd) {
  struct stat st;
  if (memFd < 0 || ::fstat(memFd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return long(st.st_size / off_t(kMemoRecordSize));
}

int ReadMemoAt(int memFd, long index, MemoRecord& memo) {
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

int WriteAllBytes(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this a zero return would loop for ever.
    if (n == 0) return ENOSPC;
    data.remove_prefix(std::size_t(n));
  }
  return 0;
}
