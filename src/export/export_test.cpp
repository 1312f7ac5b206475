// The export run over real files: both passes, the New Year step, damaged
// and cut records counted and never written, memos beyond the memo file, the
// categories taken from the contacts, and write and read errors.
#include "export/export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "record/logstream.h"
#include "support/logfiles.h"

namespace {

// Runs ExportLog on small logs written to a temporary directory, then checks the counts, the
// failure and the bytes of the output file. Make writes the log and memo bytes and opens the three
// descriptors, Job and At supply a ready job and records, and Out and QsoLines take the result
// apart. Make must come before the export, and it replaces the descriptors without closing earlier
// ones, so a further run takes a fresh Files. The destructor body closes the descriptors before
// the directory member is destroyed.
struct Files {
  TempDir dir;
  int bin = -1, mem = -1, out = -1;
  ~Files() {
    for (int fd : {bin, mem, out})
      if (fd >= 0) ::close(fd);
  }
  // The ASSERT macros return from Make only, so after a failed write the test itself goes on with
  // descriptors of -1. Without memBytes the memo file still exists, empty, and mem is a valid
  // descriptor.
  void Make(const std::string& binBytes, const std::string& memBytes = "") {
    ASSERT_TRUE(WriteFileBytes(dir / "L.BIN", binBytes));
    ASSERT_TRUE(WriteFileBytes(dir / "L.MEM", memBytes));
    bin = ::open((dir / "L.BIN").c_str(), O_RDONLY);
    mem = ::open((dir / "L.MEM").c_str(), O_RDONLY);
    out = ::open((dir / "OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Reads by path, so neither the write-only mode nor the offset of the out descriptor matters.
  std::string Out() const { return ReadFileBytes(dir / "OUT"); }
};

// The fixed year keeps the log's file time out of the result, and the +0900 offset puts the
// exported times nine hours before the logged ones. Categories and claimed score stay unset, so a
// Cabrillo run fills them from its survey pass.
ExportJob Job(ExportFormat f) {
  ExportJob job;
  job.format = f;
  job.station = Station{"JA1ZZZ", "KN"};
  job.header.contest = "MWT";
  job.header.callsign = "JA1ZZZ";
  job.zone = Zone{ZoneRule::Offset, 9 * 60};
  job.year = 2026;
  job.logName = "L.BIN";
  return job;
}

// Takes no year, because the export has to derive it from the job and the order of the months.
QsoRecord At(int month, int day, int time, const char* call, uint16_t memoNo = 0) {
  return Qso(Contact(time, call, "SY", memoNo)).Date(month, day);
}

std::vector<std::string> QsoLines(const std::string& text) {
  std::vector<std::string> lines;
  // Stepping five characters past the tag just found keeps the next search from finding it again.
  for (std::size_t at = 0; (at = text.find("QSO: ", at)) != std::string::npos; at += 5)
    lines.push_back(text.substr(at, text.find("\r\n", at) - at));
  return lines;
}

// The year steps on the logged dates, before the shift to UTC. Midnight on 1 January first becomes
// 2027 and then goes back nine hours to 2026-12-31 1500; only the 09:00 contact reaches 2027 in
// UTC.
TEST(ExportLog, CabrilloAcrossNewYearWithTheUtcShift) {
  Files f;
  f.Make(LogBytes({At(12, 31, 2359, "JA1AAA"), At(1, 1, 0, "JA1BBB"), At(1, 1, 900, "JA1CCC"),
                   At(1, 2, 1200, "JA1DDD")}));
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Cabrillo), f.bin, f.mem, 0, f.out, c, fail));
  EXPECT_EQ(c.written, 4);
  EXPECT_EQ(c.leftOut, 0);
  const std::string out = f.Out();
  // Searching backwards from position 0 can match only at the very start, so this checks the first
  // line of the file.
  EXPECT_EQ(out.rfind("START-OF-LOG: 3.0\r\n", 0), 0u);
  EXPECT_NE(out.find("\r\nCATEGORY-BAND: 20M\r\nCATEGORY-MODE: CW\r\nCATEGORY-POWER: LOW\r\n"),
            std::string::npos);
  const std::vector<std::string> lines = QsoLines(out);
  ASSERT_EQ(lines.size(), 4u);
  // The date starts at column 14 of a QSO line; 15 characters cover the date, a space and the
  // four-digit time.
  EXPECT_EQ(lines[0].substr(14, 15), "2026-12-31 1459");
  EXPECT_EQ(lines[1].substr(14, 15), "2026-12-31 1500");
  EXPECT_EQ(lines[2].substr(14, 15), "2027-01-01 0000");
  EXPECT_EQ(lines[3].substr(14, 15), "2027-01-02 0300");
  EXPECT_EQ(out.substr(out.size() - 13), "END-OF-LOG:\r\n");

