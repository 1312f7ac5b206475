// The contest screen's windows: places, texts and colours of the fixed
// windows, the log lines, the rates over the fake clock (midnight included),
// the multipliers window, the multiplier map and the partial check's kinds
// and paging.
#include "log/windows.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "keyer/cwwindow.h"
#include "keyer/engine.h"
#include "keyer/output.h"
#include "log/rules.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/contact.h"
#include "support/logger.h"

namespace {

uint8_t Ch(int x, int y) {
  return CellChar(x, y);
}
uint8_t At(int x, int y) {
  return CellAttr(x, y);
}
std::string Text(int x, int y, int n) {
  return CellText(x, y, n);
}

QsoRecord Contact(const char* call, const char* rcvd, int band, int time = 1200, int mode = 1) {
  return Qso().Call(call).Rcvd(rcvd).Band(band).Mode(mode).Rst(59).Time(time).Date(8, 20);
}

// Screens seen while a key was awaited, and the keys given then.
std::vector<std::string> seenPrompts;
std::vector<std::vector<std::string>> seenPages;
std::deque<uint16_t> answers;
void SnapshotAndAnswer() {
  seenPrompts.push_back(Text(43, 23, 24));
  std::vector<std::string> page;
  for (int y = 11; y <= 22; ++y) page.push_back(Text(43, y, 33));
  seenPages.push_back(page);
  uint16_t k = answers.empty() ? 0x1C0D : answers.front();
  if (!answers.empty()) answers.pop_front();
  ScriptKey(k);
}

class WindowsTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    ResetLogList(list);
    SetCwPort(PortKind::Lpt, 0x378);
    SetSpeed(30);  // as the keyer starts; every test alone in its process
    ScriptOnEmpty(SnapshotAndAnswer);
    seenPrompts.clear();
    seenPages.clear();
    answers.clear();
    UseClock(&FakeClock);
    FakeClockSet({2026, 8, 20, 12, 0, 0, 0});
  }
  void TearDown() override {
    ResetLogList(list);
    LoggerTest::TearDown();
  }
  void Log(const QsoRecord& r) {
    QsoRecord c = r;
    MarkMultiplier(c);
    ScoreContact(c);
    NoteAppendedNode(list, AppendNode(list, c));
  }
  LogList list;
};

TEST_F(WindowsTest, FixedWindowsStandAtTheirPlacesWithTheirTextsAndColours) {
  Windows.FrameColour = 3;
  DrawVersionLine();
  DrawLogWindow();
  DrawDataWindow();
  DrawRatesWindow();
  DrawCwWindow(Windows.FrameColour);
  QsoRecord e = Contact("", "", 2);
  ShowMultipliers(e);

  EXPECT_EQ(Text(25, 1, 21), "Tavo Version MWT 4.1v");
  EXPECT_EQ(At(25, 1), 14);
  // Log window: frame corners and the headings above their columns.
  EXPECT_EQ(Ch(1, 2), FrameChars.c[0]);
  EXPECT_EQ(Ch(32, 24), FrameChars.c[7]);
  EXPECT_EQ(Text(2, 2, 4), "time");
  EXPECT_EQ(Text(9, 2, 4), "call");
  EXPECT_EQ(Text(18, 2, 4), "rcvd");
  EXPECT_EQ(Text(24, 2, 3), "MHz");
  EXPECT_EQ(Text(29, 2, 2), "pt");
  EXPECT_EQ(Ch(6, 2), FrameChars.c[1]);
  EXPECT_EQ(At(2, 2), 3);
  // DATA window.
  EXPECT_EQ(Ch(33, 2), FrameChars.c[0]);
  EXPECT_EQ(Ch(68, 16), FrameChars.c[7]);
  EXPECT_EQ(Text(45, 2, 11), "DATA Window");
  EXPECT_EQ(Text(34, 4, 34), " MHz   QSO Mult    MHz   QSO Mult ");
  EXPECT_EQ(At(34, 4), 3);
  EXPECT_EQ(Text(34, 6, 22), " 1.9                50");
  EXPECT_EQ(Text(34, 11, 22), "  28              5600");
  EXPECT_EQ(At(35, 6), 7);
  EXPECT_EQ(Text(34, 15, 17), " Current score : ");
  // Rates and CW.
  EXPECT_EQ(Ch(69, 2), FrameChars.c[0]);
  EXPECT_EQ(Text(72, 2, 5), "Rates");
  EXPECT_EQ(Text(70, 3, 8), " Last 10");
  EXPECT_EQ(Text(70, 5, 9), " Last 100");
  EXPECT_EQ(At(71, 3), 14);
  EXPECT_EQ(Text(74, 8, 2), "CW");
  EXPECT_EQ(Text(71, 9, 5), "Speed");
  EXPECT_EQ(Text(71, 15, 5), "Abbr:");
  EXPECT_EQ(Text(72, 10, 6), std::to_string(KeyerSettings.Wpm) + " WPM");
  EXPECT_EQ(At(72, 10), 10);
  EXPECT_EQ(Text(76, 15, 3),
            std::string({KeyerSettings.OneChar, KeyerSettings.NineChar, KeyerSettings.ZeroChar}));
  // Multipliers window of 7 MHz with nothing worked.
  EXPECT_EQ(Ch(33, 17), FrameChars.c[0]);
  EXPECT_EQ(Text(49, 17, 16), "Multipliers 7MHz");
  EXPECT_EQ(Text(59, 23, 19), "71 multipliers left");
  EXPECT_EQ(At(59, 23), 14);
}

