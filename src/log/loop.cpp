// The contest loop, the main menu and the exit command. Subsystems above
// the log core reach the entry line through the key table; start-up is the
// program's (app/startup.cpp).
#include "log/loop.h"

#include <cstdio>
#include <cstring>

#include "keyer/cwwindow.h"
#include "keyer/engine.h"
#include "keyer/messages.h"
#include "log/change.h"
#include "log/entry.h"
#include "log/entrykeys.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/console.h"
#include "platform/notices.h"
#include "platform/sjis.h"
#include "screen/help.h"
#include "screen/keys.h"
#include "screen/keytable.h"
#include "screen/popup.h"
#include "screen/screen.h"
#include "settings/settings.h"

RunState Run;

namespace {

// Runs the entry line's row for code, as if the key were pressed in the
// call field.
void RunKey(uint16_t code, QsoRecord& entry) {
  int index = 0;
  const KeyRow* row = FindKey(code, kInCall, false, &index);
  if (!row || !ActsIn(*row, Entry.EditMode)) return;
  bool tabPending = false;
  KeyContext ev{entry, true,       Entry.EditMode, entry.call, kCallSize, Entry.CallCursor,
                index, tabPending, KeyAfter::Stay};
  row->action(ev);
}

void StartBanner() {
  OpenPopup(20, 7, 60, 12, "", 10, 10);
  ConsoleClrScr();
  ConsoleWriteAt(18, 1, "Tavo");
  ConsoleWriteAt(11, 2, "Version  MWT 4.1v");
  ConsoleWriteAt(12, 3, "August 20, 1999");
  WaitKey();
  ClosePopup();
}

// The lowest band the settings enable (0 when none is).
uint8_t LowestBand() {
  for (int b = 0; b < kBandCount; ++b)
    if (Settings.BandEnabled[b]) return static_cast<uint8_t>(b);
  return 0;
}

// The next contact continues with the last one's band, mode, report, power
// and CQ flag, also on a band the settings now leave out (b moves off it).
// Values the logger never writes (a damaged or foreign log) are not carried
// on into new contacts.
void ContinueFrom(const QsoRecord& last) {
  QsoRecord& e = Run.CurrentEntry;
  e = last;
  if (e.band >= kBandCount) e.band = LowestBand();
  if (e.mode >= kModeCount) e.mode = 1;
  int readability = e.rst / 10, strength = e.rst % 10;
  if (readability < 1 || readability > 5 || strength < 1) e.rst = 59;
  if (e.power >= kPowerCount) e.power = 7;
  if (e.cq > 1) e.cq = 0;
}

}  // namespace

void ResetRun() {
  Run.LogName = ShortString();
  Run.CurrentEntry = BlankRecord();
  Run.ContactsCounter = 0;
  Run.ClockOnRow1 = false;
  Run.KeyboardSendOption = false;
  Run.ExitCode = 0;
}

void ResetLogger() {
  ResetRun();
  ResetPersistence();
  ResetWindows();
  ResetEntry();
  ResetScore();
  ResetMessages();
  ResetLogObservers();
  AddLogObserver(ShowLogChange);
}

void ResetLoggerAndBelow() {
  VideoInit();
  ResetPassingNotices();
  InitFrameChars();
  InitPopups();
  InitHelp();
  InitCodeTable();
  ResetKeyTable();
  RegisterEntryKeys();
  RegisterKeyerKeys();
  ResetLogger();
}

void DrawContestScreen() {
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  DrawFunctionKeyBar(Run.CurrentEntry);
  DrawVersionLine();
  DrawRatesWindow();
  DrawCwWindow(Windows.FrameColour);
  DrawDataWindow();
  UpdateScore();
  DrawLogWindow();
}

void StartLogging() {
  Entry.EditMode = false;
  Windows.LogRow = kEntryRow;
  ClearScreen();
  LogFile.syncCounter = 0;
  ClearRecord(Run.CurrentEntry);
  // The score state is cleared; -B- has already spoken for the beep.
  bool beep = Dupe.DupeBeep;
  ResetScore();
  Dupe.DupeBeep = beep;
  TellIfFailed(LoadLog());
  // The first contact's start values.
  ResetRateRing();
  Run.CurrentEntry.band = LowestBand();
  Run.CurrentEntry.mode = 1;
  Run.CurrentEntry.rst = 59;
  Run.CurrentEntry.power = 7;
  Entry.InsertMode = true;
  // The contest screen, continuing from the last contact of the log.
  DrawContestScreen();
  if (Log.count > 0) {
    ContinueFrom(Log.last->record);
    DrawFunctionKeyBar(Run.CurrentEntry);  // a phone contact shows the voice labels
    RecomputeScore(Log);
    UpdateScore();
    ShowLast20(Log);
  }
  ShowMultipliers(Run.CurrentEntry);
  StartBanner();
  ShowLogFileNotice();
  std::memset(Entry.LastCall, ' ', sizeof Entry.LastCall);
  if (Entry.JMode) ShowJMode();
}

