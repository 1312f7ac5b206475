// The PC speaker: beeps and a held tone, sent to the audio output when
// it is open (it installs itself as the back end), else rung as the
// terminal's bell. A beep lasts its length either way, and the screen is
// brought up to date before it sounds. Main thread only; the keyer's
// sidetone goes to the audio output directly, not through here.
#include "platform/beep.h"

#include <unistd.h>

#include "platform/clock.h"
#include "platform/terminal.h"

BeepRecord BeepLog = {0, 0, false};

namespace {

const BeepBackend* backend = nullptr;
void (*bellHook)() = nullptr;
int heldHz = 0;  // frequency of the held tone (SpeakerOn)

bool SoundsTones() {
  return backend && backend->soundsTones && backend->toneOn && backend->toneOff;
}

}  // namespace

void TerminalBell() {
  if (bellHook) {
    bellHook();
    return;
  }
  ssize_t n = ::write(STDOUT_FILENO, "\a", 1);
  (void)n;  // a bell that cannot be rung is not worth an error
}

void SetTerminalBellHook(void (*hook)()) {
  bellHook = hook;
}

void SetBeepBackend(const BeepBackend* b) {
  backend = b;
}

void Beep(int hz, int ms) {
  BeepLog.beeps++;
  BeepLog.lastHz = hz;
  // What the beep is about (a notice) is on the screen before it sounds.
  TerminalFlush();
  if (!SoundsTones()) {
    // The bell has no pitch or length; the pause the tone would have made
    // is kept, so that what follows a beep keeps its timing.
    TerminalBell();
    DelayMs(ms);
    return;
  }
  backend->toneOn(hz);
  DelayMs(ms);
  if (BeepLog.toneOn)
    backend->toneOn(heldHz);  // a held tone was sounding: it goes on
  else
    backend->toneOff();
}

void SpeakerOn(int hz) {
  BeepLog.lastHz = hz;
  BeepLog.toneOn = true;
  heldHz = hz;
  TerminalFlush();
  if (SoundsTones())
    backend->toneOn(hz);
  else
    TerminalBell();
}

void SpeakerOff() {
  BeepLog.toneOn = false;
  if (SoundsTones()) backend->toneOff();
}
