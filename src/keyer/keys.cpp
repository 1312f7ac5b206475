// The keyer's rows of the entry line's key table: the stored messages, the
// message editor, the CQ loops, speed, sidetone, the paddle levers and
// capture, the aux line and PTT.
#include "screen/keys.h"

#include "keyer/cwmenu.h"
#include "keyer/cwwindow.h"
#include "keyer/engine.h"
#include "keyer/kbmode.h"
#include "keyer/messages.h"
#include "keyer/output.h"
#include "keyer/paddle.h"
#include "record/record.h"
#include "screen/keytable.h"
#include "voice/playback.h"
#include "voice/record.h"

namespace {

// Adapts key presses to the keyer's calls: a row of kKeyerKeys names a handler, which takes the
// contact being typed and the key's index from the KeyContext and passes them on. The keys that
// start a message or a CQ loop also set whether typing stops it, a flag that StopSendingOnTyping
// reads later. The speed keys change the value first and then redraw it. RegisterKeyerKeys hands
// the table to the entry line.
void SendMessageKey(KeyContext& ev) {
  // The index counts from 0 and messages from 1: F3 has index 2 and sends message 3.
  SendMessage(MessageState.MessageSet, ev.index + 1, ev.r);
  // Clears what an earlier Ctrl+Z may have left on, so that typing the next call does not cut this
  // message.
  SetStopOnTyping(false);
}

void EditMessageKey(KeyContext& ev) {
  if (ev.r.mode == kModeCw) {
    EditMessage(ev.index + 1, ev.r);
    return;
  }
  // Outside CW the key records the voice message of the voice set in use,
  // when there is a voice memory.
  if (!VoiceMemoryReady()) return;
  RecordVoiceMessage(MessageState.VoiceSet, ev.index + 1);
  DrawFunctionKeyBar(ev.r);
}

// In voice mode this switches the voice set instead; the set number goes 1 to 2 and back as 3 -
// set.
void MessageSetKey(KeyContext& ev) {
  ToggleMessageSet(ev.r);
}

// In CW the loop takes message 1 of set 1, whichever set the bar shows.
void CqLoopKey(KeyContext& ev) {
  StartCqLoop(ev.r);
  SetStopOnTyping(false);
}

// The same loop, but the first stop by typing also clears the flag, so later sending is not
// affected.
void CqLoopUntilTypingKey(KeyContext& ev) {
  StartCqLoop(ev.r);
  SetStopOnTyping(true);
}

// ShowSpeed draws the speed in force, so it must follow the change.
void FasterKey(KeyContext&) {
  SpeedUp();
  ShowSpeed();
}

void SlowerKey(KeyContext&) {
  SpeedDown();
  ShowSpeed();
}

void FixedSpeedKey(KeyContext&) {
  ToggleFixedSpeed();
  ShowSpeed();
}

void SidetoneKey(KeyContext&) {
  ToggleSidetone(76, 14);
}

void SwapLeversKey(KeyContext&) {
  ReversePaddle();
}

void AuxKey(KeyContext&) {
  AuxPulse();
}

void PttKey(KeyContext&) {
  TogglePtt();
}

// Either way the capture buffer is emptied by an end code in its first place, so a new capture
// starts from nothing.
void CaptureKey(KeyContext&) {
  ToggleCapture();
}

void KeyboardSendingKey(KeyContext& ev) {
  KeyboardMode(ev.r);
}

void CwMenuKey(KeyContext& ev) {
  CwMenu(ev.r);
  RedrawCwValues();
}

// clang-format off
const KeyRow kKeyerKeys[] = {
  {Key::F1, 0, 8, "F1-F8", kInFields, kAnyMode, kAnyShift, 0, SendMessageKey,
   "send message 1-8 (voice message in phone modes)"},
  {Key::ShiftF1, 0, 8, "Shift+F1-F8", kInFields, kAnyMode, kAnyShift, 0, EditMessageKey,
   "CW: edit message 1-8; phone: record voice message"},
  {Key::f, 0, 0, "f", kInFields, kAnyMode, kAnyShift, 0, MessageSetKey, "switch message set"},
  {Key::z, 0, 0, "z", kInFields, kAnyMode, kAnyShift, 0, CqLoopKey, "CQ loop"},
  {Key::CtrlZ, 0, 0, "Ctrl+Z", kInFields, kAnyMode, kAnyShift, 0, CqLoopUntilTypingKey,
   "CQ loop, stopped by typing a call"},
  {Key::y, Key::CtrlY, 0, "y, Ctrl+Y", kInFields, kAnyMode, kAnyShift, 0, FasterKey, "faster"},
  {Key::u, Key::CtrlU, 0, "u, Ctrl+U", kInFields, kAnyMode, kAnyShift, 0, SlowerKey, "slower"},
  {Key::Period, 0, 0, ".", kInFields, kAnyMode, kAnyShift, 0, FixedSpeedKey,
   "current/fixed speed"},
  {Key::CtrlT, 0, 0, "Ctrl+T", kInFields, kAnyMode, kAnyShift, 0, SidetoneKey, "sidetone on/off"},
  {Key::CtrlR, 0, 0, "Ctrl+R", kInFields, kAnyMode, kAnyShift, 0, SwapLeversKey,
   "swap the paddle's dot and dash"},
  {Key::x, 0, 0, "x", kInFields, kAnyMode, kAnyShift, 0, AuxKey, "aux line pulse"},
  {Key::AltSlash, Key::Yen, 0, "Alt+/, \\", kInFields, kAnyMode, kAnyShift, 0, PttKey,
   "PTT on/off"},
  {Key::AltYen, 0, 0, "Alt+\\", kInFields, kAnyMode, kAnyShift, 0, PttKey, "PTT on/off"},
  {Key::CtrlQ, 0, 0, "Ctrl+Q", kInCall, kAnyMode, kAnyShift, 0, CaptureKey,
   "paddle capture on/off"},
  {Key::i, Key::AltK, 0, "i, Alt+K", kInFields, kAnyMode, kAnyShift, 0, KeyboardSendingKey,
   "keyboard sending window"},
  {Key::AltC, 0, 0, "Alt+C", kInFields, kAnyMode, kAnyShift, 0, CwMenuKey, "CW settings menu"},
};
// clang-format on

}  // namespace

void RegisterKeyerKeys() {
  RegisterKeys(kKeyerKeys);
}
