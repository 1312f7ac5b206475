// The entry line: EditEntry with its call-field and number-field editors,
// every key of the entry line's key table, the Tab flow and the logging
// keys, the time stamp and the typed time, the report and band keys and the
// "Invalid number" notice. Owns the run state the editors share with the
// main program (EntryState). The contest rules are log/rules.h's, the
// windows log/windows.h's, the menu and the exit command log/main.h's.
//
// Every key is looked up in the key table (screen/keytable.h): the log
// core's own rows are log/entrykeys.cpp's, other subsystems register theirs.
// A key without a row does nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/record.h"

struct EntryState {
  int CallCursor;      // 1..10 in call
  int NumberCursor;    // 1..3 in rcvd
  bool Done;           // the operator finished the contact
  bool EditCancel;     // Esc in the edit mode: EditEntry gives up
  bool Quit;           // the exit command succeeded: everything unwinds
  char LastCall[10];   // call of the contact logged last in this run
  bool CqFlag;         // copied into cq of every new entry (q)
  bool JMode;          // a 'J' before a call typed from its first place
  bool InsertMode;     // typing inserts (on) or overwrites
  bool ManualDate;     // -PC: new contacts take the manual date and time
  int16_t ManualTime;  // hhmm of the manual clock
  uint8_t ManualMonth, ManualDay;
  bool TimePerQso;  // -TI: with ManualDate the time is typed before each contact
  bool EditMode;    // the log is being edited (the edit mode's flag)
};
extern EntryState Entry;

// Start values of the run state: cursors 1, LastCall blank, insert on,
// manual time 2100 on today's date, everything else off.
void ResetEntry();

// The SuperCheck2 box beside the log window, put in place by its subsystem
// (the operator tools) when it registers its keys; nullptr: there is no
// box (nor while a member is null).
struct SideBox {
  bool (*shown)();                     // the box is on the screen
  void (*update)(const QsoRecord& r);  // the call changed: the box follows it
  void (*toggle)();                    // closed when shown, opened when not
};
void UseSuperCheck2Box(const SideBox* box);
// True while the box is on the screen.
bool SuperCheck2Shown();
// The box follows the call (when it is shown); it closes or opens.
void UpdateSuperCheck2Box(const QsoRecord& r);
void ToggleSuperCheck2Box();

// Runs the two field editors on r until the contact is finished, with a
// call, not a duplicate on the band it now has and with a valid exchange
// (all checked again as the contact stands when it is done); or, in the
// edit mode, until Esc gives it up; or until the exit command ended the
// program (Entry.Quit). In the edit mode the contact at file position
// editPos is the one being edited, never its own duplicate (-1: none, a
// contact being inserted).
void EditEntry(QsoRecord& r, long editPos = -1);

// month, day and time from the clock, or from the manual clock (-PC).
void StampTime(QsoRecord& r);
// Ctrl+V: the time typed on the entry row; 0..2400 becomes time and
// ManualTime, anything else is ignored.
void TypeEntryTime(QsoRecord& r);
// A time the operator set for the contact (the tools' time keys): the
// manual clock goes on from it.
void SetManualTime(int16_t hhmm);
// Alt+B and main-menu item 1: the backup with .bak rotation, then the log
// window redrawn.
void BackupCommand();
// Alt+W and every BackupEvery contacts: the copy into the backup directory
// under "Saving..." (nothing when there is none), a failure told.
void BackupCopyCommand();
// A short notice in yellow on the log window's bottom frame line, until
// the next key (which it takes).
void ShowEntryNotice(std::string_view text);
// The "Invalid number" notice there.
void ShowInvalidNumber();

// Screen row of the entry line, and the red background of the edit mode.
// The entry line is drawn on log-window line Windows.LogRow: 21, or the
// row of the contact being edited.
int EntryRow();
uint8_t EntryBg();
void ShowEntryCall(const QsoRecord& r);
void ShowEntryNumber(const QsoRecord& r);
void ShowEntryTime(const QsoRecord& r);
// The band field and the multipliers window after a band change.
void ShowNewBand(const QsoRecord& r);

// The entry row's parts as the editors draw them.
void ShowEntryLine(const QsoRecord& r);
// 'J' or a space at (1,1), "CQ" or two spaces at (11,1), in colour 12.
void ShowJMode();
void ShowCqFlag(bool on);
