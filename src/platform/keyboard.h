// The keyboard back end: decoded key codes from the terminal, or from a
// scripted queue in tests. Owns the input buffer, the Esc timeout, the Shift
// state of the key just read and what is known of Caps Lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

struct KeyEvent {
  uint16_t code;  // BIOS key code
  bool shift;     // Shift held with this key
};

// True when a key is waiting (never blocks; reads and decodes what the
// terminal has sent so far).
bool PlatformKeyReady();
// The next key; waits without running the idle chain (keeping the screen up
// to date and reacting to window-size changes while it waits).
KeyEvent PlatformReadKey();
// Waits up to ms for input, bringing the screen up to date first (the
// scripted back end does not wait).
void PlatformWaitInput(int ms);
// The same to the microsecond.
void PlatformWaitInputMicros(int us);
// Shift state of the key read last.
bool PlatformShiftDown();
// Caps Lock: as reported by the terminal or console; on when nothing tells.
bool PlatformCapsLock();

// The mouse buttons as the terminal's mouse reports gave them: bit 0 the
// left, bit 1 the right button held. Reads what the terminal has sent first
// (never blocks). A button pressed since the last call shows as held once
// even when its release came with it (a short touch read late). 0 while
// mouse reports are off.
uint8_t PlatformMouseButtons();
// The same without taking the touch: what the next call would give.
uint8_t PlatformMouseButtonsPending();
// Mouse reports (xterm's button mode, SGR form) switched on or off; on asks
// the terminal whether it has them. The terminal's restore switches them off
// on every way out.
void PlatformMouseReports(bool on);
// What the terminal answered to that question: Unknown (no answer, as from
// terminals that do not know the question), Yes, or No (no mouse reports).
enum class MouseSupport : uint8_t { Unknown, Yes, No };
MouseSupport PlatformMouseSupport();

// The back end the keys come from. start runs when it is put in place and
// begins afresh (an empty script, an empty input buffer).
struct KeyboardBackend {
  void (*start)();
  bool (*keyReady)();               // PlatformKeyReady
  KeyEvent (*readKey)();            // PlatformReadKey
  void (*waitInput)(int ms);        // PlatformWaitInput
  void (*waitInputMicros)(int us);  // PlatformWaitInputMicros
  bool (*capsLock)();               // PlatformCapsLock
  void (*pollMouse)();              // takes in mouse reports sent so far
  void (*mouseReports)(bool on);    // asks the terminal for them, or stops them
};
// The terminal (the real back end): bytes from the terminal, decoded, with
// the Esc timeout.
extern const KeyboardBackend TerminalKeyboard;
// Test back end. The script is a queue of keys and pauses; a pause of n ms
// makes PlatformKeyReady answer false n times, advancing the fake clock by
// 1 ms each time. When the script is empty and a key is awaited, the
// on-empty handler runs (by default it ends the test program with a message,
// since a test that waits for a key it never sends is broken).
extern const KeyboardBackend ScriptedKeyboard;
// Puts b in place and starts it; nullptr: the terminal.
void UseKeyboard(const KeyboardBackend* b);

// The scripted back end's keys.
void ScriptKey(uint16_t code, bool shift = false);
void ScriptKeys(std::initializer_list<uint16_t> codes);
// Each byte of text as the key a terminal would give for it.
void ScriptText(std::string_view text);
void ScriptPause(int ms);
void ScriptClear();
int ScriptPending();
void ScriptSetCapsLock(bool on);
using ScriptEmptyHandler = void (*)();
void ScriptOnEmpty(ScriptEmptyHandler h);
// The scripted back end's mouse buttons (bits as PlatformMouseButtons).
void ScriptMouseButtons(uint8_t buttons);

// The terminal back end's byte source, for tests of the Esc timeout: feeds
// bytes as if the terminal had sent them.
void TerminalFeedInput(const uint8_t* bytes, std::size_t n);
