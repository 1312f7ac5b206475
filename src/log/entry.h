// The entry line: EditEntry with its call-field and number-field editors,
// every key of the entry line's key table, the Tab flow and the logging
// keys, the time stamp and the typed time, the report and band keys and the
// "Invalid number" notice. Owns the run state the editors share with the
// main program (EntryState). The contest rules are log/rules.h's, the
// windows log/windows.h's, the menu and the exit command log/main.h's.
//
// The keyer's messages and controls are called directly. Keys whose work
// belongs to a subsystem outside the log core and the keyer (voice
// recording, the CW menu, keyboard and paddle sending, the operator tools,
// the terminal, the edit mode) go through EntryCommandHook, which the
// program wires at start-up; while it is not wired they do nothing.
#pragma once

#include <cstdint>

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
  long EditPos;     // file position of the contact being edited
};
extern EntryState Entry;

// Start values of the run state: cursors 1, LastCall blank, insert on,
// manual time 2100 on today's date, everything else off.
void ResetEntry();

// What the entry line asks of the subsystems outside the log core.
enum class EntryCommand : uint8_t {
  RecordVoiceMessage,  // Shift+F1..F8 outside CW: record voice message arg
  CwMenu,              // Alt+C
  KeyboardSending,     // i, Alt+K
  PaddleKey,           // query: a character completed on the paddle as a key code, 0 = none
  SuperCheckPartial,   // ^, Alt+U, PgDn, Ctrl+F10
  ToggleSuperCheck2,   // Alt+E, Alt+PgDn: 1 when the box is now closed
  SuperCheck2Shown,    // query: 1 while the box is shown
  UpdateSuperCheck2,   // the call changed
  SubScreen,           // _
  MemoryLeft,          // Alt+L, Alt+M
  QsoGraph,            // Alt+G
  ScratchSheet,        // Alt+S
  EditMemo,            // Alt+N
  TimePopup,           // v: the Time pop-up on the record (arg: its log-window row)
  StepMinuteBack,      // Ctrl+O
  StepMinuteForward,   // Ctrl+P
  Terminal,            // Alt+T
  EnterEditMode,       // Up
};
using EntryHook = int (*)(EntryCommand command, int arg, QsoRecord& r);
// Wired by the program; none: every command does nothing and queries give 0.
extern EntryHook EntryCommandHook;

// Runs the two field editors on r until the contact is finished, not a
// duplicate on its band and with a valid exchange; or, in the edit mode,
// until Esc gives it up; or until the exit command ended the program
// (Entry.Quit).
void EditEntry(QsoRecord& r);

// month, day and time from the clock, or from the manual clock (-PC).
void StampTime(QsoRecord& r);
// Ctrl+V: the time typed on the entry row; 0..2400 becomes time and
// ManualTime, anything else is ignored.
void TypeEntryTime(QsoRecord& r);
// Alt+B and main-menu item 1: the backup with .bak rotation, then the log
// window redrawn.
void BackupCommand(QsoRecord& r);
// The "Invalid number" notice on the log window's bottom frame line.
void ShowInvalidNumber();

// The entry row's parts as the editors draw them.
void ShowEntryLine(const QsoRecord& r);
// 'J' or a space at (1,1), "CQ" or two spaces at (11,1), in colour 12.
void ShowJMode();
void ShowCqFlag(bool on);