void RunContactLoop() {
  // The contact loop works in the log window's inside, where the logged
  // line scrolls up above the entry row.
  ConsoleWindow(2, kLogTopRow + 1, 31, kLogTopRow + kLogLines);
  ShowCursor();
  while (!Entry.Quit) {
    QsoRecord& e = Run.CurrentEntry;
    Entry.CallCursor = Entry.NumberCursor = 1;
    ClearRecord(e);
    e.rst = 59;
    StampTime(e);
    ShowTimeField(e, LogScreenRow(Windows.LogRow), 0);
    e.cq = Entry.CqFlag;
    ShowCqFlag(e.cq);
    EditEntry(e);
    if (Entry.Quit) break;
    LogCurrentEntry();
  }
}

void LogCurrentEntry() {
  QsoRecord& e = Run.CurrentEntry;
  std::memcpy(Entry.LastCall, e.call, sizeof Entry.LastCall);
  UpdateRates();
  // Marked, scored, linked and written; the DATA and multipliers windows
  // follow it. A failed write is told; the contact is in the list and on the
  // screen and goes to disk with the next rewrite.
  StoreResult stored = LogContact(e);
  int row = LogScreenRow(Windows.LogRow);
  if (e.newMulti == 1) PutCell(31, row, 10, '*');
  PutCell(29, row, 14, static_cast<uint8_t>('0' + e.points % 10));
  TellIfFailed(stored);
  ScrollWindowUp(Windows.LogRow);
  if (SuperCheck2Shown()) {
    ClearRecord(e);
    ToggleSuperCheck2Box();
    ToggleSuperCheck2Box();
  }
  ++Run.ContactsCounter;
  if (Settings.BackupEvery != 0 && Run.ContactsCounter % Settings.BackupEvery == 0)
    BackupCopyCommand();
}

bool SaveLogAndClose() {
  OpenSavingNotice();
  ExitResult saved = ExitProgram();
  ClosePopup();
  if (!TellIfFailed(saved.store) && saved.closed) {
    if (saved.ownCopy.empty())
      ShowEverythingOnDisk();
    else
      ShowOwnLogAside(saved.ownCopy);
  }
  return saved.closed;
}

void MainMenu(QsoRecord& entry) {
  uint16_t choice = 0;
  PickFromList(kPickMain, HelpTexts().mainMenu, 3, 3, choice, Entry.EditMode);
  ShowCursor();
  switch (choice) {
    case 1:
      BackupCommand();
      break;
    case 2:
      RunKey(Key::AltC, entry);
      break;
    case 3:
      RunKey(Key::AltN, entry);
      break;
    case 4: {
      OpenResetMemoNotice();
      StoreResult reset = ResetMemos();
      ClosePopup();
      // The memos are gone: the contact on the entry line points at none.
      if (TellIfFailed(reset)) entry.memoNo = 0;
      break;
    }
    case 5:
      MultiMap();
      break;
    case 6:
      ExitCommand();
      break;
    default:  // Esc
      break;
  }
}

bool ExitCommand() {
  OpenPopup(20, 7, 60, 14, "", 4, 4);
  ConsoleClrScr();
  ConsoleWriteAt(3, 2, Utf8ToSjis("Tavo を終了します。よろしいですか？"));
  ConsoleWriteAt(12, 5, "Hit ESC to cancel");
  bool escaped = false;
  WaitKeyEsc(escaped);
  ClosePopup();
  if (escaped) return false;
  if (!SaveLogAndClose()) {
    // The Error pop-up has told why; the operator frees the disk and tries
    // again, since ending now would lose what the file lacks.
    OpenPopup(20, 7, 60, 14, "Error", 4, 4);
    ConsoleClrScr();
    ConsoleGotoXY(1, 2);
    WriteCentered(Utf8ToSjis("ログを保存できないので終了しません"));
    ConsoleGotoXY(1, 5);
    WriteCentered("Hit any key");
    WaitKey();
    ClosePopup();
    return false;
  }
  // The program's stop steps follow once the loop has unwound.
  Run.ExitCode = 1;
  Entry.Quit = true;
  return true;
}
