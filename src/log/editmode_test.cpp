// The edit mode driven by scripted keys over a real log file: the cursor
// keys and pages with the rows they show, the edit of a contact (in place,
// cancelled, refused as a duplicate, unchanged), the insert, the delete of
// the only, the first, a middle and the last contact, the band and mode of
// later contacts with the DATA window and the marks following, damaged
// records, a write that fails, the SuperCheck2 box, the Up key of the entry
// line and the edit loop's rows against docs/KEYS.md.
#include "log/editmode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keyer/engine.h"
#include "keyer/messages.h"
#include "log/change.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/sjis.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"
#include "support/cells.h"
#include "support/logfiles.h"
#include "support/logger.h"

namespace fs = std::filesystem;

namespace {

const char* const kCodes[] = {"TK", "OS", "NA"};

QsoRecord Contact(int i, int band = 2) {
  char call[24];
  std::snprintf(call, sizeof call, "JA1A%02d", i);
  return Qso()
      .Call(call)
      .Rcvd(kCodes[i % 3])
      .Date(8, 20)
      .Time(2000 + i % 60)
      .Rst(59)
      .Band(band)
      .Mode(1)
      .Power(7);
}

std::string FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return "<none>";
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<QsoRecord> ListRecords() {
  std::vector<QsoRecord> rs;
  for (QsoNode* n = Log.head.next; n; n = n->next) rs.push_back(n->record);
  return rs;
}

std::vector<std::string> ListCalls() {
  std::vector<std::string> calls;
  for (QsoNode* n = Log.head.next; n; n = n->next) calls.emplace_back(n->callText.View());
  return calls;
}

// The screen and the cursor when the script first ran out; then Esc until
// everything has unwound.
struct Shot {
  std::string cells;
  EditLoopState loop;
  bool taken = false;
  int empties = 0;
} shot;

void TakeShot() {
  if (!shot.taken) {
    shot.cells.assign(reinterpret_cast<const char*>(VideoRam), kScreenBytes);
    shot.loop = EditLoop;
    shot.taken = true;
  }
  if (++shot.empties < 8) ScriptKey(Key::Esc);
}

std::string ShotText(int x, int y, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += shot.cells[((y - 1) * 80 + x - 1 + i) * 2];
  return s;
}
uint8_t ShotAttr(int x, int y) {
  return static_cast<uint8_t>(shot.cells[((y - 1) * 80 + x - 1) * 2 + 1]);
}
// The call on log-window line k (1..20) when the script ran out.
std::string CallOnRow(int k) {
  std::string s = ShotText(7, k + 2, 10);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class EditModeTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    ScriptOnEmpty(TakeShot);
    shot = Shot{};
    bin = dir / "contest.bin";
    bak = dir / "contest.bak";
    entry = BlankRecord();
    entry.band = 2;
    entry.mode = 1;
    entry.rst = 59;
  }
  // A log of these records on disk, loaded as start-up loads it, on the
  // contest screen's log window.
  void Start(const std::vector<QsoRecord>& rs) { ASSERT_NO_FATAL_FAILURE(Load(rs)); }
  void Load(const std::vector<QsoRecord>& rs) {
    ResetPersistence();
    std::ofstream(bin, std::ios::binary | std::ios::trunc) << LogBytes(rs);
    OpenLog((dir / "contest").string());
    LoadLog();
    RecomputeScore(Log);
    // As the logger writes them: the marks and points in the file.
    ASSERT_TRUE(WriteLogList(false));
    DrawLogWindow();
    DrawDataWindow();
    UpdateScore();
    ConsoleWindow(2, 3, 31, 23);
    ShowLast20(Log);
  }
  void StartWith(int n) {
    std::vector<QsoRecord> rs;
    for (int i = 0; i < n; ++i) rs.push_back(Contact(i));
    Start(rs);
  }
  // The keys and texts, then the edit mode from the entry line.
  void Run(std::initializer_list<KeyStep> steps) {
    ScriptSteps(steps);
    EnterEditMode(entry);
  }
  // The file is the list, byte for byte, and both are `want`.
  void ExpectLog(const std::vector<QsoRecord>& want) {
    std::vector<std::string> calls;
    for (const QsoRecord& r : want) calls.emplace_back(CallTextOf(r).View());
    EXPECT_EQ(ListCalls(), calls);
    EXPECT_EQ(FileBytes(bin).size(), want.size() * kQsoRecordSize);
    EXPECT_EQ(FileBytes(bin), LogBytes(ListRecords()));
  }
  fs::path bin, bak;
  QsoRecord entry;
};

