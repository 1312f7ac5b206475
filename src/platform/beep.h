// The PC speaker: beeps and a held tone. The real back end is the audio
// output when one is open, else the terminal bell; tests put a recorder in
// its place.
#pragma once

#include <cstdint>

struct BeepBackend {
  bool (*soundsTones)();   // false (or null): a beep rings the bell instead
  void (*toneOn)(int hz);  // start a held tone
  void (*toneOff)();       // stop it
  void (*bell)();          // ring the bell (null: nothing rings)
};
// Puts b in place; nullptr: the audio output when open, else TerminalBell.
void UseBeep(const BeepBackend* b);

// Sounds hz for ms milliseconds: the screen is brought up to date first, and
// without an audio output the terminal bell rings and the beep still lasts
// ms milliseconds.
void Beep(int hz, int ms);
void SpeakerOn(int hz);
void SpeakerOff();

// Test record: number of beeps and the last frequency asked for.
struct BeepRecord {
  int beeps;
  int lastHz;
  bool toneOn;
};
extern BeepRecord BeepLog;
