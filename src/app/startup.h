// The logger's start-up in its order, its command line, the log-name
// prompt, the start banner and the stop steps: the one place where the
// subsystems are wired to each other (their key rows registered, their
// start and stop steps called).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli.h"
#include "base/text.h"

// The options of the command line as read, before anything takes them.
struct CommandLineOptions {
  ShortString LogName;                    // a word without an option sign (the last one)
  ShortString SettingsFile = "tavo.cfg";  // -G, with ".CFG" when it has no extension
  bool DupeBeepOff = false;               // -B- or -B0
  int FrameColour = -1;                   // -C0..-C8, -1 when not given
  bool Clock = false;                     // -CL
  bool JMode = false;                     // -J
  int LoopTenths = -1;                    // -Lnn: the loop interval in tenths of a second
  bool ManualDate = false;                // -PC[mmdd]
  int ManualMonth = 0;                    // 1..12 (today's when not valid)
  int ManualDay = 0;                      // a day the month has (today's otherwise)
  int BaudIndex = -1;                     // -RS30 .. -RS96, -1 when not given
  bool KeyboardSend = false;              // -R with any other letter
  ShortString SubFile, SpcFile;           // -SB, -SC / -SP
  bool Sync = false;                      // -S0..-S9
  int SyncEvery = 0;                      // -S1: 1, -S5: 5, otherwise as the log file has it
  bool TimePerQso = false;                // -TI
};

// Every option ReadCommandLine takes, as --help and the manual page list
// them ('-' and '/' both start an option; letters in either case).
extern const OptionHelp TavoOptions[];
extern const int TavoOptionCount;
// tavo's --help and --version: 0 when one was answered, -1 otherwise.
int TavoHelpOrVersion(int argc, const char* const* argv);

// The line shown after the message that the settings file `wanted` is
// missing: where the sample settings file is and the command that copies
// it; "" when no sample is there.
std::string SampleSettingsHint(const std::string& wanted);

// The options in args (without the program name); month and day of today
// stand in for a manual date that is not valid.
CommandLineOptions ReadCommandLine(const std::vector<std::string>& args);
// The options into the records of the subsystems they set, after the
// settings file has been read.
void ApplyCommandLine(const CommandLineOptions& o);

// Every subsystem's rows of the entry line's key table and its observers.
void RegisterAllKeys();

// Every module's own set-up and run state at its start, in start-up order
// (screen, frames, pop-ups, help, code table, tools, serial link, terminal,
// key table, then the logger's own with ResetLogger): the one reset of the
// whole program, for start-up and for tests that run it.
void ResetProgram();

// The rows of the start-up notices' pop-up: "tavo: " dropped, long lines
// wrapped at a blank to kNoticeWidth (one place short of the window, whose
// last place would scroll it), at most kNoticeRows; when there are more,
// the last row says how many were left out.
inline constexpr std::size_t kNoticeWidth = 75, kNoticeRows = 12;
// How long the start-up notices and the Caps Lock reminder stay over the
// screen when no key comes first.
inline constexpr int kStartupNoticeMs = 6000, kCapsNoticeMs = 3000;
std::vector<std::string> StartupNoticeRows(std::string_view all);

// Standard input or output is not a terminal: nothing was started.
inline constexpr int kNoTerminalExitCode = 11;

// The whole program; returns the exit code (0 Esc at the log-name prompt,
// 1 after the exit command, or after a missing settings file, 9 a drive
// error, kNoTerminalExitCode without a terminal). The terminal is left
// alone when `openTerminal` is false (tests draw into the video buffer
// only).
int TavoMain(int argc, char** argv, bool openTerminal = true);