constexpr uint16_t kEnter = Key::Enter, kEsc = Key::Esc, kSpace = Key::Space;
const auto kUp = K(Key::Up), kDown = K(Key::Down), kHome = K(Key::Home), kIns = K(Key::Ins),
           kDel = K(Key::Del), kB = K(Key::b), kM = K(Key::m), kOk = K(kEnter), kNo = K(kEsc),
           kField = K(kSpace), kClear = K(Key::CtrlW), kYes = K('y');

// ---- moving -------------------------------------------------------------------

TEST_F(EditModeTest, TheCursorKeysAndPagesKeepTheRowsInStepWithTheLog) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int row;
    long pos;
  };
  std::vector<uint16_t> up19(19, Key::Up), up20(20, Key::UpPad), down20(21, Key::Down);
  down20[0] = Key::Home;
  auto with = [](std::vector<uint16_t> a, std::initializer_list<uint16_t> b) {
    a.insert(a.end(), b);
    return a;
  };
  const Case cases[] = {
      {"the start: the last contact on row 20", {}, 20, 44},
      {"19 up: row 1", up19, 1, 25},
      {"20 up: the window moves down one line", up20, 1, 24},
      {"Ctrl+P is Up", std::vector<uint16_t>(20, Key::CtrlP), 1, 24},
      {"PgUp 20 back, the row kept", with(up20, {Key::PgUp}), 1, 4},
      {"PgUp near the top: the first 20", with(up20, {Key::PgUp, Key::PgUpPad}), 1, 0},
      {"PgUp from a lower row", {Key::Up, Key::Up, Key::Up, Key::Up, Key::Up, Key::PgUp}, 15, 19},
      {"Home", {Key::Home}, 1, 0},
      {"Up on the first contact does nothing", {Key::HomePad, Key::Up}, 1, 0},
      {"Down on a lower row", {Key::Home, Key::Down, Key::CtrlN}, 3, 2},
      {"PgDn 20 on", {Key::Home, Key::PgDn}, 1, 20},
      {"PgDn near the end: the last 20", {Key::Home, Key::PgDn, Key::PgDnPad}, 1, 25},
      {"Down on the last contact does nothing", {Key::Down, Key::DownPad}, 20, 44},
      {"Down on row 20 with a later contact", down20, 20, 20},
      {"other keys are ignored", {Key::F1, 'x', Key::Tab, Key::CtrlA, Key::Left}, 20, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    StartWith(45);
    for (uint16_t k : c.keys) ScriptKey(k);
    EnterEditMode(entry);
    ASSERT_TRUE(shot.taken);
    EXPECT_EQ(shot.loop.Row, c.row);
    EXPECT_EQ(shot.loop.Pos, c.pos);
    // Every row shows the contact the invariant puts there.
    for (int k = 1; k <= 20; ++k) {
      char want[24];
      std::snprintf(want, sizeof want, "JA1A%02ld", c.pos + k - c.row);
      EXPECT_EQ(CallOnRow(k), want) << "row " << k;
    }
    TearDown();
  }
}

TEST_F(EditModeTest, ALogOfTwentyOrFewerHasNoPagesAndLeavesWithItsLinesAtTheBottom) {
  StartWith(10);
  Run({kHome, K(Key::PgUp), K(Key::PgDn), kUp, kUp});
  EXPECT_EQ(shot.loop.Row, 18);
  EXPECT_EQ(shot.loop.Pos, 7);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(ShotText(2, k + 2, 30), std::string(30, ' '));
  EXPECT_EQ(CallOnRow(11), "JA1A00");
  EXPECT_EQ(CallOnRow(20), "JA1A09");
  // Leaving: the entry row is the window's again, the contacts above it.
  EXPECT_FALSE(Entry.EditMode);
  EXPECT_EQ(Windows.LogRow, kEntryRow);
  EXPECT_EQ(CellText(7, 22, 6), "JA1A09");
}