  // As logged, for committees that ask for local time.
  Files g;
  g.Make(LogBytes({At(12, 31, 2359, "JA1AAA"), At(1, 1, 0, "JA1BBB")}));
  ExportJob job = Job(ExportFormat::Cabrillo);
  job.zone = Zone{ZoneRule::AsLogged, 0};
  ASSERT_TRUE(ExportLog(job, g.bin, g.mem, 0, g.out, c, fail));
  const std::vector<std::string> local = QsoLines(g.Out());
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].substr(14, 15), "2026-12-31 2359");
  EXPECT_EQ(local[1].substr(14, 15), "2027-01-01 0000");
}

TEST(ExportLog, YearFromTheFileTimeWhenNotGiven) {
  Files f;
  f.Make(LogBytes({At(12, 30, 1000, "JA1AAA"), At(1, 3, 1000, "JA1BBB")}));
  ExportJob job = Job(ExportFormat::Adif);
  // Zero makes Place ask FirstContactYear at the first record that can be exported.
  job.year = 0;
  job.zone = Zone{ZoneRule::AsLogged, 0};
  // 30 December 2027 would lie after this file time, so the first contact falls in 2026, and the
  // wrap from month 12 to 1 then gives 2027 for the second.
  job.logTime = std::time_t(1798761600 + 3 * 86400 + 12 * 3600);  // 2027-01-04 12:00 UTC
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(job, f.bin, f.mem, 0, f.out, c, fail));
  const std::string out = f.Out();
  EXPECT_NE(out.find("<QSO_DATE:8>20261230 "), std::string::npos) << out;
  EXPECT_NE(out.find("<QSO_DATE:8>20270103 "), std::string::npos) << out;
}

