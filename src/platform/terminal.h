// The terminal: raw mode, alternate screen, the keyboard protocols switched
// on at start and off at exit, the window size, and flushing the video
// buffer through the renderer. Only this module and the renderer write to
// the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the terminal on fds 0/1: raw mode (ISIG, IXON, ICRNL, IEXTEN off),
// alternate screen, kitty keyboard protocol and xterm modifyOtherKeys on.
// Registers the exit handler that restores everything. False (with a message
// in err) when standard input or output is not a terminal.
bool TerminalOpen(std::string& err);
// As TerminalOpen, but the terminal is taken over only at the first flush,
// so that what the program says before its screen starts (unconnected
// ports, no audio) reaches standard error as plain lines. False at once when
// standard input or output is not a terminal.
bool TerminalOpenDeferred(std::string& err);
// Mouse reports on (button press and release, SGR form, and the question
// whether the terminal has them) or off. Asked before the terminal is taken
// over, it is switched on at the take-over. The restore always switches
// them off.
void TerminalMouseReports(bool on);
// Restores the terminal (also run by the exit chain; async-signal-safe).
void TerminalRestore();
bool TerminalIsOpen();
// The screen has been up at some time in this run.
bool TerminalWasOpened();
// Draws what changed in the video buffer (nothing when nothing changed).
void TerminalFlush();
// Forgets what the terminal shows: the next flush redraws everything.
void TerminalInvalidate();
// Waits at most ms milliseconds for input bytes; true when some arrived.
bool TerminalWaitInput(int ms);
// The same to the microsecond (the paddle's polling); us < 0 waits for input.
bool TerminalWaitInputMicros(int64_t us);
// Reads what input is waiting (never blocks) into buf; returns the count,
// 0 when none. A closed or failing terminal ends the program.
std::size_t TerminalReadInput(uint8_t* buf, std::size_t cap);
// Writes bytes to the terminal as they are (the bell, for one).
void TerminalWriteRaw(const char* s, std::size_t n);
// The terminal's bell (BEL): with the screen once TerminalOpen has run,
// before that "\a" to the standard output fd.
void TerminalBell();
// Columns and rows of the terminal as last seen.
void TerminalSize(int& cols, int& rows);
// Bytes written to the terminal so far (benchmarks).
extern uint64_t TerminalBytesWritten;
// Tests: write to fd instead of standard output (no termios changes).
void TerminalUseOutputFd(int fd, int cols, int rows);