TEST_F(EditModeTest, AnEmptyLogHasNoEditModeAndTheUpKeyOnlyActsOnTheEntryLine) {
  StartWith(0);
  ScriptKey(kEsc);
  EnterEditMode(entry);
  EXPECT_EQ(ScriptPending(), 1);  // nothing read
  EXPECT_FALSE(Entry.EditMode);
  ScriptClear();

  // Up is the entry line's key in both fields, outside the edit mode only.
  for (uint8_t field : {kInCall, kInNumber}) {
    const KeyRow* row = FindKey(Key::UpPad, field, false);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(ActsIn(*row, false));
    EXPECT_FALSE(ActsIn(*row, true));
  }
  // From the call field: the cursor comes back where it was.
  StartWith(3);
  ScriptText("JA1");
  ScriptKeys({Key::Up, Key::Up, kEsc});
  ScriptText("NEW");
  ScriptKeys({kSpace});
  ScriptText("TK");
  ScriptKey(kEnter);
  ScriptOnEmpty(nullptr);
  EditEntry(entry);
  EXPECT_EQ(std::string(entry.call, 10), "JA1NEW    ");
  EXPECT_EQ(std::string(entry.rcvd, 2), "TK");
  EXPECT_FALSE(Entry.EditMode);
}

// ---- edit -----------------------------------------------------------------------

TEST_F(EditModeTest, AnEditIsWrittenInPlaceWithoutABak) {
  StartWith(25);
  // Up three times: contact 21; Enter; the call typed anew; then Esc.
  Run({kUp, kUp, kUp, kOk, kClear, T("JA1FIX")});
  // The line being edited is red.
  EXPECT_EQ(CallOnRow(17), "JA1FIX");
  EXPECT_EQ(ShotAttr(7, 19), 15 | 64);
  EXPECT_EQ(ShotAttr(2, 19), 15 | 64);
  std::vector<QsoRecord> want;
  for (int i = 0; i < 25; ++i) want.push_back(Contact(i));
  ExpectLog(want);  // Esc gave the edit up

  shot = Shot{};
  Run({kUp, kUp, kUp, kOk, kClear, T("JA1FIX"), kOk});
  EXPECT_EQ(CallOnRow(17), "JA1FIX");
  EXPECT_EQ(ShotAttr(7, 19), 15);
  EXPECT_EQ(shot.loop.Row, 17);
  SetCall(want[21], "JA1FIX");
  ExpectLog(want);
  EXPECT_EQ(FileBytes(bak), "<none>");
}