TEST_F(WindowsTest, CwWindowTitleTellsAKeyPortThatGoesNowhere) {
  UsePorts(nullptr);  // the default LPT1 has no device here
  ClearScreen();
  DrawCwWindow(Windows.FrameColour);
  EXPECT_EQ(Text(70, 8, 10), "CW no port");
  UsePorts(&TestPorts);  // a connected key port
  ClearScreen();
  DrawCwWindow(Windows.FrameColour);
  EXPECT_EQ(Text(73, 8, 4), std::string{static_cast<char>(FrameChars.c[1])} + "CW" +
                                std::string{static_cast<char>(FrameChars.c[1])});
}

TEST_F(WindowsTest, AnotherFrameColourColoursEveryStatusFrame) {
  Windows.FrameColour = 5;
  DrawLogWindow();
  DrawDataWindow();
  DrawRatesWindow();
  DrawCwWindow(Windows.FrameColour);
  ShowMultipliers(Contact("", "", 0));
  for (auto [x, y] : {std::pair{1, 2}, {33, 2}, {69, 2}, {69, 8}, {33, 17}, {2, 2}})
    EXPECT_EQ(At(x, y), 5) << x << "," << y;
}

TEST_F(WindowsTest, ScoreFiguresAreRightAlignedPerBandAndInTotal) {
  DrawDataWindow();
  Log(Contact("JA1AAA", "TK", 2));
  Log(Contact("JA1AAA", "TK", 3));
  Log(Contact("W1AW", "NA", 3));
  Log(Contact("JA7BBB", "AM", 7));
  UpdateScore();
  EXPECT_EQ(Text(40, 6, 4), "   0");  // 1.9 MHz QSOs
  EXPECT_EQ(Text(40, 8, 4), "   1");  // 7 MHz
  EXPECT_EQ(Text(40, 9, 4), "   2");  // 14 MHz QSOs
  EXPECT_EQ(Text(45, 9, 4), "   2");  // 14 MHz multipliers
  EXPECT_EQ(Text(58, 7, 4), "   1");  // 144 MHz QSOs
  EXPECT_EQ(Text(63, 7, 4), "   1");  // 144 MHz multipliers
  EXPECT_EQ(Text(51, 13, 9), "        4");
  EXPECT_EQ(Text(51, 14, 9), "        4");
  EXPECT_EQ(Text(51, 15, 9), "       32");  // (1+1+5+1) x 4
  EXPECT_EQ(At(60, 15), 7);
}

// Counts of 100,000 and more on a band never run into the multiplier
// column: the QSO place and the blank after it hold every count.
TEST_F(WindowsTest, LargeBandCountsStayOutOfTheMultiplierColumn) {
  DrawDataWindow();
  const struct {
    uint32_t qsos;
    const char* shown;  // QSO place and the blank after it
  } cases[] = {{99999, "99999"},       {100000, "100k "},   {123456, "123k "},
               {9999999, "9999k"},     {10000000, " 10M "}, {99999999, " 99M "},
               {4294967295u, "4294M"}, {12, "  12 "}};  // a count that shrank (edit mode)
  for (const auto& c : cases) {
    Score.BandQsos[2] = c.qsos;  // 7 MHz, left half
    Score.BandQsos[8] = c.qsos;  // 430 MHz, right half
    Score.MultiCount[2] = Score.MultiCount[8] = 7;
    UpdateScore();
    EXPECT_EQ(Text(40, 8, 5), c.shown) << c.qsos;
    EXPECT_EQ(Text(45, 8, 4), "   7") << c.qsos;
    EXPECT_EQ(Text(58, 8, 5), c.shown) << c.qsos;
    EXPECT_EQ(Text(63, 8, 4), "   7") << c.qsos;
  }
}