TEST(ExportLog, YearFromTheFileTimeInTheGivenOffset) {
  // Logged at 09:00 JST on 15 June 2027, the file written then (00:00 UTC);
  // exported on a UTC machine with --utc-offset +0900.
  const char* tz = std::getenv("TZ");
  // The text is copied because setenv may overwrite what getenv returned; afterwards the pointer
  // tells only whether TZ was set at all.
  const std::string savedTz = tz ? tz : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // Cabrillo works the year out afresh in both of its passes, ADIF in its single one. 09:00 at
  // +0900 is exactly the file's time and so not in the future, which keeps 2027. Read as 09:00 UTC
  // it would lie nine hours ahead, and the year would come out as 2026.
  for (ExportFormat format : {ExportFormat::Cabrillo, ExportFormat::Adif}) {
    Files f;
    f.Make(LogBytes({At(6, 15, 900, "JA1AAA")}));
    ExportJob job = Job(format);
    job.year = 0;
    job.logTime = std::time_t(1813017600);  // 2027-06-15 00:00 UTC
    ExportCounts c;
    ExportFailure fail;
    ASSERT_TRUE(ExportLog(job, f.bin, f.mem, 0, f.out, c, fail));
    const std::string out = f.Out();
    const char* date = format == ExportFormat::Adif ? "<QSO_DATE:8>20270615 " : " 2027-06-15 0000 ";
    EXPECT_NE(out.find(date), std::string::npos) << out;
  }
  if (tz)
    ::setenv("TZ", savedTz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// Each of the four damaged records fails for its own reason. 29 February passes the first test,
// which assumes a leap year, and fails only once the year is known; 2026 and 2027 both have 28
// days in that month.
TEST(ExportLog, DamagedAndCutRecordsAreCountedNotWritten) {
  std::vector<QsoRecord> rs = {At(8, 21, 1200, "JA1AAA"), At(8, 21, 1201, "JA1BBB"),
                               At(8, 21, 1202, "JA1CCC"), At(8, 21, 1203, "JA1DDD"),
                               At(2, 29, 1204, "JA1EEE"), At(8, 21, 1205, "JA1FFF")};
  rs[1].band = 12;
  rs[2].mode = 7;
  rs[3].time = -100;
  // A wrap caused by a damaged record must not step the year: JA1FFF stays
  // in 2026.
  Files f;
  // The 20 extra bytes are less than one 32-byte record, so they show up in partialBytes and not
  // in leftOut.
  f.Make(LogBytes(rs) + std::string(20, '\x01'));
  ExportJob job = Job(ExportFormat::Adif);
  job.zone = Zone{ZoneRule::AsLogged, 0};
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(job, f.bin, f.mem, 0, f.out, c, fail));
  EXPECT_EQ(c.written, 2);
  EXPECT_EQ(c.leftOut, 4);
  EXPECT_EQ(c.damaged[int(Damage::Band)], 1);
  EXPECT_EQ(c.damaged[int(Damage::Mode)], 1);
  EXPECT_EQ(c.damaged[int(Damage::Time)], 1);
  EXPECT_EQ(c.damaged[int(Damage::Date)], 1);  // 29 February 2026
  EXPECT_EQ(c.partialBytes, 20u);
  const std::string out = f.Out();
  for (const char* gone : {"JA1BBB", "JA1CCC", "JA1DDD", "JA1EEE"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  EXPECT_NE(out.find("<CALL:6>JA1FFF <QSO_DATE:8>20260821 "), std::string::npos) << out;
}

// Memo numbers count from 1 and 0 means none. Number 2 fetches the second memo, while 3 is beyond
// the two in the file: that contact is still written, without notes, and counted in memosBeyond.
TEST(ExportLog, MemosByNumberAndNumbersBeyondTheFile) {
  Files f;
  f.Make(LogBytes({At(8, 21, 1200, "JA1AAA", 2), At(8, 21, 1201, "JA1BBB", 3),
                   At(8, 21, 1202, "JA1CCC", 0)}),
         MemoBytes({"old text", "\x93\x8c\x8b\x9e\x07 new"}));
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Adif), f.bin, f.mem, MemoCountOf(f.mem), f.out, c, fail));
  EXPECT_EQ(c.written, 3);
  EXPECT_EQ(c.memosBeyond, 1);
  const std::string out = f.Out();
  // The four bytes beyond ASCII come out as two question marks and the control byte leaves no
  // trace, which makes the length 6.
  EXPECT_NE(out.find("<NOTES:6>?? new <EOR>"), std::string::npos) << out;
  EXPECT_EQ(c.memosNotAscii, 1);
  // Memos are fetched by the number in a record, so one that no contact refers to never reaches
  // the output.
  EXPECT_EQ(out.find("old text"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5);  // two header lines, three records
}

// The fixed seed makes a failure repeatable. The bytes form 5000 records of 32 and a rest of 17,
// and every record must end up either written or left out.
TEST(ExportLog, RandomBytesGiveWholeLinesOnly) {
  std::mt19937 rng(42);
  std::string bytes(32 * 5000 + 17, '\0');
  for (char& b : bytes) b = char(rng());
  for (ExportFormat fmt : {ExportFormat::Cabrillo, ExportFormat::Adif}) {
    Files f;
    f.Make(bytes, std::string(3000, '\x8f'));
    ExportCounts c;
    ExportFailure fail;
    ASSERT_TRUE(ExportLog(Job(fmt), f.bin, f.mem, MemoCountOf(f.mem), f.out, c, fail));
    EXPECT_EQ(c.written + c.leftOut, 5000);
    EXPECT_EQ(c.partialBytes, 17u);
    const std::string out = f.Out();
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::string line = out.substr(at, end - at);
      // The cast matters where char is signed: a byte above 0x7F would otherwise compare as
      // negative and fail as a control character.
      for (char ch : line) ASSERT_TRUE(uint8_t(ch) >= 0x20 && ch != 0x7F) << line;
      ++lines;
    }
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    // Header lines are counted too, hence at least and not equal.
    EXPECT_GE(lines, std::size_t(c.written));
  }
}

