// The PC speaker: beeps and a held tone. The back end is the
// audio output when one is open (set by the keyer's audio layer), else the
// terminal bell; tests record every call.
#pragma once

#include <cstdint>

struct BeepBackend {
  void (*toneOn)(int hz);  // start a held tone
  void (*toneOff)();       // stop it
  bool soundsTones;        // false: a beep is the terminal bell
};

// Sounds hz for ms milliseconds: the screen is brought up to date first, and
// without an audio output the terminal bell rings and the beep still lasts
// ms milliseconds.
void Beep(int hz, int ms);
void SpeakerOn(int hz);
void SpeakerOff();
void SetBeepBackend(const BeepBackend* b);  // nullptr: the terminal bell

// The terminal's bell (BEL). The terminal layer sets the hook; until then
// (and with nullptr) it writes "\a" to the standard output fd.
void TerminalBell();
void SetTerminalBellHook(void (*hook)());

// Test record: number of beeps and the last frequency asked for.
struct BeepRecord {
  int beeps;
  int lastHz;
  bool toneOn;
};
extern BeepRecord BeepLog;
