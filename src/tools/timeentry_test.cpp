// Time entry and date stepping: the Time pop-up's digits, its place and Esc;
// the minute steps across the hour, midnight, month and year ends; the day
// steps on damaged dates; the date display; and the whole road through the
// entry line in the manual date mode (-PC, with -TI), where a day crossed
// must reach the next contacts' stamps.
#include "tools/timeentry.h"

#include <gtest/gtest.h>

#include <string>

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/contact.h"
#include "support/logger.h"
#include "tools/tools.h"

namespace {

constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc, kSpace = Key::Space, kDel = Key::Del;
constexpr uint16_t kCtrlO = Key::CtrlO, kCtrlP = Key::CtrlP, kV = Key::v;

// The screen each time a key was awaited with none waiting.
std::vector<std::string> screens;
std::vector<uint8_t> popupAttrs;  // attribute of (1, 22), the Time frame over line 21
void Snapshot() {
  screens.push_back(CellText(1, 1, kScreenCells));
  popupAttrs.push_back(CellAttr(1, 22));
}
std::string Row(const std::string& screen, int y) {
  return screen.substr(static_cast<std::size_t>(y - 1) * kScreenCols, kScreenCols);
}

QsoRecord At(int month, int day, int time) {
  return Qso().Date(month, day).Time(time);
}

class TimeEntryTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    AddIdleHandler(Snapshot);
    screens.clear();
    popupAttrs.clear();
    RegisterToolKeys();  // with the entry line's and the keyer's rows
  }
  // The Time pop-up over line 21 after the keys; the screen is seen before
  // the last key.
  QsoRecord Popup(QsoRecord r, const std::vector<uint16_t>& keys, std::string_view digits,
                  uint16_t last) {
    for (uint16_t k : keys) ScriptKey(k);
    ScriptText(digits);
    ScriptPause(1);
    ScriptKey(last);
    EditQsoTime(r, 21);
    return r;
  }
};

TEST_F(TimeEntryTest, TheTimePopupTakesOnlyAValidTime) {
  struct Case {
    std::vector<uint16_t> keys;
    const char* digits;
    uint16_t last;
    int time;
  } cases[] = {
      {{}, "2359", kEnter, 2359},
      {{}, "0000", kEnter, 0},
      {{}, "2400", kEnter, 930},
      {{}, "2360", kEnter, 930},
      {{}, "9999", kEnter, 930},
      {{}, "2359", kEsc, 930},
      {{}, "12AB:", kEnter, 1209},  // only digits are taken, inserted before "0930", cut to 4
      {{kDel, kDel, kDel, kDel}, "", kEnter, 0},  // the single blank left counts as 0
      {{}, "", kEnter, 930},
  };
  for (const Case& c : cases) {
    SetUp();
    QsoRecord r = Popup(At(8, 20, 930), c.keys, c.digits, c.last);
    EXPECT_EQ(int(r.time), int(c.time)) << c.digits << " then " << std::hex << c.last;
    EXPECT_EQ(PopupDepth(), 0);
  }
}

TEST_F(TimeEntryTest, TheTimePopupStandsOverTheContactsLine) {
  Popup(At(8, 20, 930), {}, "1", kEnter);
  ASSERT_EQ(screens.size(), 1u);
  // Frame columns 1..7, rows 22..24 for line 21; the digits inside on row 23.
  EXPECT_EQ(CellText(1, 22, 7), std::string(7, ' ')) << "the pop-up is gone afterwards";
  std::string top = Row(screens[0], 22), inside = Row(screens[0], 23);
  EXPECT_NE(top.substr(0, 7).find("Time"), std::string::npos);
  EXPECT_EQ(inside.substr(1, 5), "1093 ");
  EXPECT_EQ(static_cast<uint8_t>(inside[0]), FrameChars.c[3]);
  EXPECT_EQ(static_cast<uint8_t>(inside[6]), FrameChars.c[4]);
  EXPECT_EQ(popupAttrs[0], 4);
}

TEST_F(TimeEntryTest, TheTimePopupGivesTheEditModeItsReverseBack) {
  Entry.EditMode = true;
  SetReverse(true);
  Popup(At(8, 20, 930), {}, "", kEnter);
  EXPECT_TRUE(ReverseOn());
  SetReverse(false);
}