TEST_F(EditModeTest, AnEditIntoADuplicateIsRefusedAndAnUnchangedEditWritesNothing) {
  StartWith(5);
  const std::string before = FileBytes(bin);
  fs::last_write_time(bin, fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto stamp = fs::last_write_time(bin);
  // Enter, Enter: the contact unchanged is no duplicate of itself.
  Run({kOk, kOk, kUp});
  EXPECT_EQ(shot.loop.Pos, 3);
  EXPECT_EQ(fs::last_write_time(bin), stamp);
  // The call of contact 0 on the same band: the DUPE notice, the fields
  // cleared, the editor goes on; Esc gives it up.
  SetUp();
  StartWith(5);
  Run({kOk, kClear, T("JA1A00"), kOk});
  EXPECT_EQ(ShotText(7, 22, 10), "JA1A00    ");  // the notice waits with the call in 13
  EXPECT_EQ(ShotAttr(7, 22), 13 | 64);
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(ListCalls()[4], "JA1A04");
  // The same call on another band is no duplicate.
  SetUp();
  StartWith(5);
  Run({kOk, kClear, T("JA1A00"), kB, kOk});
  EXPECT_EQ(ListCalls()[4], "JA1A00");
  EXPECT_EQ(NodeAtPosition(Log, 4)->record.band, 3);
  QsoRecord onDisk;
  ASSERT_TRUE(ReadLogRecord(4, onDisk));
  EXPECT_EQ(std::string(onDisk.call, 6), "JA1A00");
  EXPECT_EQ(onDisk.band, 3);
}

TEST_F(EditModeTest, AnInvalidExchangeInAnEditIsToldAsOnTheEntryLine) {
  StartWith(5);
  const std::string before = FileBytes(bin);
  Run({kOk, kField, kClear, T("ZZ"), kOk});
  EXPECT_EQ(ShotText(2, 24, 14), "Invalid number");
  EXPECT_EQ(ShotAttr(2, 24), 14);
  EXPECT_EQ(FileBytes(bin), before);  // Esc then gave the edit up
  EXPECT_EQ(std::string(NodeAtPosition(Log, 4)->record.rcvd, 2), "OS");
}

TEST_F(EditModeTest, AnEditThatMakesANewMultiplierMovesTheMarksAndTheScore) {
  StartWith(4);  // TK OS NA TK: the last TK has no mark
  // Exchange of the last contact to HS: a new multiplier.
  Run({kOk, kField, kClear, T("HS"), kOk});
  EXPECT_EQ(NodeAtPosition(Log, 3)->record.newMulti, 1);
  EXPECT_EQ(TotalMultipliers(), 4u);
  EXPECT_EQ(CellText(51, 14, 9), "        4");  // the DATA window follows
  EXPECT_EQ(CellChar(31, 22), '*');
  // The record on disk keeps the mark it had; the next rewrite brings it.
  QsoRecord onDisk;
  ASSERT_TRUE(ReadLogRecord(3, onDisk));
  EXPECT_EQ(std::string(onDisk.rcvd, 2), "HS");
  EXPECT_EQ(onDisk.newMulti, 0);
}

// ---- insert -----------------------------------------------------------------

TEST_F(EditModeTest, AnInsertGoesBeforeTheContactOnTheCursorWithItsBandAndTime) {
  StartWith(5);
  const std::string before = FileBytes(bin);
  // Esc in the insert: everything as it was, the lines below back in place.
  Run({kUp, kIns, T("JR1NEW")});
  EXPECT_EQ(CallOnRow(19), "JR1NEW");
  EXPECT_EQ(CallOnRow(20), "JA1A03");  // moved down for the new line
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(CellText(7, 21, 6), "JA1A03");  // left edit mode: the log as it was
  EXPECT_EQ(FileBytes(bak), "<none>");

  SetUp();
  StartWith(5);
  Run({kUp, kIns, T("JR1NEW"), kField, T("OS"), kOk, kDown});
  QsoRecord added = Contact(3);
  SetCall(added, "JR1NEW");
  SetRcvd(added, "OS");
  std::vector<QsoRecord> want = {Contact(0), Contact(1), Contact(2), added, Contact(3), Contact(4)};
  ExpectLog(want);
  EXPECT_EQ(FileBytes(bak), before);  // the insert rotates the .bak
  EXPECT_EQ(shot.loop.Pos, 4);
  EXPECT_EQ(shot.loop.Row, 20);
  EXPECT_EQ(CallOnRow(19), "JR1NEW");
  EXPECT_EQ(ShotText(2, 21, 30), "2003 JR1NEW    599OS  7    1  ");

  // A duplicate of another contact is refused (also of the one it goes
  // before: the new contact is not that one).
  SetUp();
  StartWith(5);
  Run({kIns, T("JA1A04"), kField});
  EXPECT_EQ(ShotText(7, 22, 10), "JA1A04    ");
  EXPECT_EQ(ShotAttr(7, 22), 13 | 64);
  EXPECT_EQ(Log.count, 5);
}

// ---- delete -----------------------------------------------------------------

TEST_F(EditModeTest, DeletingTheFirstAMiddleAndTheLastContactShowsTheRightLines) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int gone;
    int row;  // the cursor afterwards
    long pos;
  };
  const std::vector<Case> cases = {
      {"the last, on row 20", {}, 29, 20, 28},
      {"a middle one", {Key::Up, Key::Up, Key::Up}, 26, 17, 25},
      {"the first, on row 1", {Key::Home}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    StartWith(30);
    const std::string before = FileBytes(bin);
    std::vector<QsoRecord> want;
    for (int i = 0; i < 30; ++i)
      if (i != c.gone) want.push_back(Contact(i));
    for (uint16_t k : c.keys) ScriptKey(k);
    // Esc at the question keeps the contact; then Del, 'y'.
    ScriptKeys({Key::Del, kEsc});
    ScriptKeys({Key::CtrlY, 'y'});
    EnterEditMode(entry);
    ASSERT_TRUE(shot.taken);
    EXPECT_EQ(shot.loop.Row, c.row);
    EXPECT_EQ(shot.loop.Pos, c.pos);
    for (int k = 1; k <= 20; ++k) {
      long q = c.pos + k - c.row;
      std::string s = q < 0 ? "" : std::string(CallTextOf(want[q]).View());
      EXPECT_EQ(CallOnRow(k), s) << "row " << k;
    }
    ExpectLog(want);
    EXPECT_EQ(FileBytes(bak), "<none>");  // a delete makes no .bak
    EXPECT_NE(FileBytes(bin), before);
    TearDown();
  }
}