TEST_F(WindowsTest, ContactLineColumnsAndColours) {
  QsoRecord r = Contact("JH1XYZ/1", "TK", 2, 905, 1);
  r.points = 1;
  r.newMulti = 1;
  ShowContactLine(r, 5, false);
  EXPECT_EQ(Text(2, 7, 30), "0905 JH1XYZ/1  599TK  7    1 *");
  EXPECT_EQ(At(2, 7), 15);
  EXPECT_EQ(At(17, 7), 11);
  EXPECT_EQ(At(29, 7), 14);
  EXPECT_EQ(At(31, 7), 10);
  QsoRecord s = Contact("W1AW", "NA", 9, 2359, 0);
  s.points = 5;
  ShowContactLine(s, 6, true);
  EXPECT_EQ(Text(2, 8, 30), "2359 W1AW       59NA  1200 5  ");
  EXPECT_EQ(At(2, 8), 15 + 64);
  EXPECT_EQ(At(17, 8), 11 + 64);
  EXPECT_EQ(At(29, 8), 14 + 64);
}

TEST_F(WindowsTest, RecordsBeyondTheTablesShowNeutralTextsAndNoMultipliers) {
  QsoRecord r = Contact("JA1AAA", "ZZ", 12);
  ShowContactLine(r, 1, false);
  EXPECT_EQ(Text(24, 3, 4), "10G ");
  r.band = 200;
  ShowContactLine(r, 1, false);
  EXPECT_EQ(Text(24, 3, 4), "    ");
  ShowMultipliers(r);
  EXPECT_EQ(Text(59, 23, 2), "71");
}

TEST_F(WindowsTest, Last20FillsTheLowestLinesOfTheLogWindow) {
  for (int i = 0; i < 5; ++i)
    Log(Contact(("JA1A" + std::string(1, char('A' + i))).c_str(), "TK", 2, 1000 + i));
  Windows.LogRow = 3;
  ShowLast20(list);
  EXPECT_EQ(Windows.LogRow, kEntryRow);
  EXPECT_EQ(Text(2, 17, 4), "    ");         // line 15 empty
  EXPECT_EQ(Text(2, 18, 10), "1000 JA1AA");  // line 16: the first
  EXPECT_EQ(Text(2, 22, 10), "1004 JA1AE");  // line 20: the last, above the entry row
  for (int i = 5; i < 25; ++i) Log(Contact(("JA2" + std::to_string(i)).c_str(), "AC", 2, 1000 + i));
  ShowLast20(list);
  EXPECT_EQ(Text(2, 3, 10), "1005 JA25 ");   // contact 6 of 25 on line 1
  EXPECT_EQ(Text(2, 22, 10), "1024 JA224");  // contact 25 on line 20
}

struct RateCase {
  const char* name;
  std::vector<int> secondsOfDay;  // stamp of each contact
  const char* last10;             // as shown
  const char* last100;
};

TEST_F(WindowsTest, RatesOverTheFakeClock) {
  auto at = [](int s) { return ClockDateTime{2026, 8, 20, s / 3600, s / 60 % 60, s % 60, 0}; };
  std::vector<int> minuteApart, acrossMidnight, sameSecond, hundred;
  for (int i = 0; i < 10; ++i) minuteApart.push_back(36000 + 60 * i);
  for (int i = 0; i < 10; ++i) acrossMidnight.push_back((86400 - 300 + 60 * i) % 86400);
  for (int i = 0; i < 10; ++i) sameSecond.push_back(5000);
  for (int i = 0; i < 100; ++i) hundred.push_back(86000 + 36 * i);  // wraps midnight too
  const RateCase cases[] = {
      {"nine contacts",
       {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008},
       " 0.0   ",
       " 0.0   "},
      {"ten a minute apart", minuteApart, "66.7   ", " 0.0   "},  // 10 in 540 s
      {"ten across midnight", acrossMidnight, "66.7   ", " 0.0   "},
      {"ten in one second", sameSecond, "36000.0", " 0.0   "},
      {"hundred across midnight", hundred, "111.1  ", "101.0  "},  // 10 in 324 s, 100 in 3564 s
  };
  for (const RateCase& c : cases) {
    ResetRateRing();
    DrawRatesWindow();
    for (int s : c.secondsOfDay) {
      FakeClockSet(at(s));
      UpdateRates();
    }
    EXPECT_EQ(Text(73, 4, 7), c.last10) << c.name;
    EXPECT_EQ(Text(73, 6, 7), c.last100) << c.name;
    EXPECT_EQ(At(73, 4), 2) << c.name;
  }
  // The ring goes on past its 100 places: the 101st stamp is measured
  // against the 2nd.
  FakeClockSet(at(86000 + 36 * 100));
  UpdateRates();
  Windows.RateIndex = Windows.RateIndex == 1 ? kRateRingSize : Windows.RateIndex - 1;
  EXPECT_NEAR(RateOverLast(100), 101.010101, 1e-6);  // 100 in 3564 s
}

