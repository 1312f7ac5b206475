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

#include "keyer/codetable.h"
#include "keyer/engine.h"
#include "keyer/keytrace.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "log/change.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/sjis.h"
#include "platform/tick.h"
#include "rig/rig.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/logger.h"

namespace {

// What the screen showed while keys were awaited (rows 23 and 24).
std::vector<std::string> seen;
void Snapshot() {
  std::string s = CellText(1, 23, 32) + "|" + CellText(1, 24, 32);
  if (seen.empty() || seen.back() != s) seen.push_back(s);
}
// The whole screen each time it changed while keys were awaited.
std::vector<std::string> screens;
void SnapshotScreen() {
  std::string s = CellText(1, 1, kScreenCells);
  if (screens.empty() || screens.back() != s) screens.push_back(s);
}
bool OnScreen(const std::string& part) {
  for (const std::string& s : screens)
    if (s.find(part) != std::string::npos) return true;
  return false;
}
bool Seen(const std::string& part) {
  for (const std::string& s : seen)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// The keys that reached a row of a subsystem registered by a test, with
// the place of the key in its row.
std::vector<std::pair<uint16_t, int>> asked;
void RecordingRow(KeyContext& ev) {
  asked.push_back({ev.callField ? 1 : 2, ev.index});
}

// While set, every key wait lets the keyer run tickStep ticks (200: about
// 170 ms).
bool ticking = false;
int tickStep = 200;
void TickWhileWaiting() {
  if (ticking)
    for (int i = 0; i < tickStep; ++i) TickHandler();
}

// The keyer's output as dots and dashes, once it has sent everything.
std::string KeyedToEnd() {
  for (int i = 0; i < 2000000 && Keyer.Sending; ++i) TickHandler();
  EXPECT_FALSE(Keyer.Sending);
  return DecodeKeying(KeyEdges(), Keyer.DitTicks + 1u, Keyer.CharGapTicks + 1u);
}
// What a text alone keys, on a keyer started afresh.
std::string Reference(std::string_view text) {
  ResetPorts();
  ResetKeyerEngine();
  BuildCodeTable();
  TickCount = 0;
  SendText(text, 0);
  return KeyedToEnd();
}

class EntryTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    AddIdleHandler(Snapshot);
    AddIdleHandler(TickWhileWaiting);
    AddIdleHandler(SnapshotScreen);
    screens.clear();
    seen.clear();
    asked.clear();
    ticking = false;
    tickStep = 200;
    Settings.Messages[1][1] = "CQ TEST";
    Settings.Messages[1][2] = "$C 5NN";
    Settings.Messages[1][3] = "TU";
    Settings.Messages[1][4] = "NR?";
    Settings.Messages[1][8] = "QSO B4";
    Settings.Messages[2][1] = "QRZ?";
    DrawLogWindow();
    ConsoleWindow(2, 3, 31, 23);
    entry = BlankRecord();
    entry.band = 2;
    entry.mode = 1;
    entry.rst = 59;
    entry.power = 7;
  }