TEST_F(EditModeTest, DeletingTheOnlyContactLeavesAnEmptyLogAndTheEntryLine) {
  StartWith(1);
  ScriptOnEmpty(nullptr);
  ScriptKeys({Key::Del, 'y'});
  EnterEditMode(entry);
  EXPECT_EQ(ScriptPending(), 0);
  EXPECT_FALSE(Entry.EditMode);
  EXPECT_EQ(Log.count, 0);
  EXPECT_EQ(FileBytes(bin), "");
  EXPECT_EQ(Windows.LogRow, kEntryRow);
  EXPECT_EQ(CellText(2, 22, 30), std::string(30, ' '));
  EXPECT_EQ(TotalQsos(), 0u);
  EXPECT_EQ(CellText(51, 13, 9), "        0");
  // A new contact goes into the empty file.
  QsoRecord r = Contact(7);
  EXPECT_TRUE(LogContact(r));
  EXPECT_EQ(FileBytes(bin), LogBytes({r}));
}

TEST_F(EditModeTest, DeletingTheFirstOfAMultiplierMovesItsMark) {
  StartWith(4);  // TK OS NA TK
  Run({kUp, kUp, kUp, kDel, kYes});
  EXPECT_EQ(NodeAtPosition(Log, 2)->record.newMulti, 1);  // the later TK
  EXPECT_EQ(CellChar(31, 22), '*');
}

// ---- band and mode ----------------------------------------------------------------

TEST_F(EditModeTest, ABandChangeChangesEveryLaterContactAndTheScoreFollows) {
  StartWith(6);  // TK OS NA TK OS NA on 7
  const std::string before = FileBytes(bin);
  // Contact 2 and later to 14 MHz (Down three times from the remembered 1.9).
  Run({kUp, kUp, kUp, kB, kDown, kDown, kDown, kOk});
  std::vector<QsoRecord> want;
  for (int i = 0; i < 6; ++i) want.push_back(Contact(i, i < 2 ? 2 : 3));
  ExpectLog(want);
  EXPECT_EQ(FileBytes(bak), before);
  for (int k = 15; k <= 20; ++k) {
    EXPECT_EQ(ShotText(24, k + 2, 4), k < 17 ? "7   " : "14  ") << k;
    // Marks: TK and OS on 7, NA and then TK and OS again on 14.
    EXPECT_EQ(ShotText(31, k + 2, 1), k <= 19 ? "*" : " ") << k;
  }
  EXPECT_EQ(ShotText(40, 8, 4), "   2");  // 7 MHz: 2 contacts, 2 multipliers
  EXPECT_EQ(ShotText(45, 8, 4), "   2");
  EXPECT_EQ(ShotText(40, 9, 4), "   4");  // 14 MHz: 4 contacts, 3 multipliers
  EXPECT_EQ(ShotText(45, 9, 4), "   3");
  EXPECT_EQ(Help.pickChoice[kPickBand], 4);

  // Esc in the list changes nothing.
  SetUp();
  StartWith(6);
  Run({kB, kDown, kNo, kM, kNo});
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(FileBytes(bak), "<none>");
}

// JA3DUP on 7 and on 14 MHz, the band of the first one onward set to 14:
// both contacts stay, the later one is a dupe that scores nothing, shown
// with 0 points and a D, counted apart in the DATA window and written so.
TEST_F(EditModeTest, ABandChangeThatMakesADupeKeepsItAndScoresItNothing) {
  QsoRecord first = Contact(0), other = Contact(1), later = Contact(2, 3);
  SetCall(first, "JA3DUP");
  SetCall(later, "JA3DUP");
  SetRcvd(later, "TK");
  Start({first, other, later});
  Run({kUp, kUp, kB, kDown, kDown, kDown, kOk});
  ASSERT_EQ(ListCalls(), (std::vector<std::string>{"JA3DUP", "JA1A01", "JA3DUP"}));
  for (const QsoRecord& r : ListRecords()) EXPECT_EQ(r.band, 3);
  EXPECT_EQ(Score.BandQsos[3], 2u);
  EXPECT_EQ(Score.MultiCount[3], 2u);  // TK of the dupe is no multiplier
  EXPECT_EQ(Score.Dupes, 1u);
  EXPECT_EQ(CurrentScore(), 2u * 2u);
  EXPECT_EQ(ShotText(29, 22, 3), "0 D");  // row 20 of the edit loop
  EXPECT_EQ(ShotAttr(31, 22), 13);
  EXPECT_EQ(ShotText(29, 21, 3), "1 *");  // JA1A01's OS counts on 14
  EXPECT_EQ(CellText(29, 22, 3), "0 D");  // and after the edit mode
  EXPECT_EQ(CellText(34, 12, 26), " Dupes         :         1");
  EXPECT_EQ(CellText(51, 13, 9), "        2");  // Total QSOs
  EXPECT_EQ(FileBytes(bin)[2 * 32 + 28], 0);    // its points on disk
  EXPECT_EQ(FileBytes(bin)[2 * 32 + 27], 0);    // no new-multiplier mark
  // Setting it back to 7 MHz makes it count again; the line goes.
  shot = Shot{};
  Run({kB, kUp, kOk});
  EXPECT_EQ(Score.Dupes, 0u);
  EXPECT_EQ(CellText(34, 12, 26), std::string(26, ' '));
  EXPECT_EQ(CellText(29, 22, 3), "1 *");
}