// The figures are rounded to the nearest tenth, a half upwards, from the
// exact quotient: 10 contacts in 3200 s are 11.25 an hour and show 11.3.
TEST_F(WindowsTest, RatesRoundToTheNearestTenthWithHalvesUp) {
  auto at = [](int s) { return ClockDateTime{2026, 8, 20, s / 3600, s / 60 % 60, s % 60, 0}; };
  struct Case {
    int count;  // contacts logged, the last `span` seconds after the first
    int span;
    int line;  // 4: Last 10, 6: Last 100
    const char* shown;
  } const cases[] = {
      {10, 3200, 4, "11.3   "},
      {10, 640, 4, "56.3   "},
      {10, 128, 4, "281.3  "},
      {10, 28800, 4, " 1.3   "},
      {10, 540, 4, "66.7   "},
      {10, 7, 4, "5142.9 "},
      {100, 6400, 6, "56.3   "},
      {100, 256, 6, "1406.3 "},
      {100, 3564, 6, "101.0  "},
      // Figures wider than the place show as the largest it holds.
      {100, 4, 6, "90000.0"},
      {100, 2, 6, "99999.9"},
      {10, 0, 4, "36000.0"},
  };
  for (const Case& c : cases) {
    ResetRateRing();
    DrawRatesWindow();
    for (int i = 0; i < c.count; ++i) {
      FakeClockSet(at(1000 + (i + 1 == c.count ? c.span : i * c.span / c.count)));
      UpdateRates();
    }
    EXPECT_EQ(Text(73, c.line, 7), c.shown) << c.count << " in " << c.span << " s";
  }
}

TEST_F(WindowsTest, MultipliersWindowMarksWorkedCodesOfItsBand) {
  Log(Contact("JA1AAA", "TK", 3));
  Log(Contact("JA8AAA", "SY", 3));
  Log(Contact("W1AW", "OC", 2));
  ShowMultipliers(Contact("", "", 3));
  EXPECT_EQ(Text(48, 17, 17), "Multipliers 14MHz");
  EXPECT_EQ(Text(36, 18, 1), "8");
  EXPECT_EQ(At(36, 18), 2);
  EXPECT_EQ(Text(38, 18, 3), "SY ");
  EXPECT_EQ(At(38, 18), 5);  // worked on 14
  EXPECT_EQ(At(41, 18), 7);  // RM not
  EXPECT_EQ(Text(68, 19, 3), "TK ");
  EXPECT_EQ(At(68, 19), 5);
  EXPECT_EQ(Text(35, 23, 2), "DX");
  EXPECT_EQ(Text(38, 23, 3), "AS ");
  EXPECT_EQ(At(53, 23), 7);  // OC worked on 7 only
  EXPECT_EQ(Text(59, 23, 19), "69 multipliers left");
  // Each group at its place: the last codes of groups 1, 3 and 6.
  // Groups that reach the right edge go on at the start of the next line.
  EXPECT_EQ(Text(77, 19, 2), "HJ");
  EXPECT_EQ(Text(34, 20, 3), "OG ");
  EXPECT_EQ(Text(55, 20, 2), "YN");
  EXPECT_EQ(Text(60, 20, 1), "2");
  EXPECT_EQ(Text(77, 20, 2), "KT");
  EXPECT_EQ(Text(46, 21, 2), "HG");
  EXPECT_EQ(Text(51, 21, 1), "9");
  EXPECT_EQ(Text(77, 21, 2), "HS");
  EXPECT_EQ(Text(77, 22, 2), "ON");
}

