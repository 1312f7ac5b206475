// The shared log reader: records across chunk ends, the cut last record
// counted at the end, a read error reported, memos by position.
#include "record/logstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// mkstemp replaces the X's in place, so path has to be a writable array. The descriptor is closed
// and just the name returned; the calling test unlinks the file.
std::string TempFile(const std::string& bytes) {
  char path[] = "/tmp/logstreamXXXXXX";
  int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
  return path;
}

TEST(RecordReader, RecordsInOrderAndTheCutTailCounted) {
  std::string bytes;
  // A chunk holds 65536 / 32 = 2048 records, so n is 4099: two full chunks and three records more.
  const long n = long(kRecordChunk / kQsoRecordSize) * 2 + 3;  // over two chunk ends
  for (long i = 0; i < n; ++i) {
    QsoRecord r = BlankRecord();
    r.time = int16_t(i);
    // Distinct for every record, as 4098 * 7 = 28686 fits in 16 bits, so a skipped or repeated
    // record shows.
    r.memoNo = uint16_t(i * 7);
    uint8_t b[kQsoRecordSize];
    EncodeRecord(r, b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  // 31 bytes is the longest tail that is still not a record.
  const std::string path = TempFile(bytes + std::string(31, 'x'));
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
  ::unlink(path.c_str());
}

TEST(RecordReader, ReadErrorAndMemosByPosition) {
  // A directory can be opened for reading, but read() on it fails, which gives a real read error.
  int dirFd = ::open("/tmp", O_RDONLY | O_DIRECTORY);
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
  // 516 bytes in all: the count stays 2, while record 2 starts at 512, yields four bytes and then
  // hits the end.
  const std::string path = TempFile(bytes + "tail");
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(MemoCountOf(fd), 2);
  MemoRecord m;
  EXPECT_EQ(ReadMemoAt(fd, 1, m), 0);
  EXPECT_EQ(m.View(), "second");
  EXPECT_EQ(ReadMemoAt(fd, 2, m), EIO);  // only the tail of a record
  ::close(fd);
  ::unlink(path.c_str());
}

}  // namespace
