#include "board/model.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "board/logfile.h"
#include "support/logfiles.h"

namespace {

using nlohmann::json;

QsoRecord On(int band, QsoRecord r) {
  return Qso(r).Band(band);
}

// 12:00 local time on 21 August of the year of now.
int64_t Noon21Aug() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_mon = 7;
  tm.tm_mday = 21;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

json Doc(const BoardModel& m, int64_t now) {
  return json::parse(m.Snapshot(now));
}

TEST(BoardModel, FiguresAreTheRulesOwn) {
  // (1 + 1 + 5) x 3 = 21: a multiplier counts once per band; the damaged
  // record (band 14) is kept and scores nothing.
  BoardModel m;
  m.ReplaceContacts("RUN1",
                    {On(2, Contact(1000, "JA1AAA", "TK")), On(3, Contact(1001, "JA1BBB", "TK")),
                     On(3, Contact(1002, "W1AW", "NA")), On(14, Contact(1003, "JA1CCC", "OS"))});
  EXPECT_EQ(m.TotalQsos(), 3u);
  EXPECT_EQ(m.TotalMultipliers(), 3u);
  EXPECT_EQ(m.CurrentScore(), 21u);
  json d = Doc(m, Noon21Aug());
  EXPECT_EQ(d["station"]["score"], 21);
  EXPECT_EQ(d["station"]["points"], 7);
  EXPECT_EQ(d["station"]["contacts"], 4);
  EXPECT_EQ(d["station"]["bands"][3]["qsos"], 2);
  EXPECT_EQ(d["station"]["bands"][3]["mults"], 2);
  EXPECT_EQ(d["station"]["bands"][3]["points"], 6);
  // The missing multipliers of the two bands worked, by call area.
  ASSERT_EQ(d["missing"].size(), 2u);
  EXPECT_EQ(d["missing"][0]["band"], "7");
  EXPECT_EQ(d["missing"][0]["left"], 70);
  EXPECT_EQ(d["missing"][1]["left"], 69);
  EXPECT_EQ(d["missing"][1]["groups"][3]["label"], "1");
  EXPECT_EQ(d["missing"][1]["groups"][3]["codes"][0], "OH");  // TK worked
  EXPECT_EQ(d["missing"][1]["groups"][10]["codes"][0], "AS");
  EXPECT_EQ(d["missing"][1]["groups"][10]["codes"].size(), 5u);  // NA worked
}

TEST(BoardModel, AppendsScoreAsAReloadDoes) {
  // The same log fed whole and fed in pieces: the same document, the new
  // multiplier marks on the first contact of each multiplier and band.
  const std::vector<QsoRecord> log = {
      On(2, Contact(2100, "JA1AAA", "TK")), On(2, Contact(2101, "JA1BBB", "TK")),
      On(3, Contact(2102, "JA1CCC", "TK")), On(3, Contact(2103, "W1AW", "NA")),
      On(3, Contact(2159, "JA1DDD", "OS")), On(5, Contact(2200, "JA1EEE", "XX"))};
  const int64_t now = Noon21Aug();
  std::string whole, pieces;
  {
    BoardModel m;
    m.ReplaceContacts("RUN1", log);
    whole = m.Snapshot(now);
  }
  {
    BoardModel m;
    m.ReplaceContacts("RUN1", {log.begin(), log.begin() + 2});
    m.AppendContacts("RUN1", {log.begin() + 2, log.begin() + 5});
    m.AppendContacts("RUN1", {log.begin() + 5, log.end()});
    pieces = m.Snapshot(now);
  }
  EXPECT_EQ(whole, pieces);
  json d = json::parse(whole);
  ASSERT_EQ(d["recent"].size(), 6u);
  std::vector<bool> marks;
  for (const json& r : d["recent"]) marks.push_back(r["newMulti"]);
  EXPECT_EQ(marks, (std::vector<bool>{false, true, true, true, false, true}));
  EXPECT_EQ(d["graph"]["hours"][0]["hour"], 21);
  EXPECT_EQ(d["graph"]["hours"][0]["count"], 5);
  EXPECT_EQ(d["graph"]["hours"][1]["count"], 1);
  EXPECT_EQ(d["graph"]["scale"], 2);
}

TEST(BoardModel, RecentContactsCarryTheirMemoAndPosition) {
  BoardModel m;
  std::vector<QsoRecord> log;
  for (int i = 0; i < 25; ++i)
    log.push_back(Contact(1000 + i, ("JA1A" + std::to_string(i)).c_str(), "TK", i == 24 ? 2 : 0));
  m.ReplaceContacts("MULT2", log);
  m.SetMemoLookup("MULT2",
                  [](uint16_t no) { return no == 2 ? std::string("\x8c\xf0\x90\x4d <b>") : ""; });
  json d = Doc(m, Noon21Aug());
  ASSERT_EQ(d["recent"].size(), 20u);
  EXPECT_EQ(d["recent"][0]["call"], "JA1A24");
  EXPECT_EQ(d["recent"][0]["memo"], "交信 <b>");
  EXPECT_EQ(d["recent"][0]["position"], "MULT2");
  EXPECT_EQ(d["recent"][0]["rst"], "599");
  EXPECT_EQ(d["recent"][19]["call"], "JA1A5");
  EXPECT_EQ(d["positions"][0]["qsos"], 25);
  EXPECT_EQ(d["positions"][0]["band"], "14");
  EXPECT_EQ(d["positions"][0]["mode"], "CW");
  EXPECT_EQ(d["positions"][0]["last"]["call"], "JA1A24");
  EXPECT_TRUE(d["positions"][0]["online"].is_null());
}

// A position's band and mode now, as it announced them, before those of
// its last contact; the last contact's again once they are not known.
TEST(BoardModel, BandAndModeNowBeforeTheLastContacts) {
  BoardModel m;
  m.ReplaceContacts("RUN1", {Contact(1000, "JA1AAA", "TK")});
  m.SetOnline("MULT2", 1);
  m.SetNow("MULT2", 2, 0);
  m.SetNow("RUN1", 4, 0);
  json d = Doc(m, Noon21Aug());
  ASSERT_EQ(d["positions"].size(), 2u);
  EXPECT_EQ(d["positions"][0]["band"], "21");
  EXPECT_EQ(d["positions"][0]["mode"], "SSB");
  EXPECT_EQ(d["positions"][0]["last"]["call"], "JA1AAA");
  EXPECT_EQ(d["positions"][1]["name"], "MULT2");
  EXPECT_EQ(d["positions"][1]["band"], "7");
  EXPECT_EQ(d["positions"][1]["online"], true);
  EXPECT_EQ(d["positions"][1]["qsos"], 0);
  m.SetNow("RUN1", -1, -1);
  d = Doc(m, Noon21Aug());
  EXPECT_EQ(d["positions"][0]["band"], "14");
  EXPECT_EQ(d["positions"][0]["mode"], "CW");
}

TEST(BoardModel, SeveralPositionsMergeInTimeOrder) {
  BoardModel m;
  m.ReplaceContacts("RUN1", {Contact(1000, "JA1AAA", "TK"), Contact(1010, "JA1CCC", "TK")});
  m.ReplaceContacts("MULT1", {Contact(1005, "JA1BBB", "TK")});
  json d = Doc(m, Noon21Aug());
  std::vector<std::string> calls;
  for (const json& r : d["recent"]) calls.push_back(r["call"]);
  EXPECT_EQ(calls, (std::vector<std::string>{"JA1CCC", "JA1BBB", "JA1AAA"}));
  // The station's first TK on 14 MHz is RUN1's.
  EXPECT_TRUE(d["recent"][2]["newMulti"]);
  EXPECT_FALSE(d["recent"][1]["newMulti"]);
  // A contact of MULT1 older than the station's last goes into its place.
  m.AppendContacts("MULT1", {Contact(1007, "JA1DDD", "OS")});
  d = Doc(m, Noon21Aug());
  EXPECT_EQ(d["recent"][1]["call"], "JA1DDD");
  EXPECT_EQ(d["recent"][0]["call"], "JA1CCC");
  EXPECT_EQ(d["positions"][1]["qsos"], 2);
  EXPECT_EQ(m.TotalMultipliers(), 2u);
}

TEST(BoardModel, DupesStayAndCountNothing) {
  // One log: the later contact of a station on its band (an edit made it);
  // fed whole or appended, the same figures.
  const std::vector<QsoRecord> log = {Contact(1000, "JA1AAA", "TK"), Contact(1001, "JA1BBB", "OS"),
                                      Contact(1002, "JA1AAA/1", "TK")};
  std::string whole;
  {
    BoardModel m;
    m.ReplaceContacts("RUN1", log);
    whole = m.Snapshot(Noon21Aug());
    EXPECT_EQ(m.TotalQsos(), 2u);
    EXPECT_EQ(m.CurrentScore(), 4u);
  }
  {
    BoardModel m;
    m.ReplaceContacts("RUN1", {log[0], log[1]});
    m.AppendContacts("RUN1", {log[2]});
    EXPECT_EQ(m.Snapshot(Noon21Aug()), whole);
  }
  json d = json::parse(whole);
  EXPECT_EQ(d["station"]["dupes"], 1);
  EXPECT_EQ(d["station"]["contacts"], 3);
  EXPECT_TRUE(d["recent"][0]["dupe"]);
  EXPECT_EQ(d["recent"][0]["points"], 0);
  EXPECT_FALSE(d["recent"][0]["newMulti"]);
  EXPECT_FALSE(d["recent"][2]["dupe"]);

  // Two positions, the same station on one band in the same minute: the
  // position first by name keeps it, whichever came in first.
  BoardModel m;
  m.ReplaceContacts("RUN1", {Contact(1005, "JA1CCC", "KN")});
  m.ReplaceContacts("MULT1", {});
  m.AppendContacts("MULT1", {Contact(1005, "JA1CCC", "KN")});
  d = Doc(m, Noon21Aug());
  EXPECT_EQ(d["station"]["dupes"], 1);
  EXPECT_EQ(d["recent"][0]["position"], "RUN1");
  EXPECT_TRUE(d["recent"][0]["dupe"]);
  EXPECT_EQ(d["recent"][1]["position"], "MULT1");
  EXPECT_FALSE(d["recent"][1]["dupe"]);
}

TEST(BoardRates, OverTheLastContactsAndTheLastHour) {
  const int64_t t0 = 1'000'000'000;
  struct Case {
    std::vector<int64_t> stamps;
    int64_t now;
    double last10, last100;
    long last60;
  } cases[] = {
      {{}, t0, 0, 0, 0},
      {std::vector<int64_t>(9, t0), t0, 0, 0, 9},        // fewer than 10
      {std::vector<int64_t>(10, t0), t0, 600.0, 0, 10},  // one minute: counted as a minute
      {[&] {
         std::vector<int64_t> v;
         for (int i = 0; i < 10; ++i) v.push_back(t0 + 60 * i);
         return v;
       }(),
       t0 + 540, 66.7, 0, 10},  // 10 over 9 minutes
      {[&] {
         std::vector<int64_t> v;
         for (int i = 0; i < 100; ++i) v.push_back(t0 + 120 * i);
         return v;
       }(),
       t0 + 120 * 99, 33.3, 30.3, 30},  // one every two minutes
      {{-1, t0, t0, t0, t0, t0, t0, t0, t0, t0},
       t0 + 3600,
       0,
       0,
       0},  // a stamp unknown; an hour on
  };
  for (const Case& c : cases) {
    BoardRates r = RatesOf(c.stamps, c.now);
    EXPECT_DOUBLE_EQ(r.last10, c.last10) << c.stamps.size();
    EXPECT_DOUBLE_EQ(r.last100, c.last100) << c.stamps.size();
    EXPECT_EQ(r.last60, c.last60) << c.stamps.size();
  }
}

TEST(BoardStamps, DatesInTheYearNearestBeforeNow) {
  const int64_t now = Noon21Aug();
  QsoRecord r = Contact(1130, "JA1AAA", "TK");
  EXPECT_EQ(ContactStamp(r, now), now - 30 * 60);
  r.time = 2400;  // midnight at the end of the day
  EXPECT_EQ(ContactStamp(r, now + 86400), ContactStamp(Contact(0, "X", "TK"), now + 86400) + 86400);
  r = Contact(1200, "JA1AAA", "TK");
  r.month = 12;  // December is the December before
  int64_t dec = ContactStamp(r, now);
  EXPECT_LT(dec, now);
  EXPECT_GT(dec, now - 366LL * 86400);
  for (auto [month, day, time] :
       {std::tuple{0, 1, 1000}, {13, 1, 1000}, {8, 0, 1000}, {8, 21, 1260}, {8, 21, -5}}) {
    r = Contact(time, "JA1AAA", "TK");
    r.month = static_cast<uint8_t>(month);
    r.day = static_cast<uint8_t>(day);
    EXPECT_EQ(ContactStamp(r, now), -1) << month << " " << day << " " << time;
  }
}

TEST(BoardText, ShiftJisAndControlBytesAsCharacters) {
  EXPECT_EQ(PageText("JA1<b>\"'&"), "JA1<b>\"'&");
  EXPECT_EQ(PageText(std::string("A\x01\x1b\x7f", 4)), "A\u2401\u241b\u2421");
  EXPECT_EQ(PageText(std::string("\0Z", 2)), "\u2400Z");
  EXPECT_EQ(PageText("\x8c\xf0\x90\x4d"), "交信");
  // A lone lead byte is no character: the replacement character, no raw byte.
  EXPECT_EQ(PageText("A\x82"), "A\uFFFD");
}

TEST(BoardLocks, AFlockOnTheFileIsSeen) {
  TempDir d;
  ASSERT_TRUE(WriteFileBytes(d / "x.bin", ""));
  struct stat st;
  ASSERT_EQ(::stat((d / "x.bin").c_str(), &st), 0);
  EXPECT_EQ(FileLockedByAnyone(st.st_dev, st.st_ino), 0);
  int fd = ::open((d / "x.bin").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(FileLockedByAnyone(st.st_dev, st.st_ino), 1);
  ::close(fd);
  EXPECT_EQ(FileLockedByAnyone(st.st_dev, st.st_ino), 0);
}

TEST(BoardMemo, ReadByNumberAndNothingBeyondTheFile) {
  TempDir d;
  ASSERT_TRUE(WriteFileBytes(d / "x.mem", MemoBytes({"first", "second"})));
  EXPECT_EQ(ReadMemoText(d / "x.mem", 0), "");
  EXPECT_EQ(ReadMemoText(d / "x.mem", 1), "first");
  EXPECT_EQ(ReadMemoText(d / "x.mem", 2), "second");
  EXPECT_EQ(ReadMemoText(d / "x.mem", 3), "");
  EXPECT_EQ(ReadMemoText(d / "none.mem", 1), "");
}

}  // namespace