TEST_F(EditModeTest, AModeChangeSetsTheModeOfLaterContactsAndNamesIt) {
  StartWith(6);
  // Item 2 is SSB (mode 0), item 4 AM (mode 3).
  Run({kUp, kM, kDown, kOk});
  std::vector<QsoRecord> want;
  for (int i = 0; i < 6; ++i) want.push_back(Contact(i));
  ExpectLog(want);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ListRecords()[i].mode, i >= 4 ? 0 : 1) << i;
  const std::string frame(1, static_cast<char>(FrameChars.c[3]));
  for (int k = 15; k <= 20; ++k)
    EXPECT_EQ(ShotText(1, k + 2, 3), k >= 19 ? "SSB" : frame + "20") << k;
  EXPECT_EQ(ShotText(17, 21, 3), " 59");  // the report as a phone contact shows it
  // Once the edit mode is left the frame's left side is whole again.
  for (int y = 3; y <= 22; ++y) {
    EXPECT_EQ(CellChar(1, y), FrameChars.c[3]) << y;
    EXPECT_EQ(CellAttr(1, y), Windows.FrameColour) << y;
  }

  SetUp();
  StartWith(3);
  Run({kUp, kUp, kHome, kM, kUp, kUp, kOk});
  ASSERT_EQ(ListRecords().size(), 3u);
  for (const QsoRecord& r : ListRecords()) EXPECT_EQ(r.mode, 2);  // FM, item 3
}

// ---- bad input and failures -------------------------------------------------------

TEST_F(EditModeTest, DamagedRecordsAreShownAndEditedWithoutHarm) {
  QsoRecord bad = Contact(1);
  bad.band = 14;
  bad.mode = 9;
  Start({Contact(0), bad});
  Run({});
  EXPECT_EQ(ShotText(24, 22, 4), "18  ");
  EXPECT_EQ(ShotText(17, 22, 3), " 59");
  shot = Shot{};
  Run({kOk, kB, K(Key::CtrlF1), kOk});
  // b from the damaged band went to an enabled one; the edit is written.
  uint8_t band = NodeAtPosition(Log, 1)->record.band;
  EXPECT_LT(band, kBandCount);
  EXPECT_EQ(FileBytes(bin), LogBytes(ListRecords()));
}

ssize_t FailingPwrite(int, const void*, size_t, off_t) {
  errno = EIO;
  return -1;
}
int FailingRename(const char*, const char*) {
  errno = EROFS;
  return -1;
}