// Two bands give ALL, and a phone contact beside a CW one gives MIXED. The power category follows
// the highest power in the log, here the 200 W of the second record.
TEST(ExportLog, CategoriesFromTheContactsUnlessGiven) {
  std::vector<QsoRecord> rs = {At(8, 21, 1200, "JA1AAA"), At(8, 21, 1201, "JA1BBB")};
  rs[1].band = 9;
  rs[1].mode = 0;
  rs[1].power = 8;  // 200 W
  Files f;
  f.Make(LogBytes(rs));
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Cabrillo), f.bin, f.mem, 0, f.out, c, fail));
  EXPECT_NE(f.Out().find("CATEGORY-BAND: ALL\r\nCATEGORY-MODE: MIXED\r\nCATEGORY-POWER: HIGH\r\n"),
            std::string::npos);
  Files g;
  g.Make(LogBytes(rs));
  ExportJob job = Job(ExportFormat::Cabrillo);
  // Given values stand even where the contacts disagree; the mode, left empty, is still taken from
  // them.
  job.header.categoryBand = "20M";
  job.header.categoryPower = "QRP";
  ASSERT_TRUE(ExportLog(job, g.bin, g.mem, 0, g.out, c, fail));
  EXPECT_NE(g.Out().find("CATEGORY-BAND: 20M\r\nCATEGORY-MODE: MIXED\r\nCATEGORY-POWER: QRP\r\n"),
            std::string::npos);
  // An empty log states no category it cannot know.
  Files e;
  // FillCategories returns early when there are no contacts; without that, an empty log would
  // claim ALL and MIXED.
  e.Make("");
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Cabrillo), e.bin, e.mem, 0, e.out, c, fail));
  EXPECT_EQ(e.Out().find("CATEGORY"), std::string::npos);
  EXPECT_EQ(c.written, 0);
}

