// The shared log reader: records across chunk ends, the cut last record
// counted at the end, a read error reported, memos by position.
#include "record/logstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/contact.h"
#include "support/tempdir.h"

namespace {

// A file of the given bytes in the test's own directory, removed with it.
std::string TempFile(const TempDir& dir, const std::string& bytes) {
  EXPECT_FALSE(dir.path.empty());
  const std::string path = dir / "log.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
  return path;
}

TEST(RecordReader, RecordsInOrderAndTheCutTailCounted) {
  std::string bytes;
  const long n = long(kRecordChunk / kQsoRecordSize) * 2 + 3;  // over two chunk ends
  for (long i = 0; i < n; ++i) {
    const QsoRecord r = Qso().Time(int(i)).Memo(int(i * 7));
    uint8_t b[kQsoRecordSize];
    EncodeRecord(r, b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  TempDir tmp("tavostream");
  const std::string path = TempFile(tmp, bytes + std::string(31, 'x'));
  int fd = ::open(path.c_str(), O_RDONLY);
  RecordReader rd;
  StartRecordReader(rd, fd);
  QsoRecord r;
  long got = 0;
  while (NextRecord(rd, r)) {
    ASSERT_EQ(int(r.time), int(int16_t(got)));
    ASSERT_EQ(int(r.memoNo), int(uint16_t(got * 7)));
    ++got;
  }
  EXPECT_EQ(got, n);
  EXPECT_EQ(rd.err, 0);
  EXPECT_EQ(rd.partial, 31u);
  EXPECT_FALSE(NextRecord(rd, r));  // stays at the end
  ::close(fd);
}

TEST(RecordReader, ReadErrorAndMemosByPosition) {
  TempDir tmp("tavostream");
  int dirFd = ::open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY);
  RecordReader rd;
  StartRecordReader(rd, dirFd);
  QsoRecord r;
  EXPECT_FALSE(NextRecord(rd, r));
  EXPECT_EQ(rd.err, EISDIR);
  EXPECT_EQ(MemoCountOf(dirFd), 0);
  ::close(dirFd);

  std::string bytes;
  for (const char* text : {"first", "second"}) {
    uint8_t b[kMemoRecordSize];
    EncodeMemo(MemoRecord(text), b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  const std::string path = TempFile(tmp, bytes + "tail");
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(MemoCountOf(fd), 2);
  MemoRecord m;
  EXPECT_EQ(ReadMemoAt(fd, 1, m), 0);
  EXPECT_EQ(m.View(), "second");
  EXPECT_EQ(ReadMemoAt(fd, 2, m), EIO);  // only the tail of a record
  ::close(fd);
}

}  // namespace