TEST_F(EditModeTest, AWriteThatFailsIsToldTheListKeepsTheChangeAndTheExitWritesIt) {
  StartWith(5);
  const std::string before = FileBytes(bin);
  static LogFileBackend failingWrite;
  failingWrite = PosixLogFiles;
  failingWrite.pwrite = FailingPwrite;
  UseLogFiles(&failingWrite);
  Run({kOk, kClear, T("JA1FIX"), kOk, K('x')});  // 'x' answers the Error pop-up
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(ListCalls()[4], "JA1FIX");
  EXPECT_EQ(CallOnRow(20), "JA1FIX");  // the screen shows what the log holds
  EXPECT_TRUE(LogFile.unsaved);
  UseLogFiles(nullptr);
  ASSERT_TRUE(ExitProgram());
  EXPECT_EQ(FileBytes(bin), LogBytes(ListRecords()));

  // A delete whose rename is refused: told as write-protected, the list
  // without the contact, the file whole as it was.
  SetUp();
  StartWith(5);
  static LogFileBackend failingRename;
  failingRename = PosixLogFiles;
  failingRename.rename = FailingRename;
  UseLogFiles(&failingRename);
  shot = Shot{};
  ScriptKeys({Key::Del, 'y'});
  EnterEditMode(entry);
  EXPECT_EQ(FileBytes(bin), before);
  EXPECT_EQ(Log.count, 4);
  EXPECT_NE(ShotText(1, 1, kScreenCells).find(Utf8ToSjis("ライトプロテクトがかかっています")),
            std::string::npos);
  EXPECT_EQ(CellText(7, 22, 6), "JA1A03");
  UseLogFiles(nullptr);
  // The next in-place edit writes the whole list, since the file lags.
  shot = Shot{};
  Run({kOk, kClear, T("JA1FIX"), kOk});
  EXPECT_FALSE(LogFile.unsaved);
  EXPECT_EQ(FileBytes(bin).size(), 4 * kQsoRecordSize);
  EXPECT_EQ(FileBytes(bin), LogBytes(ListRecords()));
}

TEST_F(EditModeTest, ALogCutShortUnderTheProgramGetsTheWholeListWithTheNextEdit) {
  StartWith(5);
  fs::resize_file(bin, 3 * kQsoRecordSize);  // another program cut it
  Run({kOk, kClear, T("JA1FIX"), kOk});
  std::vector<QsoRecord> want;
  for (int i = 0; i < 5; ++i) want.push_back(Contact(i));
  SetCall(want[4], "JA1FIX");
  ExpectLog(want);
  EXPECT_FALSE(LogFile.unsaved);
}

// ---- the SuperCheck2 box and the key table -------------------------------------

bool boxShown = false;
int boxToggles = 0;

TEST_F(EditModeTest, TheSuperCheck2BoxIsClosedForTheEditModeAndOpenedAfter) {
  StartWith(3);
  boxShown = true;
  boxToggles = 0;
  static const SideBox box = {[] { return boxShown; }, nullptr,
                              [] {
                                boxShown = !boxShown;
                                ++boxToggles;
                              }};
  UseSuperCheck2Box(&box);
  bool shownInside = true;
  static bool* inside = &shownInside;
  ScriptOnEmpty([] {
    *inside = boxShown;
    ScriptKey(Key::Esc);
  });
  EnterEditMode(entry);
  EXPECT_FALSE(shownInside);
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(boxToggles, 2);
}

TEST_F(EditModeTest, TheEditLoopsRowsAreTheKeyMapsEditModeTable) {
  const char* src = std::getenv("TAVO_TEST_SOURCE");
  std::ifstream f(fs::path(src ? src : ".") / "docs" / "KEYS.md");
  ASSERT_TRUE(f);
  std::string line;
  bool in = false;
  int rows = 0;
  while (std::getline(f, line)) {
    if (line.rfind("## ", 0) == 0) in = line == "## Edit mode";
    if (!in || line.rfind("| `", 0) != 0) continue;
    // | `48E0` `1910` | Up, Ctrl+P | previous contact |
    std::size_t a = line.find(" | ", 1), b = line.find(" | ", a + 3);
    std::string codes = line.substr(2, a - 2), name = line.substr(a + 3, b - a - 3);
    std::string what = line.substr(b + 3, line.size() - b - 5);
    std::istringstream cs(codes);
    std::string code;
    const KeyRow* first = nullptr;
    while (cs >> code) {
      uint16_t c = static_cast<uint16_t>(std::stoul(code.substr(1, 4), nullptr, 16));
      const KeyRow* row = FindKey(c, kInEditLoop, false);
      ASSERT_NE(row, nullptr) << code;
      if (!first) first = row;
      EXPECT_EQ(row, first) << line;
    }
    ASSERT_NE(first, nullptr) << line;
    EXPECT_EQ(first->name, name);
    EXPECT_EQ(first->what, what);
    ++rows;
  }
  int registered = 0;
  for (std::size_t i = 0; i < KeyRowCount(); ++i) registered += KeyRowAt(i).fields == kInEditLoop;
  EXPECT_EQ(rows, registered);
  EXPECT_EQ(rows, 11);
}

}  // namespace