TEST_F(WindowsTest, MultiMapShowsCodesVerticallyAndWorkedMarksPerBand) {
  Log(Contact("JA1AAA", "TK", 2));
  Log(Contact("W1AW", "OC", 5));
  Log(Contact("JA1BBB", "SY", 8));  // 430 MHz: not on the map
  std::vector<std::string> rows;
  ScriptOnEmpty([] {
    std::vector<std::string> page;
    for (int y = 6; y <= 13; ++y) page.push_back(Text(1, y, 80));
    seenPages.push_back(page);
    ScriptKey(Key::Enter);
  });
  MultiMap();
  ASSERT_EQ(seenPages.size(), 1u);
  const auto& p = seenPages[0];
  EXPECT_EQ(p[0].substr(6, 71),
            "SRKASINSTKHIHOAIAYMFNNTOMHOKCSITGYSGAMKSNOWHTFIOSYTHKTEKFSNTKOMKOANSEAO");
  EXPECT_EQ(p[1].substr(6, 71),
            "YMKBCSMBCRDRYMMTTMGSINKHYJGNBTBGMNOFCETIRSKGYIKYNGTSASHCOGSMMTZGNSAAUFC");
  EXPECT_EQ(p[2].substr(3, 3), "1.9");
  EXPECT_EQ(p[4].substr(3, 3), "  7");
  EXPECT_EQ(p[4][6 + 22], '*');
  EXPECT_EQ(p[4][6 + 0], '.');
  EXPECT_EQ(p[7][6 + 70], '*');
  EXPECT_EQ(p[7].substr(3, 3), " 28");
  for (int b = 0; b < 6; ++b) EXPECT_EQ(p[2 + b][6], '.');  // SY only on 430
  EXPECT_EQ(PopupDepth(), 0);
}

TEST_F(WindowsTest, PartialCheckKindsAndBands) {
  Log(Contact("JH1XYZ", "TK", 2, 1000));
  Log(Contact("JA1XYZ", "KN", 2, 1001));
  Log(Contact("JH1XYZ", "TK", 3, 1002));
  Log(Contact("W1XY", "NA", 2, 1003));
  struct Case {
    const char* name;
    QsoRecord r;
    PartialKind kind;
    bool all;
    std::vector<std::string> calls;
  };
  QsoRecord xyz = Contact("XYZ", "", 2);
  QsoRecord na = Contact("", "NA", 2);
  QsoRecord pos = Contact("J  XYZ", "", 2);
  const Case cases[] = {
      {"call, this band", xyz, PartialKind::Call, false, {"JH1XYZ", "JA1XYZ"}},
      {"call, all bands", xyz, PartialKind::Call, true, {"JH1XYZ", "JA1XYZ", "JH1XYZ"}},
      {"exchange", na, PartialKind::Exchange, false, {"W1XY"}},
      {"position", pos, PartialKind::Position, false, {"JH1XYZ", "JA1XYZ"}},
  };
  for (const Case& c : cases) {
    seenPages.clear();
    PartialCheck(list, c.r, c.kind, c.all);
    ASSERT_EQ(seenPages.size(), 1u) << c.name;
    EXPECT_EQ(seenPrompts.back().substr(0, 11), "Hit any key") << c.name;
    for (std::size_t i = 0; i < 12; ++i) {
      std::string call = seenPages[0][i].substr(5, 10);
      std::string want = i < c.calls.size() ? c.calls[i] : "";
      want.resize(10, ' ');
      EXPECT_EQ(call, want) << c.name << " line " << i + 1;
    }
    EXPECT_EQ(Windows.PartialAllBands, c.all);
  }
  EXPECT_EQ(seenPages.back()[0], "1000 JH1XYZ    599TK        7    ");
}

TEST_F(WindowsTest, PartialCheckPagesByTwelveAndEscEndsIt) {
  for (int i = 0; i < 30; ++i) Log(Contact(("JA" + std::to_string(100 + i)).c_str(), "TK", 2));
  QsoRecord r = Contact("JA", "", 2);
  answers = {0x1C0D, 0x1C0D};  // next page twice, then the end
  PartialCheck(list, r, PartialKind::Call, false);
  ASSERT_EQ(seenPages.size(), 3u);
  EXPECT_EQ(seenPrompts[0], "Hit any key, ESC to quit");
  EXPECT_EQ(seenPages[0][0].substr(5, 5), "JA100");
  EXPECT_EQ(seenPages[0][11].substr(5, 5), "JA111");
  EXPECT_EQ(seenPages[1][0].substr(5, 5), "JA112");
  EXPECT_EQ(seenPages[2][5].substr(5, 5), "JA129");
  EXPECT_EQ(seenPages[2][6].substr(5, 5), "     ");
  EXPECT_EQ(seenPrompts[2].substr(0, 11), "Hit any key");
  EXPECT_NE(seenPrompts[2].substr(11, 2), ", ");

  seenPages.clear();
  seenPrompts.clear();
  answers = {0x011B};
  PartialCheck(list, r, PartialKind::Call, false);
  EXPECT_EQ(seenPages.size(), 1u);  // Esc on the first page prompt ends it
  EXPECT_EQ(PopupDepth(), 0);
}

}  // namespace