TEST_F(TimeEntryTest, MinuteStepsCarryIntoTheHourAndTheDay) {
  struct Case {
    bool forward;
    QsoRecord before;
    QsoRecord after;
  } cases[] = {
      {true, At(8, 20, 1259), At(8, 20, 1300)},
      {false, At(8, 20, 1300), At(8, 20, 1259)},
      {true, At(8, 20, 1234), At(8, 20, 1235)},
      {false, At(8, 20, 1235), At(8, 20, 1234)},
      {true, At(12, 31, 2359), At(1, 1, 0)},
      {false, At(1, 1, 0), At(12, 31, 2359)},
      {false, At(3, 1, 0), At(2, 29, 2359)},
      {true, At(2, 28, 2359), At(2, 29, 0)},  // February always has 29 days
      {true, At(2, 29, 2359), At(3, 1, 0)},
      {true, At(4, 30, 2359), At(5, 1, 0)},
      {false, At(5, 1, 0), At(4, 30, 2359)},
      {true, At(1, 31, 2359), At(2, 1, 0)},
      {true, At(8, 20, 2400), At(8, 21, 1)},  // 24:00 as Ctrl+V takes it
      {false, At(8, 20, 2400), At(8, 20, 2359)},
  };
  for (const Case& c : cases) {
    QsoRecord r = c.before;
    if (c.forward)
      StepMinuteForward(r);
    else
      StepMinuteBack(r);
    std::string what = std::string(c.forward ? "forward from " : "back from ") +
                       std::to_string(c.before.month) + "/" + std::to_string(c.before.day) + " " +
                       std::to_string(c.before.time);
    EXPECT_EQ(int(r.month), int(c.after.month)) << what;
    EXPECT_EQ(int(r.day), int(c.after.day)) << what;
    EXPECT_EQ(int(r.time), int(c.after.time)) << what;
  }
}

TEST_F(TimeEntryTest, DayStepsLeaveADamagedMonthAloneAndStayInTheTable) {
  struct Case {
    int month, day;
    int nextMonth, nextDay, prevMonth, prevDay;
  } cases[] = {
      {0, 5, 0, 5, 0, 5},   {13, 5, 13, 5, 13, 5}, {255, 1, 255, 1, 255, 1},
      {2, 31, 3, 1, 2, 30}, {6, 0, 6, 1, 5, 31},   {12, 200, 1, 1, 12, 199},
  };
  for (const Case& c : cases) {
    QsoRecord n = At(c.month, c.day, 0), p = n;
    NextDay(n);
    PrevDay(p);
    EXPECT_EQ(int(n.month) * 100 + n.day, c.nextMonth * 100 + c.nextDay) << c.month << "/" << c.day;
    EXPECT_EQ(int(p.month) * 100 + p.day, c.prevMonth * 100 + c.prevDay) << c.month << "/" << c.day;
  }
}

TEST_F(TimeEntryTest, ShowQsoDateWritesTheMonthAndErasesALongerDay) {
  ShowQsoDate(At(11, 23, 0));
  EXPECT_EQ(CellText(2, 2, 7), "Nov 23 ");
  EXPECT_EQ(CellAttr(2, 2), 14);
  EXPECT_EQ(CellAttr(7, 2), 14);
  ShowQsoDate(At(12, 1, 0));
  EXPECT_EQ(CellText(2, 2, 7), "Dec 1  ");
  EXPECT_EQ(CellText(9, 2, 1), " ") << "three bytes only";
}

TEST_F(TimeEntryTest, OnlyTheManualDateModeShowsTheDateAndMovesTheManualClock) {
  Entry.ManualMonth = 12;
  Entry.ManualDay = 31;
  QsoRecord r = At(12, 31, 2359);
  StepMinuteForward(r);
  EXPECT_EQ(CellText(2, 2, 7), std::string(7, ' '));
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 1231);

  Entry.ManualDate = true;
  r = At(12, 31, 2359);
  StepMinuteForward(r);
  EXPECT_EQ(CellText(2, 2, 7), "Jan 1  ");
  // The manual clock follows across the year end rather than to 32 December.
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 101);
  StepMinuteBack(r);
  EXPECT_EQ(CellText(2, 2, 7), "Dec 31 ");
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 1231);
  // A step within the day moves no date.
  r = At(3, 15, 1000);
  StepMinuteBack(r);
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 1231);
  EXPECT_EQ(CellText(2, 2, 7), "Mar 15 ");
}

TEST_F(TimeEntryTest, CurrentMonthAndDayAreTheClocks) {
  FakeClockSet({2027, 2, 28, 23, 59, 59, 99});
  EXPECT_EQ(CurrentMonth(), 2);
  EXPECT_EQ(CurrentDay(), 28);
  FakeClockAdvance(10);
  EXPECT_EQ(CurrentMonth(), 3);
  EXPECT_EQ(CurrentDay(), 1);
}