  // A contact already in the log.
  void Logged(const char* call, const char* rcvd, int band) {
    QsoRecord r = entry;
    SetCall(r, call);
    SetRcvd(r, rcvd);
    r.band = static_cast<uint8_t>(band);
    LogChange c{ChangeKind::Logged, Log.count, 0, r, {}};
    ApplyChange(Log, c);
  }
  // Keys, then EditEntry; the script must finish the contact.
  void Run(std::initializer_list<KeyStep> steps) {
    ScriptSteps(steps);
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

constexpr uint16_t kSpace = Key::Space, kEnter = Key::Enter, kEsc = Key::Esc, kTab = Key::Tab;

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
    std::vector<KeyStep> keys;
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
    ScriptSteps(c.keys);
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

// The rig's readings reach the entry line at its idle steps, as the band
// keys and the edit mode's mode change would: band field, multipliers
// window, report. A reading that comes while a call is typed waits.
int rigStep = 0;
QsoRecord* rigEntry = nullptr;
void RigScript() {
  switch (rigStep++) {
    case 0:  // 14 MHz USB taken at the first idle step
      EXPECT_EQ(rigEntry->band, 3);
      EXPECT_EQ(rigEntry->mode, 0);
      EXPECT_EQ(CellText(17, 23, 3), " 59");
      EXPECT_EQ(CellText(24, 23, 2), "14");
      EXPECT_EQ(CellText(48, 17, 17), "Multipliers 14MHz");
      EXPECT_EQ(CellText(48, 1, 16), "14250.00 kHz USB");
      ScriptText("JA1ABC");
      break;
    case 1:  // the radio moves while the call stands: held
      PublishRigReading({RigStatus::Online, RigMode::Cw, 21'300'000});
      ScriptPause(5);
      break;
    case 2:
      EXPECT_EQ(rigEntry->band, 3);
      EXPECT_EQ(rigEntry->mode, 0);
      EXPECT_EQ(CellText(48, 1, 16), "21300.00 kHz CW ");
      ScriptKey(kSpace);
      ScriptText("TK");
      ScriptKey(kEnter);
      break;
    default:
      ADD_FAILURE() << "a key wait too many";
      ScriptKey(kEnter);
  }
}

TEST_F(EntryTest, BandAndModeFollowTheRigBetweenContacts) {
  // As the contact loop starts each contact.
  auto NextContact = [this] {
    ClearRecord(entry);
    Entry.CallCursor = Entry.NumberCursor = 1;
  };
  rigStep = 0;
  rigEntry = &entry;
  ScriptOnEmpty(RigScript);
  PublishRigReading({RigStatus::Online, RigMode::Usb, 14'250'000});
  ScriptPause(2);
  EditEntry(entry);
  // Logged on the band it was worked on.
  EXPECT_EQ(entry.band, 3);
  EXPECT_EQ(entry.mode, 0);
  EXPECT_EQ(rigStep, 3);
  // The next contact starts on the radio's band and mode.
  ScriptOnEmpty(nullptr);
  NextContact();
  Run({T("JA1XYZ"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.band, 4);
  EXPECT_EQ(entry.mode, 1);
  EXPECT_EQ(CellText(17, 23, 3), "599");
  // The operator's own band key still works: the rig changes it only when
  // the radio moves again.
  NextContact();
  Run({T("b"), T("JA1DEF"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.band, 5);
  // No band follows in the edit mode; the change waits for the entry line.
  Entry.EditMode = true;
  PublishRigReading({RigStatus::Online, RigMode::Cw, 7'025'000});
  NextContact();
  Run({T("JA1GHI"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.band, 5);
  Entry.EditMode = false;
  NextContact();
  Run({T("JA1JKL"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(entry.band, 2);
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
    ScriptKeys({Key::CtrlW});  // the number field cleared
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
  ScriptKey(Key::CtrlW);
  ScriptText("OC");
  ScriptKey(kEnter);
  EditEntry(entry);
  EXPECT_TRUE(Seen("#TK"));
  EXPECT_TRUE(Seen("Invalid number"));
  EXPECT_EQ(Rcvd(), "OC       ");
}

TEST_F(EntryTest, LoggingKeysSendMessageThreeOrFour) {
  // Invalid: message 4 and the notice, and the number field goes on; then
  // valid: message 3 and the contact is done.
  ticking = true;
  ScriptText("JA1ABC");
  ScriptKey(kSpace);
  ScriptText("ZZ+");
  ScriptPause(50);
  ScriptKey(kEnter);
  ScriptKey(Key::w);
  ScriptText("TK+");
  EditEntry(entry);
  EXPECT_TRUE(Seen("Invalid number"));
  EXPECT_EQ(Rcvd(), "TK       ");
  std::string keyed = KeyedToEnd();
  EXPECT_EQ(keyed, Reference("NR?") + " " + Reference("TU"));
  for (uint16_t key : {0x272B, 0x273B, 0x4E2B, 0x5000, 0x50E0}) {
    SetUp();
    Run({T("JA1ABC"), K(kSpace), T("NA"), K(key)});
    EXPECT_EQ(Rcvd(), "NA       ");
    std::string sent = KeyedToEnd();
    EXPECT_EQ(sent, Reference("TU")) << std::hex << key;
  }
  // Tab in the number field sends message 2 of set A.
  SetUp();
  Run({T("JA1ABC"), K(kSpace), K(kTab), T("NA"), K(kEnter)});
  std::string tab = KeyedToEnd();
  EXPECT_EQ(tab, Reference("JA1ABC 5NN"));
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

TEST_F(EntryTest, ADupeReachedAfterTheCallFieldIsNeverFinished) {
  Dupe.DupeBeep = false;
  Logged("JA1ABC", "TK", 1);
  entry.band = 0;
  // Worked on 3.5 MHz, typed on 1.9 MHz: the band key in the number field
  // moves the contact onto 3.5 MHz before Enter.
  ScriptText("JA1ABC");
  ScriptKey(Key::Space);
  ScriptKey(Key::b);
  ScriptKey(Key::Enter);
  ScriptPause(1);
  ScriptKey(Key::Enter);  // dismisses the DUPE notice
  Run({T("JA2XYZ"), K(Key::Space), T("NA"), K(Key::Enter)});
  // The DUPE notice's bottom line showed the earlier contact.
  bool shown = false;
  for (const std::string& line : seen)
    if (line.substr(line.find('|')).find("JA1ABC") != std::string::npos) shown = true;
  EXPECT_TRUE(shown);
  EXPECT_EQ(Call(), "JA2XYZ    ");
  EXPECT_EQ(int(entry.band), 1);
}

TEST_F(EntryTest, AnEditedContactTurnedIntoADupeKeepsItsMemo) {
  Dupe.DupeBeep = false;
  Logged("JH1XYZ", "TK", 2);
  Logged("JA1ABC", "TK", 2);
  // The second contact is edited; its memo is number 7.
  Entry.EditMode = true;
  entry = Log.last->record;
  entry.memoNo = 7;
  ScriptKey(Key::CtrlW);
  ScriptText("JH1XYZ");
  ScriptKey(Key::Enter);
  ScriptPause(1);
  ScriptKey(Key::Enter);  // dismisses the DUPE notice
  ScriptSteps({T("JA1ABD"), K(Key::Space), T("TK"), K(Key::Enter)});
  EditEntry(entry, 1);
  EXPECT_EQ(Call(), "JA1ABD    ");
  EXPECT_EQ(int{entry.memoNo}, 7);  // a packed field, by value
  Entry.EditMode = false;
}

TEST_F(EntryTest, AContactWithoutACallIsNeverFinished) {
  struct Case {
    const char* name;
    std::vector<KeyStep> keys;
  } cases[] = {
      {"Enter on an empty call", {K(Key::Space), T("TK"), K(Key::Enter)}},
      {"k in the number field", {T("JA1ABC"), K(Key::Space), K(Key::k), T("TK"), K(Key::Plus)}},
  };
  for (const Case& c : cases) {
    SetUp();
    ScriptSteps(c.keys);
    ScriptPause(1);
    ScriptKey(Key::Esc);  // takes the notice away
    ScriptText("JA5XX");
    ScriptKey(Key::Enter);
    EditEntry(entry);
    EXPECT_TRUE(Seen("No call")) << c.name;
    EXPECT_EQ(Call(), "JA5XX     ") << c.name;
    EXPECT_EQ(Rcvd(), "TK       ") << c.name;
  }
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
  EXPECT_EQ(int(entry.time), 2107);
  EXPECT_EQ(entry.month, 8);
  EXPECT_EQ(entry.day, 20);
  SetUp();
  Entry.ManualDate = true;
  Entry.ManualMonth = 3;
  Entry.ManualDay = 1;
  Entry.ManualTime = 930;
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(int(entry.time), 930);
  EXPECT_EQ(entry.month, 3);
  EXPECT_EQ(entry.day, 1);
  EXPECT_EQ(CellText(2, 23, 4), "0930");
  // t stamps again from the clock when there is no manual date.
  SetUp();
  entry.time = 1;
  Run({T("t"), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(int(entry.time), 2107);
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
    ScriptKeys({Key::CtrlV, Key::Del, Key::Del, Key::Del, Key::Del});
    ScriptText(c.typed);
    Run({K(kEnter), K(kEnter)});
    EXPECT_EQ(int(entry.time), c.time) << c.typed;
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
  ScriptKeys({Key::Del, Key::Del, Key::Del, Key::Del});
  ScriptText("2215");
  ScriptKey(kEnter);
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(int(entry.time), 2215);
  EXPECT_EQ(Entry.ManualTime, 2215);
}

TEST_F(EntryTest, CtrlLCopiesTheLastCall) {
  std::memcpy(Entry.LastCall, "JA1ZZZ    ", 10);
  Run({K(Key::CtrlL), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Call(), "JA1ZZZ    ");
  SetUp();
  ScriptKey(Key::CtrlL, true);
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  std::string qrl = KeyedToEnd();
  EXPECT_EQ(qrl, Reference("QRL?"));
  // With PTT switching on, PTT is on before the first mark and off after
  // the last, as for every stored message.
  SetUp();
  SetPttEnabled(true);
  ScriptKey(Key::CtrlL, true);
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(KeyedToEnd(), qrl);
  auto ptt = PttEdges();
  auto key = KeyEdges();
  ASSERT_EQ(ptt.size(), 2u);
  ASSERT_FALSE(key.empty());
  EXPECT_TRUE(ptt[0].on);
  EXPECT_LT(ptt[0].tick, key.front().tick);
  EXPECT_GT(ptt[1].tick, key.back().tick);
}

TEST_F(EntryTest, TabSendsMessageTwoAndGoesOnToTheNumberField) {
  // C is typed while the call goes out: the call is corrected on air. Once
  // the call field has gone out the number field follows without a Space.
  ticking = true;
  ScriptText("JA1AB");
  ScriptKey(kTab);
  ScriptText("C");
  ScriptPause(100);
  Run({T("TK"), K(kEnter)});
  EXPECT_EQ(Call(), "JA1ABC    ");
  EXPECT_EQ(Rcvd(), "TK       ");
  std::string keyed = KeyedToEnd();
  EXPECT_EQ(keyed, Reference("JA1ABC 5NN"));
}

TEST_F(EntryTest, TabOnADuplicateSendsMessageEightAndShowsTheDupe) {
  Dupe.DupeBeep = false;
  ticking = true;
  Logged("JH1XYZ", "TK", 2);
  ScriptText("JH1XYZ");
  ScriptKey(kTab);
  ScriptPause(100);
  ScriptKey(kEnter);  // dismisses the DUPE notice
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_TRUE(Seen(EarlierContact()));
  EXPECT_EQ(Call(), "JA1ABC    ");
  std::string keyed = KeyedToEnd();
  EXPECT_EQ(keyed, Reference("QSO B4"));
}

TEST_F(EntryTest, ACallCorrectedIntoADupeWhileItGoesOutSendsNothingOfMessageTwoAfterIt) {
  // Message 8 is shorter than the place the keyer has reached in message 2:
  // nothing is left of it to send, and what message 2 had there ("5NN")
  // must not go out to a station already worked.
  // The key waits come about every 4 ms here, as the real ones come every
  // millisecond, so the reload is not late.
  Dupe.DupeBeep = false;
  ticking = true;
  tickStep = 5;
  Logged("JH1XYZ", "TK", 2);
  ScriptText("JH1XY");
  ScriptKey(kTab);
  ScriptText("Z");
  ScriptPause(4000);
  ScriptKey(kEnter);  // dismisses the DUPE notice
  Run({T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_TRUE(Seen(EarlierContact()));
  std::string keyed = KeyedToEnd();
  EXPECT_EQ(keyed, Reference("JH1XYZ"));
}

TEST_F(EntryTest, TabInVoiceModeLeavesTheCwBeingSentAlone) {
  // Tab plays voice message 2; the CW going out meanwhile (QRL?) is no
  // Tab message and is not overwritten with message 2 of set A.
  SetVoiceEnabled(true);
  entry.mode = 0;
  ticking = true;
  tickStep = 5;
  ScriptText("JA1ABC");
  ScriptKey(Key::CtrlL, true);  // Shift+Ctrl+L: QRL? in CW
  ScriptPause(20);
  ScriptKey(kTab);
  ScriptPause(20);
  Run({T("TK"), K(kEnter)});
  EXPECT_EQ(Rcvd(), "TK       ");  // the number field followed the Tab
  std::string keyed = KeyedToEnd();
  EXPECT_EQ(keyed, Reference("QRL?"));
}

TEST_F(EntryTest, KeyerKeys) {
  // f switches to set B, F1 sends its first message.
  Run({T("f"), K(0x3B00), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(MessageState.MessageSet, 2);
  EXPECT_EQ(CellText(1, 25, 7), "QRZ?   ");
  std::string f1 = KeyedToEnd();
  EXPECT_EQ(f1, Reference("QRZ?"));
  // Speed, sidetone, the paddle's levers, the capture.
  SetUp();
  uint8_t wpm = KeyerSettings.Wpm;
  bool tone = KeyerOutput.Sidetone;
  uint8_t dit = KeyerSettings.DitCode;
  Run({T("yy"), T("u"), K(0x1414), K(0x1312), K(0x1011), T("JA1ABC"), K(kSpace), T("TK"),
       K(kEnter)});
  EXPECT_EQ(KeyerSettings.Wpm, wpm + 1);
  EXPECT_EQ(CellText(72, 10, 2), std::to_string(wpm + 1));
  EXPECT_EQ(KeyerOutput.Sidetone, !tone);
  EXPECT_EQ(CellText(76, 14, 3), tone ? "Off" : "On ");
  EXPECT_EQ(KeyerSettings.DahCode, dit);
  EXPECT_TRUE(Keyer.CaptureOn);
  // Esc while sending stops the sending and opens no menu.
  SetUp();
  Run({K(0x3B00), K(kEsc), T("JA1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_FALSE(Keyer.Sending);
  // Ctrl+Z: the CQ loop, stopped by the first call character typed.
  SetUp();
  ScriptKey(Key::CtrlZ);
  ScriptText("J");
  Run({T("A1ABC"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_FALSE(Keyer.Sending);
  EXPECT_FALSE(Keyer.AbortOnTyping);
  EXPECT_EQ(Call(), "JA1ABC    ");
}

TEST_F(EntryTest, WindowKeysOpenTheirWindowsAndComeBack) {
  Logged("JH1XYZ", "TK", 2);
  Logged("JA1QQQ", "NA", 3);
  struct Case {
    const char* name;
    bool numberField;
    uint16_t key;
    std::string shown;
    std::string hidden;  // never on the screen
  } cases[] = {
      {"F9", true, 0x4300, "TK " + Utf8ToSjis("東京"), "@"},
      {"F9 on a worked multiplier", true, 0x4300, Utf8ToSjis("交信済みです"), "@"},
      {"F10 call: this band", false, 0x4400, "JH1XYZ    599TK", "JA1QQQ"},
      {"Shift+F10 all bands", false, 0x5D00, "JA1QQQ    599NA", "@"},
      {"F10 exchange", true, 0x4400, "JH1XYZ    599TK", "JA1QQQ"},
      {"@ position", false, 0x1A40, "JH1XYZ    599TK", "JA1QQQ"},
      {"Alt+Z", false, 0x2C00, "Multi Map", "@"},
  };
  for (const Case& c : cases) {
    SetUp();
    Logged("JH1XYZ", "TK", 2);
    Logged("JA1QQQ", "NA", 3);
    ScriptText("J");
    if (c.numberField) {
      ScriptKey(kSpace);
      ScriptText("TK");
    }
    ScriptKey(c.key);
    ScriptPause(1);
    ScriptKey(kEnter);  // the window's key
    if (!c.numberField) ScriptKey(kSpace);
    ScriptKey(Key::w);  // the number field cleared
    ScriptText("TK");
    ScriptKey(kEnter);
    EditEntry(entry);
    EXPECT_TRUE(OnScreen(c.shown)) << c.name;
    EXPECT_FALSE(OnScreen(c.hidden)) << c.name;
    EXPECT_EQ(PopupDepth(), 0) << c.name;
    EXPECT_EQ(Call(), "J         ") << c.name;
  }
}

TEST_F(EntryTest, ASubsystemsRowsReachItsKeysInBothFields) {
  // A subsystem's rows: one key, and a run of eight codes.
  static const KeyRow rows[] = {
      {Key::AltT, 0, 0, "Alt+T", kInFields, kAnyMode, kAnyShift, 0, RecordingRow, "test"},
      {Key::F1, 0, 8, "F1-F8", kInFields, kAnyMode, kAnyShift, 0, RecordingRow, "test"},
  };
  RegisterKeys(rows);
  Logged("JA9AAA", "TY", 5);
  Run({K(Key::AltT), T("JA1ABC"), K(Key::Space), T("TK"), K(0x3D00), K(Key::Enter)});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(uint16_t{1}, 0));  // call field
  EXPECT_EQ(asked[1], std::make_pair(uint16_t{2}, 2));  // number field, F3
  EXPECT_EQ(Call(), "JA1ABC    ");
  EXPECT_EQ(Rcvd(), "TK       ");
}

TEST_F(EntryTest, PaddleCaptureTypesIntoTheCallFieldOnly) {
  // ".-" completed on the paddle, capture on: the call field takes "A".
  const uint8_t a[] = {DitMark, ElementGap, DahMark, ElementGap, EndCode};
  Keyer.CaptureOn = true;
  for (int i = 0; i < 5; ++i) Keyer.CaptureBuffer[i] = a[i];
  Run({T("B"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Call(), "AB        ");
  EXPECT_EQ(Keyer.CaptureBuffer[0].load(), EndCode) << "taken once";
  // Capture off: the character stays unused.
  SetUp();
  Keyer.CaptureOn = false;
  for (int i = 0; i < 5; ++i) Keyer.CaptureBuffer[i] = a[i];
  Run({T("B"), K(kSpace), T("TK"), K(kEnter)});
  EXPECT_EQ(Call(), "B         ");
  Keyer.CaptureBuffer[0] = EndCode;
}

TEST_F(EntryTest, KeysOfLaterSubsystemsDoNothingWithoutTheirSubsystem) {
  const uint16_t keys[] = {0x0D5E, 0x1600, 0x5100, 0x51E0, 0x6700, 0x1200, 0xA100,
                           0x0C5F, 0x735F, 0x2600, 0x3200, 0x2200, 0x1F00, 0x3100,
                           0x1400, 0x2F76, 0x180F, 0x1910, 0x1100};
  for (uint16_t k : keys) {
    SetUp();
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
