// The packet terminal: the background receive path from the driver's ring
// into TermRing, run by the idle chain from start-up to exit; the
// "Terminal" window opened from the entry line (Alt+T), which shows what
// arrived and sends what is typed; and the other duties of the idle hook:
// the clock on row 1 (-CL) and the paddle poll. Owns TermRing, the window's
// kept contents and the clock count; the rings and the line are the
// driver's (serial/driver.h).
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kTermRingSize = 10241;  // positions 0..10240: holds 10240
inline constexpr int kTermNotes = 8;
inline constexpr int kTermNoteMax = 120;

// A marked line shown among the received text: what the line told, or how
// many bytes were skipped. at: shown when that many bytes have been taken.
struct TermNote {
  uint64_t at;
  char text[kTermNoteMax];
};

struct TerminalState {
  uint8_t TermRing[kTermRingSize];
  uint16_t TermHead;           // next position the idle hook fills
  uint16_t TermShown;          // next position the window shows
  uint64_t putCount;           // bytes ever put into TermRing
  uint64_t takenCount;         // bytes ever taken out of it (shown or skipped)
  uint64_t skipped;            // bytes overwritten since the window last showed
  TermNote notes[kTermNotes];  // oldest first
  int noteCount;
  uint8_t x1, y1, x2, y2;  // window corners (1, 3, 80, 23)
  // TerminalScreen: what the window showed when it was last closed.
  bool hasScreen;
  uint8_t screenX, screenY, screenAttr;
  uint8_t screenBlock[80 * 25 * 2];
  bool ClockOn;          // -CL
  uint8_t ClockCounter;  // 0..100: idle calls since the last clock update
  bool hooked;           // IdleHook is in the idle chain
  bool opened;           // OpenSerialLink ran
  bool usable;           // and left a line to serve
  bool started;          // StartSerialLink ran
  int64_t lastBellMs;    // when a received BEL last sounded
  bool inPair;           // the byte shown last began a double-byte character
  bool windowOpen;       // RunTerminal runs
  bool lineWasUp;        // the line carried data at the last receive step
};
extern TerminalState Terminal;

// Program load: corners, no TerminalScreen, ClockCounter 0, nothing hooked.
void InitTerminal();
// The terminal and the driver as the program loads them, every line closed
// and the idle chain emptied (tests, benchmarks).
void ResetTerminal();
// Empties TermRing and opens the TNC port's line (TncPort at BaudIndex,
// 8N1), or readies the cluster connection when the settings name one. A
// line that cannot be used is told on standard error while the screen has
// not started yet (start-up calls this before it), and in the window.
void OpenSerialLink();
// OpenSerialLink when it has not run, then the line is served (InstallInt):
// from now on received bytes wait in the driver's ring for the idle hook.
void StartSerialLink();
// Puts IdleHook (and, while ClockOn, ClockStep) into the idle chain and
// registers the exit handler that takes them out again (and gives the line
// back).
void HookIdle();
// Takes them out of the idle chain (once; a second call does nothing).
void UnhookIdle();
// One idle call of the terminal: the receive step.
void IdleHook();
// The receive step alone: every byte waiting in the driver's ring into
// TermRing, then what the line told. A line that goes down while the window
// is closed is also told over the entry screen's bottom row.
void TakeReceivedBytes();
// The clock step alone: the time at columns 71..78 of row 1 on every 101st
// call while ClockOn.
void ClockStep();
// Alt+T: the terminal window until the operator leaves it.
void RunTerminal();
// The loop of the window, echo as given; returns when the operator leaves.
void TerminalLoop(bool echo);
// Shows what TermRing holds (and the marked lines) at the cursor.
void ShowReceived();
// The label on the window's bottom frame for a speed index ("1200", " 300",
// "00" for 110 and 150, "19200", "38400").
std::string SpeedLabel(int baudIndex);
// "host:port" or "[v6 address]:port" into its parts; false with the reason
// when it is not one.
bool ParseClusterAddress(const std::string& text, std::string& host, std::string& service,
                         std::string& why);
// The terminal's key of the entry line (Alt+T), into the key table.
void RegisterSerialKeys();
// Takes the line down and up again (Alt+R in the window, and Alt+T after
// the line was lost).
void ReconnectLine();
