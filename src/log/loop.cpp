// The contest loop, the main menu and the exit command. Subsystems above
// the log core reach the entry line through the key table; start-up is the
// program's (app/startup.cpp).
#include "log/loop.h"

#include <cstdio>
#include <cstring>

#include "keyer/messages.h"
#include "log/entry.h"
#include "log/persist.h"
#include "log/rules.h"
#include "log/windows.h"
#include "platform/console.h"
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
}

void DrawContestScreen() {
  ConsoleWindow(1, 1, kScreenCols, kScreenRows);
  ClearScreen();
  DrawFunctionKeyBar(Run.CurrentEntry);
  DrawVersionLine();
  DrawRatesWindow();
  DrawCwWindow();
  DrawDataWindow();
  UpdateScore();
  DrawLogWindow();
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
  MarkMultiplier(e);
  UpdateRates();
  ShowMultipliers(e);
  ScoreContact(e);
  int row = LogScreenRow(Windows.LogRow);
  if (e.newMulti == 1) PutCell(31, row, 10, '*');
  PutCell(29, row, 14, static_cast<uint8_t>('0' + e.points % 10));
  // A failed write has been told; the contact is in the list and on the
  // screen and goes to disk with the next rewrite.
  AppendContact(e);
  ScrollWindowUp(Windows.LogRow);
  UpdateScore();
  if (SuperCheck2Shown()) {
    ClearRecord(e);
    SuperCheck2Box.toggle();
    SuperCheck2Box.toggle();
  }
  ++Run.ContactsCounter;
  if (Settings.BackupEvery != 0 && Run.ContactsCounter % Settings.BackupEvery == 0) AutoBackup();
}

void MainMenu(QsoRecord& entry) {
  PickInEditMode = Entry.EditMode;
  uint16_t choice = PickChoice[kPickMain];
  PickFromList(kPickMain, MainMenuEntries, 3, 3, choice);
  ShowCursor();
  switch (choice) {
    case 1:
      BackupCommand();
      break;
    case 2:
      RunKey(Key::AltC, entry);
      RedrawCwValues();
      break;
    case 3:
      RunKey(Key::AltN, entry);
      break;
    case 4:
      // The memos are gone: the contact on the entry line points at none.
      if (ResetMemo()) entry.memoNo = 0;
      break;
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
  if (!ExitProgram()) {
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
