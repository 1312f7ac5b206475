// The dupe rule over a stream of contacts and the station order of
// contacts from several positions.
#include "record/dupes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QsoRecord Rec(const char* call, const char* rcvd, int band, int mode = 1, int time = 1200) {
  QsoRecord r = BlankRecord();
  SetCall(r, call);
  SetRcvd(r, rcvd);
  r.month = 6;
  r.day = 15;
  r.time = static_cast<int16_t>(time);
  r.band = static_cast<uint8_t>(band);
  r.mode = static_cast<uint8_t>(mode);
  return r;
}

TEST(DupeSieveTest, TheFirstOfAStationOnABandCountsEveryLaterOneIsADupe) {
  const struct {
    QsoRecord r;
    bool dupe;
  } log[] = {
      {Rec("JA3DUP", "OS", 2), false},     {Rec("JA3DUP", "OS", 3), false},  // another band
      {Rec("JA3DUP", "OS", 3, 0), true},    // another mode, same band
      {Rec("JA3DUP/3", "OS", 2), true},     // a portable suffix: the same station
      {Rec("KH6/JA3DUP", "NA", 2), false},  // a prefix: another station
      {Rec("JA1BAD", "ZZ", 2), false},      // scores nothing: no dupe, remembers nothing
      {Rec("JA1BAD", "TK", 2), false},      // so the valid one counts
      {Rec("JA1BAD", "TK", 2), true},       //
      {Rec("JA1FAR", "TK", 14), false},     // a band beyond the tables
      {Rec("JA1FAR", "TK", 14), false},     //
      {Rec("JA1ODD", "TK", 2, 7), false},   // a mode beyond the table
      {Rec("JA1ODD", "TK", 2, 7), false},   //
      {Rec("JA1ONE", "TKY", 2), false},     // a code and another letter
      {Rec("JA1ONE", "TKY", 2), false},     //
  };
  DupeSieve sieve;
  for (std::size_t i = 0; i < std::size(log); ++i)
    EXPECT_EQ(sieve.IsDupe(log[i].r), log[i].dupe) << i;
  sieve.Clear();
  EXPECT_FALSE(sieve.IsDupe(log[0].r));
  EXPECT_TRUE(sieve.IsDupe(log[0].r));
}

TEST(DupeSieveTest, ThousandsOfStationsGrowTheTableAndKeepEveryOne) {
  DupeSieve sieve;
  char call[16];
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 5000; ++i) {
      std::snprintf(call, sizeof call, "JA%d", i);
      ASSERT_EQ(sieve.IsDupe(Rec(call, "TK", i % 12)), pass == 1) << i;
    }
}

TEST(StationOrderTest, EarlierByDateAndTimeThenByPositionName) {
  QsoRecord a = Rec("JA1AAA", "TK", 2, 1, 1200), b = Rec("JA1AAA", "TK", 2, 1, 1159);
  EXPECT_TRUE(StationOrderBefore(b, "RUN2", a, "RUN1"));
  EXPECT_FALSE(StationOrderBefore(a, "RUN1", b, "RUN2"));
  b.time = 1200;
  EXPECT_TRUE(StationOrderBefore(a, "MULT1", b, "RUN1"));
  EXPECT_FALSE(StationOrderBefore(b, "RUN1", a, "MULT1"));
  // The same minute at one position: neither is before, their log order stays.
  EXPECT_FALSE(StationOrderBefore(a, "RUN1", b, "RUN1"));
  EXPECT_FALSE(StationOrderBefore(b, "RUN1", a, "RUN1"));
  // The day decides before the time.
  b.day = 16;
  b.time = 1;
  EXPECT_TRUE(StationOrderBefore(a, "RUN1", b, "AAA"));
  b.month = 5;
  b.day = 31;
  EXPECT_TRUE(StationOrderBefore(b, "RUN1", a, "AAA"));
}

}  // namespace
