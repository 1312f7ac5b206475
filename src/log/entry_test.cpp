// The entry line driven by scripted keys: typing with J mode and insert, the
// field keys, the report, band, CQ and time keys, Enter, Shift+Enter and the
// logging keys with "Invalid number", the duplicate and worked-elsewhere
// rules, the Tab flow through the keyer's commands, and the keys of later
// subsystems doing nothing.
#include "log/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/cells.h"

namespace {

// What the screen showed while keys were awaited (rows 23 and 24).
std::vector<std::string> seen;
void Snapshot() {
  std::string s = CellText(1, 23, 32) + "|" + CellText(1, 24, 32);
  if (seen.empty() || seen.back() != s) seen.push_back(s);
}
bool Seen(const std::string& part) {
  for (const std::string& s : seen)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// The commands the entry line asked for, and what the keyer says.
std::vector<std::pair<EntryCommand, int>> asked;
int callSlotAnswers = 0;  // after a Tab message, CallSlot answers non-zero this many times
bool tabSent = false;
int RecordingHook(EntryCommand c, int arg, QsoRecord&) {
  if (c == EntryCommand::SendTabMessage) tabSent = true;
  if (c == EntryCommand::CallSlot) {
    if (!tabSent || callSlotAnswers == 0) return 0;
    --callSlotAnswers;
    return 5;
  }
  if (c == EntryCommand::SuperCheck2Shown || c == EntryCommand::PaddleKey) return 0;
  asked.push_back({c, arg});
  return 0;
}
int Count(EntryCommand c, int arg) {
  int n = 0;
  for (auto& a : asked) n += a.first == c && a.second == arg;
  return n;
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreenForTest();
    InitHelp();
    ResetSettings();
    ResetPersistence();
    ResetScore();
    ResetWindows();
    UseFakeClock({2026, 8, 20, 21, 7, 30, 0});
    ResetEntry();
    UseScriptedKeyboard();
    ScriptClear();
    ScriptOnEmpty(nullptr);
    ResetIdle();
    AddIdleHandler(Snapshot);
    seen.clear();
    asked.clear();
    callSlotAnswers = 0;
    tabSent = false;
    EntryCommandHook = RecordingHook;
    DrawLogWindow();
    ConsoleWindow(2, 3, 31, 23);
    entry = BlankRecord();
    entry.band = 2;
    entry.mode = 1;
    entry.rst = 59;
    entry.power = 7;
  }
  void TearDown() override {
    EntryCommandHook = nullptr;
    ResetIdle();
    InitPopups();
    ResetPersistence();
    UseRealClock();
  }
  // A contact already in the log.
  void Logged(const char* call, const char* rcvd, int band) {
    QsoRecord r = entry;
    SetCall(r, call);
    SetRcvd(r, rcvd);
    r.band = static_cast<uint8_t>(band);
    MarkMultiplier(r);
    ScoreContact(r);
    NoteAppendedNode(Log, AppendNode(Log, r));
  }
  // Keys, then EditEntry; the script must finish the contact.
  void Run(std::initializer_list<std::pair<const char*, uint16_t>> steps) {
    for (auto& [text, code] : steps) {
      if (text)
        ScriptText(text);
      else
        ScriptKey(code);
    }
    EditEntry(entry);
  }
  std::string Call() const { return std::string(entry.call, kCallSize); }
  std::string Rcvd() const { return std::string(entry.rcvd, kRcvdSize); }
  QsoRecord entry;
};

std::string Frame(int piece, int n = 1) {
  return std::string(n, static_cast<char>(FrameChars.c[piece]));
}
// The DUPE notice's bottom line for JH1XYZ, 599, TK on 7 MHz at 0000: the
// texts over the frame line.
std::string EarlierContact() {
  return "0000" + Frame(6) + "JH1XYZ" + Frame(6, 4) + "599TK" + Frame(6, 2) + "7";
}

constexpr uint16_t kSpace = 0x3920, kEnter = 0x1C0D, kEsc = 0x011B, kTab = 0x0F09;
std::pair<const char*, uint16_t> T(const char* t) {
  return {t, 0};
}
std::pair<const char*, uint16_t> K(uint16_t k) {
  return {nullptr, k};
}

TEST_F(EntryTest, JModeAndInsertShapeTheTypedCall) {
  struct Case {
    bool jmode, insert;
    const char* typed;
    const char* call;
  } cases[] = {
      {true, true, "H1XYZ", "JH1XYZ    "},          {true, true, "7K1XYZ", "7K1XYZ    "},
      {true, false, "H1XYZ", "H1XYZ     "},         {false, true, "H1XYZ", "H1XYZ     "},
      {true, true, "JA1ABCDEFGH", "JJA1ABCDEH"},  // 10 places: the last one overwritten
      {false, true, "JA1ABCDEFGHIJ", "JA1ABCDEFJ"},
  };
  for (const Case& c : cases) {
    SetUp();
    Entry.JMode = c.jmode;
    Entry.InsertMode = c.insert;
    Run({T(c.typed), K(kSpace), T("TK"), K(kEnter)});
    EXPECT_EQ(Call(), c.call) << c.typed;
    EXPECT_EQ(Rcvd(), "TK       ");
  }
}

TEST_F(EntryTest, FieldKeysEditTheCallInPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, uint16_t>> keys;
    const char* call;
  } cases[] = {
      {"backspace", {T("JA1ABC"), K(0x0E08), K(0x2308)}, "JA1A      "},
      {"ctrl+a then ctrl+d", {T("JA1ABC"), K(0x1E01), K(0x2004)}, "A1ABC     "},
      {"del at the end blanks nothing more", {T("JA1ABC"), K(0x53E0)}, "JA1ABC    "},
      {"left, left, d", {T("JA1ABC"), K(0x4BE0), K(0x4BE0), T("d")}, "JA1A C    "},
      {"a, right, c", {T("JA1ABC"), T("a"), K(0x4DE0), T("c")}, "J         "},
      {"w clears", {T("JA1ABC"), T("w"), T("K2")}, "K2        "},
      {"k clears the entry", {T("JA1ABC"), T("k"), T("W1")}, "W1        "},
      {"e after the last", {T("JA1ABC"), T("a"), T("e"), T("/1")}, "JA1ABC/1  "},
      {"l moves left, insert", {T("JA1AC"), T("l"), T("B")}, "JA1ABC    "},
      {"overwrite after Ins", {T("JA1ABC"), T("a"), K(0x52E0), T("7K")}, "7K1ABC    "},
      {"lower case is never typed", {T("JA1"), T("gjmnop"), T("X")}, "JA1X      "},
      {"symbols", {T("JA1/?#*")}, "JA1/?#*   "},
  };
  for (const Case& c : cases) {
    SetUp();
    for (auto& [text, code] : c.keys) text ? ScriptText(text) : ScriptKey(code);
    Run({K(kSpace), T("TK"), K(kEnter)});
    EXPECT_EQ(Call(), c.call) << c.name;
  }
}

