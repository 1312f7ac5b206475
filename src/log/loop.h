// The contest loop of the log core: the run state, the contest screen, one
// pass of logging a contact, the main menu and the exit command. Start-up
// (command line, log-name prompt, banner) and the wiring of the subsystems
// are the program's (app/); the entry line is log/entry.h's.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "record/record.h"

struct RunState {
  ShortString LogName;       // log name without extension, or with one
  QsoRecord CurrentEntry;    // the contact on the entry line
  uint16_t ContactsCounter;  // contacts logged since start-up (automatic backup)
  bool ClockOnRow1;          // -CL: the packet terminal's idle handler draws a clock
  bool KeyboardSendOption;   // -Rx: the keyboard-sending option
  int ExitCode;              // what the program ends with
};
extern RunState Run;

// Run state to its start values (tests and start-up).
void ResetRun();

// The logger's own run state at its start, in start-up order: the run, the
// log files, the windows, the entry line, the score and the stored
// messages. Part of ResetLoggerAndBelow.
void ResetLogger();

// The one reset of the logger and of everything it stands on, in start-up
// order: the screen, the notices over it, frames, pop-ups and help, the
// Morse code table, the key table with the entry line's and the keyer's
// rows, then ResetLogger. Start-up calls it before it sets up the tools and
// the packet terminal (ResetProgram); the tests that run the logger call it
// once their test back ends are in place.
void ResetLoggerAndBelow();

// The contest screen: every window drawn anew with its figures.
void DrawContestScreen();
// The start of logging once the log is open: the score and the list from
// the file, the first contact's start values (those of the log's last
// contact, as far as they are valid), the contest screen and the start
// banner, which waits for a key.
void StartLogging();

// The contact loop until the exit command ends it (Entry.Quit): each
// contact edited on the entry line, then logged.
void RunContactLoop();

// Esc or ',' outside the edit mode: the "Main" pick list and its actions.
// Items that open another subsystem's window run that window's key (Alt+C,
// Alt+N) from the key table.
void MainMenu(QsoRecord& entry);
// Alt+X or menu item 6: asks, writes the log and sets Entry.Quit with exit
// code 1; when the log could not be written it says so and returns false,
// and the program goes on.
bool ExitCommand();
// The file part of the exit command as the operator sees it: "Saving...",
// the rewrite and the log closed, a failure told (and that nothing is lost
// when only the rewrite failed). False while contacts or changes are not on
// disk: the log stays open and the program must not end.
bool SaveLogAndClose();
// One pass of the contact loop after EditEntry: mark, rate, score, append,
// scroll, redraw, automatic backup.
void LogCurrentEntry();
