// The PC speaker: beeps and a held tone, sent to the audio output when
// it is open, else rung as the terminal's bell (or to a test's back end).
// A beep lasts its length either way, and the screen is brought up to date
// before it sounds. Main thread only; the keyer's
// sidetone goes to the audio output directly, not through here.
#include "platform/beep.h"

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/terminal.h"

BeepRecord BeepLog = {0, 0, false};

namespace {

void AudioBeepOn(int hz) {
  AudioToneOn(ToneVoice::Beep, hz);
}
void AudioBeepOff() {
  AudioToneOff(ToneVoice::Beep);
}
const BeepBackend kSpeaker = {AudioIsOpen, AudioBeepOn, AudioBeepOff, TerminalBell};

const BeepBackend* backend = &kSpeaker;
int heldHz = 0;  // frequency of the held tone (SpeakerOn)

bool SoundsTones() {
  return backend->soundsTones && backend->soundsTones() && backend->toneOn && backend->toneOff;
}

void RingBell() {
  if (backend->bell) backend->bell();
}

}  // namespace

void UseBeep(const BeepBackend* b) {
  backend = b ? b : &kSpeaker;
}

void Beep(int hz, int ms) {
  BeepLog.beeps++;
  BeepLog.lastHz = hz;
  // What the beep is about (a notice) is on the screen before it sounds.
  TerminalFlush();
  if (!SoundsTones()) {
    // The bell has no pitch or length; the pause the tone would have made
    // is kept, so that what follows a beep keeps its timing.
    RingBell();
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
    RingBell();
}

void SpeakerOff() {
  BeepLog.toneOn = false;
  if (SoundsTones()) backend->toneOff();
}
