// Key waits over the keyboard back end. Waiting gives time to the idle chain
// (received data, clock, paddle) as often as the chain asks (IdlePollMicros:
// the keyer's sending and the paddle), otherwise the wait blocks on the
// terminal for up to kIdleWaitMs between runs of the chain.
#include "screen/keys.h"

#include "platform/idle.h"
#include "platform/keyboard.h"

namespace {

constexpr int kIdleWaitMs = 20;

void WaitBetweenIdleRuns() {
  int us = IdlePollMicros();
  if (us > 0)
    PlatformWaitInputMicros(us);
  else
    PlatformWaitInput(kIdleWaitMs);
}

}  // namespace

uint16_t SameKey(uint16_t code) {
  uint8_t scan = code >> 8;
  if ((code & 0xFF) == 0xE0 && scan >= 0x47 && scan <= 0x53) return code & 0xFF00;
  return code;
}

uint16_t ReadKeyCode() {
  return PlatformReadKey().code;
}

bool KeyReady() {
  return PlatformKeyReady();
}

bool IdleKeyReady() {
  RunIdle();
  if (PlatformKeyReady()) return true;
  // Polling loops call this back to back: give the processor back rather
  // than spin.
  WaitBetweenIdleRuns();
  return false;
}

uint16_t WaitKey() {
  while (!PlatformKeyReady()) {
    RunIdle();
    WaitBetweenIdleRuns();
  }
  return ReadKeyCode();
}

uint16_t WaitKeyEsc(bool& escaped) {
  escaped = false;
  uint16_t k = WaitKey();
  escaped = (k & 0xFF) == 27;
  return k;
}

bool ShiftDown() {
  return PlatformShiftDown();
}

bool CapsLockOn() {
  return PlatformCapsLock();
}
