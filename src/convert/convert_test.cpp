// The streaming conversion over real file descriptors: content, partial
// records, short reads, memo lookups, and the I/O errors with their numbers.
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "convert/line.h"
#include "support/logfiles.h"

namespace {

// Runs ConvertLog on real descriptors: temporary files, pipes, a directory and a device that
// refuses writes. Files supplies the usual three descriptors, and the output is compared with the
// text Expected builds in memory from the same records. The error tests also check the number, the
// errno or the file reported, and what had reached the output by then.
const std::string kHeader = std::string(kTxtHeader) + "\r\n";

void Count(void* ctx) {
  ++*static_cast<int*>(ctx);
}

// Owns its descriptors, with -1 for one not open. They are closed in the destructor's body, so
// before dir is destroyed.
struct Files {
  TempDir dir;
  int bin = -1, mem = -1, txt = -1;
  ~Files() {
    for (int fd : {bin, mem, txt})
      if (fd >= 0) ::close(fd);
  }
  // Call once per object, as a second call would overwrite open descriptors. A null memBytes
  // leaves mem at -1. A failed ASSERT returns from Make alone, not from the test that called it.
  void Make(const std::string& binBytes, const std::string* memBytes) {
    ASSERT_TRUE(WriteFileBytes(dir / "L.BIN", binBytes));
    bin = ::open((dir / "L.BIN").c_str(), O_RDONLY);
    if (memBytes) {
      ASSERT_TRUE(WriteFileBytes(dir / "L.MEM", *memBytes));
      mem = ::open((dir / "L.MEM").c_str(), O_RDONLY);
    }
    txt = ::open((dir / "L.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::string Txt() const { return ReadFileBytes(dir / "L.TXT"); }
};

// Uses the converter's own MemoIndexFor and AppendRecordLine, so a match proves the streaming,
// order and memo lookup but not the column layout. The layout needs literal text, as in the find
// checks of the memo test.
std::string Expected(const std::vector<QsoRecord>& rs, const std::vector<std::string>& memos,
                     std::string_view sent) {
  std::string s = kHeader;
  for (const QsoRecord& r : rs) {
    long m = MemoIndexFor(r, long(memos.size()));
    MemoRecord memo(m >= 0 ? std::string_view(memos[m]) : std::string_view());
    AppendRecordLine(s, r, sent, m >= 0 ? &memo : nullptr);
  }
  return s;
}

TEST(ConvertLog, EmptyLogGivesTheHeaderAlone) {
  Files f;
  f.Make("", nullptr);
  ConvertFailure fail;
  int calls = 0;
  EXPECT_EQ(ConvertLog(f.bin, -1, 0, f.txt, "KN", Count, &calls, fail), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(f.Txt(), kHeader);
}

TEST(ConvertLog, RecordsAndMemosInFileOrder) {
  std::vector<QsoRecord> rs;
  // Memo numbers run 0 to 4 against three memos, covering none, found and beyond the end. At more
  // than 50 bytes a line the output also passes 64 KiB, so the write inside the loop runs as well
  // as the final one.
  for (int i = 0; i < 3000; ++i)  // more than one read chunk
    rs.push_back(Contact(i % 2400, "JA1ABC", "TK", uint16_t(i % 5)));
  std::vector<std::string> memos = {"one", "\x93\x8c\x8b\x9e", "three"};
  std::string memBytes = MemoBytes(memos);
  Files f;
  f.Make(LogBytes(rs), &memBytes);
  EXPECT_EQ(MemoCountOf(f.mem), 3);
  ConvertFailure fail;
  int calls = 0;
  ASSERT_EQ(ConvertLog(f.bin, f.mem, 3, f.txt, "kn", Count, &calls, fail), 0);
  EXPECT_EQ(calls, 3000);
  std::string txt = f.Txt();
  EXPECT_EQ(txt, Expected(rs, memos, "kn"));
  // Memo 4 lies beyond the three records: no text for it.
  EXPECT_NE(txt.find("2105 JA1ABC     599kn        599TK     "), std::string::npos);
  EXPECT_NE(txt.find("   \x93\x8c\x8b\x9e\r\n"), std::string::npos);
}

TEST(ConvertLog, PartialLastRecordIsIgnored) {
  std::vector<QsoRecord> rs = {Contact(1, "A", "SY"), Contact(2, "B", "RM")};
  Files f;
  // 31 bytes is the longest tail that still falls short of a 32-byte record.
  f.Make(LogBytes(rs) + std::string(31, 'x'), nullptr);
  ConvertFailure fail;
  ASSERT_EQ(ConvertLog(f.bin, -1, 0, f.txt, "", nullptr, nullptr, fail), 0);
  EXPECT_EQ(f.Txt(), Expected(rs, {}, ""));
}

TEST(ConvertLog, RecordsCutByShortReadsAreJoined) {
  std::vector<QsoRecord> rs;
  for (int i = 0; i < 40; ++i) rs.push_back(Contact(1000 + i, "JH1XYZ/1", "OC"));
  const std::string bytes = LogBytes(rs);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::thread writer([&] {
    // 7 does not divide 32, so pieces straddle record ends: the first record ends inside the fifth
    // piece, bytes 28 to 34.
    for (std::size_t i = 0; i < bytes.size(); i += 7) {
      std::size_t n = std::min<std::size_t>(7, bytes.size() - i);
      if (::write(p[1], bytes.data() + i, n) != ssize_t(n)) break;
      std::this_thread::yield();
    }
    ::close(p[1]);
  });
  Files f;
  f.Make("", nullptr);
  ConvertFailure fail;
  // The result is kept and asserted only after the join; returning from the test with the thread
  // still joinable would terminate the process.
  int rc = ConvertLog(p[0], -1, 0, f.txt, "KN", nullptr, nullptr, fail);
  writer.join();
  ::close(p[0]);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f.Txt(), Expected(rs, {}, "KN"));
}

TEST(ConvertLog, MemoCountIgnoresAPartialTailAndNonFiles) {
  std::string memBytes = MemoBytes({"a", "b", "c"}) + std::string(10, '\0');
  Files f;
  f.Make("", &memBytes);
  EXPECT_EQ(MemoCountOf(f.mem), 3);
  EXPECT_EQ(MemoCountOf(-1), 0);
  int dirFd = ::open(f.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(MemoCountOf(dirFd), 0);
  ::close(dirFd);
}

TEST(ConvertLog, WriteErrorIs101AndKeepsWhatWasWritten) {
  std::vector<QsoRecord> rs(5, Contact(1200, "JA1ZZZ", "KN"));
  Files f;
  f.Make(LogBytes(rs), nullptr);
  ::close(f.txt);
  // Every write to /dev/full fails with ENOSPC. Five lines stay far below the chunk size, so it is
  // the final write after the loop that fails.
  f.txt = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(f.txt, 0);
  ConvertFailure fail;
  EXPECT_EQ(ConvertLog(f.bin, -1, 0, f.txt, "KN", nullptr, nullptr, fail), 101);
  EXPECT_EQ(fail.number, 101);
  EXPECT_EQ(fail.err, ENOSPC);
  EXPECT_EQ(fail.file, ConvertFile::Txt);
}

TEST(ConvertLog, FailingWriteAfterAFullChunkLeavesTheChunk) {
  // A pipe whose reader is gone fails every write; one that takes 64 KiB and
  // then closes leaves exactly the first chunk behind.
  std::vector<QsoRecord> rs(3000, Contact(1200, "JA1ZZZ", "KN"));
  Files f;
  f.Make(LogBytes(rs), nullptr);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    // Stops once 64 KiB have arrived; closing the read end then makes the converter's next write
    // fail.
    while (got.size() < 64 * 1024 && (n = ::read(p[0], buf, sizeof buf)) > 0)
      got.append(buf, std::size_t(n));
    ::close(p[0]);
  });
  ConvertFailure fail;
  // By default SIGPIPE would kill the test process before write could return EPIPE.
  signal(SIGPIPE, SIG_IGN);
  int rc = ConvertLog(f.bin, -1, 0, p[1], "KN", nullptr, nullptr, fail);
  ::close(p[1]);
  reader.join();
  EXPECT_EQ(rc, 101);
  EXPECT_EQ(fail.err, EPIPE);
  const std::string full = Expected(rs, {}, "KN");
  ASSERT_GE(got.size(), 64u * 1024);
  // The last read may carry got past 64 KiB, so the comparison takes as many bytes as arrived.
  EXPECT_EQ(got, full.substr(0, got.size()));
}

TEST(ConvertLog, ReadErrorsNameTheirFile) {
  Files f;
  f.Make("", nullptr);
  // A directory opens for reading, but read on it fails, which gives a read error without a
  // damaged file.
  int dirFd = ::open(f.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ConvertFailure fail;
  EXPECT_EQ(ConvertLog(dirFd, -1, 0, f.txt, "KN", nullptr, nullptr, fail), 5);  // EISDIR
  EXPECT_EQ(fail.file, ConvertFile::Bin);
  ::close(dirFd);

  // A memo file that holds fewer records than the count taken at the start.
  std::vector<QsoRecord> rs = {Contact(1, "A", "SY", 2)};
  std::string memBytes = MemoBytes({"only"});
  Files g;
  g.Make(LogBytes(rs), &memBytes);
  // The record asks for memo 2, which the count of 2 allows, but index 1 lies past the single memo
  // stored. The error returns while the header is still in the memory buffer.
  EXPECT_EQ(ConvertLog(g.bin, g.mem, 2, g.txt, "KN", nullptr, nullptr, fail), 100);
  EXPECT_EQ(fail.file, ConvertFile::Mem);
  EXPECT_EQ(g.Txt(), "");  // nothing had been written yet
}

}  // namespace