TEST(ExportLog, WriteAndReadErrorsNameTheirFile) {
  Files f;
  f.Make(LogBytes({At(8, 21, 1200, "JA1AAA")}));
  ::close(f.out);
  // Opening /dev/full succeeds and writing to it fails with ENOSPC. One record stays far below the
  // chunk size, so the error comes from the last write of the run.
  f.out = ::open("/dev/full", O_WRONLY);
  ExportCounts c;
  ExportFailure fail;
  EXPECT_FALSE(ExportLog(Job(ExportFormat::Adif), f.bin, f.mem, 0, f.out, c, fail));
  EXPECT_EQ(fail.file, ExportFile::Out);
  EXPECT_EQ(fail.err, ENOSPC);

  Files g;
  g.Make("");
  // A directory can be opened for reading, but read fails on it with EISDIR. The Cabrillo survey
  // meets this first, before the header is built.
  int dirFd = ::open(g.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(ExportLog(Job(ExportFormat::Cabrillo), dirFd, g.mem, 0, g.out, c, fail));
  EXPECT_EQ(fail.file, ExportFile::Bin);
  EXPECT_EQ(fail.err, EISDIR);
  ::close(dirFd);

  // A memo file that holds fewer records than the count taken at the start.
  Files h;
  h.Make(LogBytes({At(8, 21, 1200, "JA1AAA", 2)}), MemoBytes({"only"}));
  // With a count of 2, memo number 2 passes the range check and the read itself fails. With the
  // true count of 1 it would only have been counted in memosBeyond.
  EXPECT_FALSE(ExportLog(Job(ExportFormat::Adif), h.bin, h.mem, 2, h.out, c, fail));
  EXPECT_EQ(fail.file, ExportFile::Mem);
}

TEST(ExportLog, StationLogCarriesEachContactsPosition) {
  // Line k of the positions file is record k's position, damaged records
  // included; the transmitter id is the position's place among the names.
  std::vector<QsoRecord> rs = {At(8, 21, 1200, "JA1AAA"), At(8, 21, 1201, "JA1BBB"),
                               At(8, 21, 1202, "JA1CCC"), At(8, 21, 1203, "JA1DDD")};
  rs[1].band = 99;  // left out, its line passed over with it
  const std::string pos = "RUN1\r\nMULT2\nMULT2\nRUN1\n";
  // The text comes back through a reference because ASSERT macros need a function that returns
  // void.
  auto run = [&](ExportFormat format, bool ids, std::string& text) {
    Files f;
    f.Make(LogBytes(rs));
    ASSERT_TRUE(WriteFileBytes(f.dir / "L.pos", pos));
    ExportJob job = Job(format);
    job.posFd = ::open((f.dir / "L.pos").c_str(), O_RDONLY);
    // Must be sorted, since ExportLog finds a name by binary search. MULT2 gets id 0 and RUN1 id
    // 1, so the three contacts written carry 1, 0 and 1.
    job.positions = {"MULT2", "RUN1"};
    job.transmitterIds = ids;
    ExportCounts c;
    ExportFailure fail;
    ASSERT_TRUE(ExportLog(job, f.bin, f.mem, 0, f.out, c, fail));
    ::close(job.posFd);
    EXPECT_EQ(c.written, 3);
    text = f.Out();
  };
  std::string cab, plain, adi, adx;
  run(ExportFormat::Cabrillo, true, cab);
  const std::vector<std::string> lines = QsoLines(cab);
  ASSERT_EQ(lines.size(), 3u);
  // With ids the line is 81 characters long and the id ends in the last column; without them it
  // stops after the received exchange.
  for (const std::string& l : lines) ASSERT_EQ(l.size(), 81u) << l;
  EXPECT_EQ(lines[0].substr(73, 8), "SY     1");
  EXPECT_EQ(lines[1].substr(79), " 0");
  EXPECT_EQ(lines[2].substr(79), " 1");
  run(ExportFormat::Cabrillo, false, plain);
  for (const std::string& l : QsoLines(plain)) EXPECT_EQ(l.substr(l.size() - 3), " SY") << l;

  run(ExportFormat::Adif, false, adi);
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = adi.find("<APP_TAVO_POSITION:", at)) != std::string::npos; ++at)
    names.push_back(adi.substr(at, adi.find(' ', at) - at));
  EXPECT_EQ(names,
            (std::vector<std::string>{"<APP_TAVO_POSITION:4>RUN1", "<APP_TAVO_POSITION:5>MULT2",
                                      "<APP_TAVO_POSITION:4>RUN1"}));
  run(ExportFormat::Adx, false, adx);
  EXPECT_NE(adx.find("<APP PROGRAMID=\"tavo\" FIELDNAME=\"POSITION\" TYPE=\"S\">MULT2</APP>"),
            std::string::npos)
      << adx;

  // A log without positions has neither field nor column.
  Files g;
  // With posFd at -1 the reader counts as ended from the start and gives an empty position for
  // each record.
  g.Make(LogBytes(rs));
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Adif), g.bin, g.mem, 0, g.out, c, fail));
  EXPECT_EQ(g.Out().find("APP_"), std::string::npos);
}