// ---- through the entry line ---------------------------------------------

class TimeEntryLineTest : public TimeEntryTest {
 protected:
  void SetUp() override {
    TimeEntryTest::SetUp();
    DrawLogWindow();
    ConsoleWindow(2, 3, 31, 23);
    entry = BlankRecord();
    entry.band = 2;
    entry.mode = 1;
    entry.rst = 59;
    entry.power = 7;
  }
  // -TI: the time typed over the old one before the call.
  void TypeTime(const char* digits) {
    ScriptKeys({kDel, kDel, kDel, kDel});
    ScriptText(digits);
    ScriptKey(kEnter);
  }
  // What the contact loop does between contacts.
  void NextContact() {
    ClearRecord(entry);
    Entry.CallCursor = Entry.NumberCursor = 1;
  }
  void Contact(const char* call) {
    ScriptText(call);
    ScriptKey(kSpace);
    ScriptText("TK");
    ScriptKey(kEnter);
    EditEntry(entry);
  }
  QsoRecord entry;
};

TEST_F(TimeEntryLineTest, ManualDateWithTimePerQsoAcrossTheYearEnd) {
  Entry.ManualDate = true;
  Entry.TimePerQso = true;
  Entry.ManualMonth = 12;
  Entry.ManualDay = 31;
  entry.month = 12;  // the last contact's date, as the entry line holds it
  entry.day = 31;
  // 23:59 typed, then Ctrl+P before the call: the contact is stamped on the
  // new year's first minute.
  TypeTime("2359");
  ScriptKey(kCtrlP);
  Contact("JA1ABC");
  EXPECT_EQ(int(entry.month) * 100 + entry.day, 101);
  EXPECT_EQ(int(entry.time), 0);
  EXPECT_EQ(int(Entry.ManualTime), 0);
  EXPECT_EQ(CellText(2, 2, 6), "Jan 1 ");
  // The next contact: its time typed again, the date carried on.
  NextContact();
  TypeTime("0005");
  Contact("JA1ABD");
  EXPECT_EQ(int(entry.month) * 100 + entry.day, 101);
  EXPECT_EQ(int(entry.time), 5);
  // Back over midnight with Ctrl+O: 31 December 23:59, the manual clock too.
  NextContact();
  TypeTime("0000");
  ScriptKey(kCtrlO);
  Contact("JA1ABE");
  EXPECT_EQ(int(entry.month) * 100 + entry.day, 1231);
  EXPECT_EQ(int(entry.time), 2359);
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 1231);
  EXPECT_EQ(CellText(2, 2, 7), "Dec 31 ");
  EXPECT_EQ(CellAttr(5, 2), 14);
}

TEST_F(TimeEntryLineTest, CtrlPAcrossAMonthEndOutsideTheManualDateMode) {
  // The clock's stamp (20 August 21:07) is moved by hand after the call.
  FakeClockSet({2026, 4, 30, 23, 59, 0, 0});
  ScriptText("JA1ABC");
  ScriptKey(kSpace);
  ScriptText("TK");
  ScriptKeys({kCtrlP, kEnter});
  EditEntry(entry);
  EXPECT_EQ(int(entry.month) * 100 + entry.day, 501);
  EXPECT_EQ(int(entry.time), 0);
  EXPECT_EQ(CellText(2, 2, 4), "time") << "no date over the log window's title without -PC";
  EXPECT_EQ(int(Entry.ManualMonth) * 100 + Entry.ManualDay, 820) << "the manual clock untouched";
}

TEST_F(TimeEntryLineTest, VOpensTheTimePopupOverTheEntryLine) {
  ScriptText("JA1ABC");
  ScriptKey(kSpace);
  ScriptText("TK");
  ScriptKey(kV);
  ScriptText("1234");
  ScriptPause(1);
  ScriptKeys({kEnter, kEnter});
  EditEntry(entry);
  EXPECT_EQ(int(entry.time), 1234);
  EXPECT_EQ(int(Entry.ManualTime), 1234);
  bool seen = false;
  for (const std::string& s : screens)
    if (Row(s, 23).substr(1, 4) == "1234" && Row(s, 22).find("Time") != std::string::npos)
      seen = true;
  EXPECT_TRUE(seen) << "the pop-up's digits on the entry row";
  EXPECT_EQ(CellText(2, 23, 4), "1234") << "the entry line shows the new time";
}

}  // namespace
