// The logger's main program: start-up in its order, the command line, the
// log-name prompt, the start banner, the contact loop, the main menu and the
// exit command with the exit codes 0, 1 and 9. Owns the run state below; the
// entry line's share of it is log/entry.h's EntryState. Wiring the
// subsystems outside the log core into the entry line is the program file's
// business (tavo_main.cpp), so that the log core's tests run without them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "record/record.h"

struct RunState {
  ShortString LogName;       // log name without extension, or with one
  QsoRecord CurrentEntry;    // the contact on the entry line
  uint16_t ContactsCounter;  // contacts logged since start-up (automatic backup)
  bool ClockOnRow1;          // -CL: the packet terminal's idle handler draws a clock
  bool KeyboardSendOption;   // -Rx: the keyboard-sending option
  int ExitCode;              // what TavoMain returns
};
extern RunState Run;

// What the program file adds around the log core: called at the steps of
// start-up and exit that belong to other subsystems (none: nothing done).
struct MainHooks {
  void (*startSubsystems)();  // step 1: each subsystem's own set-up
  void (*loadCheckList)();    // step 6: the check-partial list
  void (*openMemoFile)();     // step 12
  void (*startSerialLink)();  // step 22: serial reception and the idle hook
  void (*stopSubsystems)();   // exit: voice memory and idle hook given back
};
extern MainHooks Hooks;

// The whole program; returns the exit code (0 Esc at the log-name prompt,
// 1 after the exit command, or after a missing settings file, 9 a drive
// error). TerminalOpen is left to the caller when `openTerminal` is false
// (tests draw into the video buffer only).
int TavoMain(int argc, char** argv, bool openTerminal = true);

// Run state to its start values (tests and start-up).
void ResetRun();

// Step 5: the options of the command line, after the settings file. The
// settings file name (-G) is taken by SettingsNameFromArgs before it.
void ReadCommandLine(const std::vector<std::string>& args);
void SettingsNameFromArgs(const std::vector<std::string>& args);

// The contest screen of step 17 and the contents of steps 18 and 19.
void DrawContestScreen();

// Esc or ',' outside the edit mode: the "Main" pick list and its actions.
void MainMenu(QsoRecord& entry);
// Alt+X or menu item 6: asks, writes the log and sets Entry.Quit; when the
// log could not be written it says so and returns false, and the program
// goes on.
bool ExitCommand();
// One pass of the contact loop after EditEntry: mark, rate, score, append,
// scroll, redraw, automatic backup.
void LogCurrentEntry();