TEST(ExportLog, PositionReaderLinesAndEnd) {
  TempDir dir;
  const std::string longName(5000, 'A');
  // The long name is larger than the reader's 4096-byte buffer, so its line spans a refill. The
  // part beyond 64 characters is skipped up to the newline, which keeps the next line in step with
  // its record.
  ASSERT_TRUE(WriteFileBytes(dir / "P", "RUN1\r\n\n" + longName + "\nlast"));
  int fd = ::open((dir / "P").c_str(), O_RDONLY);
  PositionReader rd;
  rd.Start(fd);
  EXPECT_EQ(rd.Next(), "RUN1");
  EXPECT_EQ(rd.Next(), "");
  // An empty line and the end of the file both give an empty string; only the ended flag tells
  // them apart.
  EXPECT_FALSE(rd.ended);
  EXPECT_EQ(rd.Next(), std::string(64, 'A'));  // held short, never grown
  EXPECT_EQ(rd.Next(), "last");
  EXPECT_EQ(rd.Next(), "");
  EXPECT_TRUE(rd.ended);
  rd.Start(fd);  // again from the start, for the second pass
  EXPECT_EQ(rd.Next(), "RUN1");
  ::close(fd);
  for (const char* ok : {"RUN1", "m2", "ABCDEFGH"}) EXPECT_TRUE(IsPositionName(ok)) << ok;
  for (const char* bad : {"", "ABCDEFGHI", "RUN 1", "R-1", "\x1b[2J"})
    EXPECT_FALSE(IsPositionName(bad)) << bad;
}

}  // namespace

// On band 3 the two SY contacts give 2 points and NA gives 5, and SY on band 4 gives 1 more: 8
// points. SY and NA on band 3 and SY on band 4 are 3 multipliers, so the score is 24. If the dupe
// counted, it would be 9 times 4, or 36.
TEST(ExportLog, ClaimedScoreIsTheLogsOwn) {
  // Points 1 a Japanese area and 5 a continent, multipliers once a band;
  // a record with an exchange beyond the table or a band beyond the bands
  // scores nothing, as in the logger, and so does a dupe (a station again
  // on a band, here with another exchange that would be a new multiplier).
  auto On = [](int band, const char* call, const char* rcvd) {
    QsoRecord r = At(8, 21, 1200, call);
    r.band = uint8_t(band);
    SetRcvd(r, rcvd);
    return r;
  };
  Files f;
  f.Make(LogBytes({On(3, "JA1AAA", "SY"), On(3, "JA1AAB", "SY"), On(3, "W1AW", "NA"),
                   On(4, "JA1AAC", "SY"), On(3, "JA1AAD", "ZZ"), On(12, "JA1AAE", "SY"),
                   On(3, "JA1AAA", "TK")}));
  ExportCounts c;
  ExportFailure fail;
  ASSERT_TRUE(ExportLog(Job(ExportFormat::Cabrillo), f.bin, f.mem, 0, f.out, c, fail));
  EXPECT_NE(f.Out().find("\r\nCLAIMED-SCORE: 24\r\n"), std::string::npos) << f.Out();
  // A given score stands.
  Files g;
  g.Make(LogBytes({On(3, "JA1AAA", "SY")}));
  ExportJob job = Job(ExportFormat::Cabrillo);
  // Only a negative score means not given, so 0 must stay and not be replaced by the 1 this log
  // would score.
  job.header.claimedScore = 0;
  ASSERT_TRUE(ExportLog(job, g.bin, g.mem, 0, g.out, c, fail));
  EXPECT_NE(g.Out().find("\r\nCLAIMED-SCORE: 0\r\n"), std::string::npos) << g.Out();
}