TEST_F(EntryTest, NumberFieldTakesThreeLettersOnly) {
  Run({T("JA1ABC"), K(kSpace), T("T1/K"), K(kEnter)});
  EXPECT_EQ(Rcvd(), "TK       ");
  SetUp();
  Entry.InsertMode = false;
  Run({T("JA1ABC"), K(kSpace), T("ABCD"), K(0x0E08), K(0x0E08), K(0x0E08), T("TK"), K(kEnter)});
  EXPECT_EQ(Rcvd(), "TK       ");
}

TEST_F(EntryTest, ReportBandAndCqKeys) {
  Run({T("r"), T("s"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.rst, 11);  // 59 -> 19 -> 11
  SetUp();
  Run({T("rrrr"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.rst, 49);
  EXPECT_EQ(CellText(17, 23, 3), "499");

  SetUp();
  for (bool& b : Settings.BandEnabled) b = false;
  Settings.BandEnabled[2] = Settings.BandEnabled[3] = Settings.BandEnabled[9] = true;
  Run({T("b"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.band, 3);
  EXPECT_EQ(CellText(48, 17, 17), "Multipliers 14MHz");
  Run({K(0x5F00), K(0x5F00), T("b"), K(kSpace), K(kEnter)});
  EXPECT_EQ(entry.band, 3);  // 14 -> 1200 -> 7 (wrapping) -> 14
  Run({K(0x5E00), K(0x5E00), K(kSpace), K(kEnter)});
  EXPECT_EQ(entry.band, 9);  // 14 -> 7 -> 1200 (wrapping back)
  for (bool& b : Settings.BandEnabled) b = false;
  Settings.BandEnabled[9] = true;
  Run({T("b"), K(0x5E00), K(kSpace), K(kEnter)});
  EXPECT_EQ(entry.band, 9);
  for (bool& b : Settings.BandEnabled) b = false;  // none: the band stays
  Run({T("b"), K(kSpace), K(kEnter)});
  EXPECT_EQ(entry.band, 9);

  SetUp();
  Run({T("q"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_TRUE(Entry.CqFlag);
  EXPECT_EQ(entry.cq, 1);
  EXPECT_EQ(CellText(11, 1, 2), "CQ");
  EXPECT_EQ(CellAttr(11, 1), 12);
  Run({T("q"), K(kSpace), K(kEnter)});
  EXPECT_EQ(CellText(11, 1, 2), "  ");
  EXPECT_EQ(entry.cq, 0);
}

TEST_F(EntryTest, EnterWithoutAValidExchangeShowsInvalidNumber) {
  struct Case {
    const char* name;
    const char* exchange;
  } cases[] = {{"empty", ""}, {"unknown", "ZZ"}, {"code with a letter after it", "TKA"}};
  for (const Case& c : cases) {
    SetUp();
    ScriptText("JA1ABC");
    ScriptKey(kSpace);
    ScriptText(c.exchange);
    ScriptKey(kEnter);
    ScriptPause(1);
    ScriptKey(kEnter);  // dismisses the notice; the next pass starts in the call field
    ScriptKey(kSpace);
    ScriptKeys({0x1117});  // w: the number field cleared
    ScriptText("TK");
    ScriptKey(kEnter);
    EditEntry(entry);
    EXPECT_TRUE(Seen("Invalid number")) << c.name;
    EXPECT_EQ(Rcvd(), "TK       ") << c.name;
  }
  // The notice stands on the bottom frame line, which comes back after it.
  for (const std::string& s : seen)
    if (s.find("Invalid number") != std::string::npos) {
      EXPECT_EQ(s.substr(33, 1), std::string(1, static_cast<char>(FrameChars.c[5])));
      EXPECT_EQ(s.substr(34, 14), "Invalid number");
    }
  EXPECT_EQ(CellChar(2, 24), FrameChars.c[6]);
}

TEST_F(EntryTest, ShiftEnterPutsAHashInFrontAndIsRefused) {
  ScriptText("JA1ABC");
  ScriptKey(kSpace);
  ScriptText("TK");
  ScriptKey(kEnter, true);
  ScriptPause(1);
  ScriptKey(kEnter);
  ScriptKey(kSpace);
  ScriptKey(0x1117);
  ScriptText("OC");
  ScriptKey(kEnter);
  EditEntry(entry);
  EXPECT_TRUE(Seen("#TK"));
  EXPECT_TRUE(Seen("Invalid number"));
  EXPECT_EQ(Rcvd(), "OC       ");
}

TEST_F(EntryTest, LoggingKeysSendMessageThreeOrFour) {
  // Invalid: message 4 and the notice, and the number field goes on.
  ScriptText("JA1ABC");
  ScriptKey(kSpace);
  ScriptText("ZZ+");
  ScriptPause(1);
  ScriptKey(kEnter);
  ScriptKey(0x1177);  // w
  ScriptText("TK+");
  EditEntry(entry);
  EXPECT_TRUE(Seen("Invalid number"));
  EXPECT_EQ(Count(EntryCommand::SendSetA, 4), 1);
  EXPECT_EQ(Count(EntryCommand::SendSetA, 3), 1);
  EXPECT_EQ(Rcvd(), "TK       ");
  for (uint16_t key : {0x272B, 0x273B, 0x4E2B, 0x5000, 0x50E0}) {
    SetUp();
    Run({T("JA1ABC"), K(kSpace), T("NA"), K(key)});
    EXPECT_EQ(Count(EntryCommand::SendSetA, 3), 1) << std::hex << key;
    EXPECT_EQ(Rcvd(), "NA       ");
  }
  // Tab in the number field sends message 2 of set A.
  SetUp();
  Run({T("JA1ABC"), K(kSpace), K(kTab), T("NA"), K(kEnter)});
  EXPECT_EQ(Count(EntryCommand::SendSetA, 2), 1);
}

TEST_F(EntryTest, DuplicateOnTheSameBandIsRefusedWithTheEarlierContactShown) {
  Dupe.DupeBeep = false;
  Logged("JH1XYZ", "TK", 2);
  ScriptText("JH1XYZ/1");
  ScriptKey(kSpace);
  ScriptPause(1);
  ScriptKey(kEnter);  // dismisses the DUPE notice
  ScriptText("KH6/JH1XYZ");
  ScriptKey(kSpace);
  ScriptText("NA");
  ScriptKey(kEnter);
  EditEntry(entry);
  // While the notice waits: the call in colour 13, the earlier contact on
  // the bottom line.
  EXPECT_TRUE(Seen("JH1XYZ/1  599    7       " + Frame(4) + "|" + Frame(5) + EarlierContact()));
  EXPECT_EQ(Call(), "KH6/JH1XYZ");
  EXPECT_EQ(Rcvd(), "NA       ");
}

TEST_F(EntryTest, WorkedOnAnotherBandCopiesTheExchange) {
  Logged("JH1XYZ", "KN", 2);
  Logged("JH1XYZ", "TK", 4);
  entry.band = 3;
  Run({T("JH1XYZ/P"), K(kEnter)});
  EXPECT_EQ(Rcvd(), "KN       ");  // from the first such contact
  EXPECT_FALSE(Seen("Invalid number"));
  // What was typed meanwhile is replaced on the next pass.
  SetUp();
  Logged("JH1XYZ", "KN", 2);
  entry.band = 3;
  Run({T("JH1XYZ"), K(kSpace), K(0x1117), T("TK"), K(kSpace), K(kEnter)});
  EXPECT_EQ(Rcvd(), "KN       ");
}

TEST_F(EntryTest, StampTimeUsesTheClockOrTheManualClock) {
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.time, 2107);
  EXPECT_EQ(entry.month, 8);
  EXPECT_EQ(entry.day, 20);
  SetUp();
  Entry.ManualDate = true;
  Entry.ManualMonth = 3;
  Entry.ManualDay = 1;
  Entry.ManualTime = 930;
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.time, 930);
  EXPECT_EQ(entry.month, 3);
  EXPECT_EQ(entry.day, 1);
  EXPECT_EQ(CellText(2, 23, 4), "0930");
  // t stamps again from the clock when there is no manual date.
  SetUp();
  entry.time = 1;
  Run({T("t"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.time, 2107);
}

TEST_F(EntryTest, CtrlVTypesTheTimeOnTheEntryRow) {
  struct Case {
    const char* typed;
    int time;
  } cases[] = {{"1234", 1234}, {"2400", 2400}, {"2401", 2107}, {"12A", 2107}, {"7", 7}};
  for (const Case& c : cases) {
    SetUp();
    // The call's completion stamps the time; Ctrl+V in the number field
    // corrects it. EditWord starts on the old digits: four Deletes empty it.
    ScriptText("JA1ABC");
    ScriptKey(kSpace);
    ScriptText("TK");
    ScriptKeys({0x2F16, 0x53E0, 0x53E0, 0x53E0, 0x53E0});
    ScriptText(c.typed);
    Run({K(kEnter), K(kEnter)});
    EXPECT_EQ(entry.time, c.time) << c.typed;
    if (c.time != 2107) {
      EXPECT_EQ(Entry.ManualTime, c.time) << c.typed;
    }
  }
}

TEST_F(EntryTest, TimePerQsoAsksTheTimeBeforeEachContact) {
  Entry.ManualDate = true;
  Entry.TimePerQso = true;
  Entry.ManualTime = 2100;
  entry.time = 2100;
  ScriptKeys({0x53E0, 0x53E0, 0x53E0, 0x53E0});
  ScriptText("2215");
  ScriptKey(kEnter);
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.time, 2215);
  EXPECT_EQ(Entry.ManualTime, 2215);
}

TEST_F(EntryTest, CtrlLCopiesTheLastCall) {
  std::memcpy(Entry.LastCall, "JA1ZZZ    ", 10);
  Run({K(0x260C), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Call(), "JA1ZZZ    ");
  SetUp();
  ScriptKey(0x260C, true);
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Count(EntryCommand::SendQrl, 0), 1);
}

TEST_F(EntryTest, TabSendsMessageTwoAndGoesOnToTheNumberField) {
  // The call is still being sent while C is typed: it is corrected on air,
  // and once it has gone out the message is reloaded and the number field
  // follows without a Space.
  callSlotAnswers = 2;
  Run({T("JA1AB"), K(kTab), T("C"), T("TK"), K(kEnter)});
  EXPECT_EQ(Count(EntryCommand::SendTabMessage, 2), 1);
  EXPECT_GE(Count(EntryCommand::RefreshCall, 0), 1);
  EXPECT_EQ(Count(EntryCommand::ReloadTabMessage, 2), 1);
  EXPECT_EQ(Call(), "JA1ABC    ");
  EXPECT_EQ(Rcvd(), "TK       ");
}

TEST_F(EntryTest, TabOnADuplicateSendsMessageEightAndShowsTheDupe) {
  Dupe.DupeBeep = false;
  Logged("JH1XYZ", "TK", 2);
  ScriptText("JH1XYZ");
  ScriptKey(kTab);
  ScriptPause(1);
  ScriptKey(kEnter);  // dismisses the DUPE notice
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Count(EntryCommand::SendTabMessage, 8), 1);
  EXPECT_EQ(Count(EntryCommand::ReloadTabMessage, 8), 1);
  EXPECT_TRUE(Seen(EarlierContact()));
  EXPECT_EQ(Call(), "JA1ABC    ");
}

TEST_F(EntryTest, KeysOfLaterSubsystemsDoNothingWithoutTheirSubsystem) {
  EntryCommandHook = nullptr;
  const uint16_t keys[] = {0x3B00, 0x4200, 0x5400, 0x5B00, 0x2166, 0x2C7A, 0x2C1A, 0x1579, 0x1519,
                           0x1675, 0x1615, 0x342E, 0x1414, 0x1312, 0x1011, 0x1769, 0x2500, 0x2D78,
                           0x3500, 0x7D5C, 0xAB00, 0x2E00, 0x0D5E, 0x1600, 0x5100, 0x6700, 0x1200,
                           0xA100, 0x0C5F, 0x735F, 0x2600, 0x3200, 0x2200, 0x1F00, 0x3100, 0x1400,
                           0x4800, 0x48E0, 0x2F76, 0x180F, 0x1910, 0x1100};
  for (uint16_t k : keys) {
    SetUp();
    EntryCommandHook = nullptr;
    Logged("JA9AAA", "TY", 5);
    ScriptText("JA1AB");
    ScriptKey(k);
    ScriptText("C");
    ScriptKey(kSpace);
    ScriptText("T");
    ScriptKey(k);
    ScriptText("K");
    ScriptKey(kEnter);
    EditEntry(entry);
    EXPECT_EQ(Call(), "JA1ABC    ") << std::hex << k;
    EXPECT_EQ(Rcvd(), "TK       ") << std::hex << k;
    EXPECT_EQ(PopupDepth(), 0) << std::hex << k;
    EXPECT_EQ(ScriptPending(), 0) << std::hex << k;
  }
}

}  // namespace
